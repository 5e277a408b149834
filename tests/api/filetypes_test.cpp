// Built-in file types: the choice by extension, and opening real files of each format by name.
#include "fileref.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include "aifffile.h"
#include "flacfile.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "vorbisfile.h"
#include "wavfile.h"

#include <memory>
#include <string>

using namespace Zembra;

namespace {

enum class Kind { None, MPEG, Vorbis, FLAC, MPC, WAV, AIFF };

Kind kindOf(const File *f) {
  if (!f)
    return Kind::None;
  if (dynamic_cast<const MPEG::File *>(f))
    return Kind::MPEG;
  if (dynamic_cast<const Vorbis::File *>(f))
    return Kind::Vorbis;
  if (dynamic_cast<const ::Zembra::FLAC::File *>(f))
    return Kind::FLAC;
  if (dynamic_cast<const MPC::File *>(f))
    return Kind::MPC;
  if (dynamic_cast<const RIFF::WAV::File *>(f))
    return Kind::WAV;
  if (dynamic_cast<const RIFF::AIFF::File *>(f))
    return Kind::AIFF;
  return Kind::None;
}

struct NameCase {
  const char *name;
  Kind kind;
};

} // namespace

TEST(BuiltinFileTypes, ChosenByExtensionInAnyCase) {
  // None of these exist: a file object is made all the same, and is invalid.
  const NameCase cases[] = {
      {"a.mp3", Kind::MPEG},
      {"a.MP3", Kind::MPEG},
      {"a.Mp3", Kind::MPEG},
      {"\xe9.mp3", Kind::MPEG},
      {"/nonexistent/zembra/.mp3", Kind::MPEG},
      {"x.ogg", Kind::Vorbis},
      {"x.OGG", Kind::Vorbis},
      {"x.flac", Kind::FLAC},
      {"x.FlaC", Kind::FLAC},
      {".flac", Kind::FLAC},
      {"x.mpc", Kind::MPC},
      {"/nonexistent/dir.mp3/x.MPC", Kind::MPC},
      {"mp3", Kind::None},
      {".mp3", Kind::None},
      {".ogg", Kind::None},
      {"", Kind::None},
      {"/nonexistent/dir.mp3/x", Kind::None},
      {"a.oga", Kind::None},
      {"a.mpeg", Kind::None},
      {"a.flc", Kind::None},
      {"a.mp3.bak", Kind::None},
      {"a.mp3 ", Kind::None},
      {"a_mp3", Kind::None},
      {"a.wav", Kind::WAV},
      {"a.WAV", Kind::WAV},
      {"a.aif", Kind::AIFF},
      {"a.AIFF", Kind::AIFF},
      {"a.aifc", Kind::AIFF},
      {".wav", Kind::None},
      {"a.wave", Kind::None},
      {"a.aiffx", Kind::None},
  };
  ZembraTest::StderrCapture quiet;
  for (const NameCase &c : cases) {
    std::unique_ptr<File> f(FileRef::create(c.name));
    EXPECT_EQ(kindOf(f.get()), c.kind) << c.name;
    if (f) {
      EXPECT_FALSE(f->isValid()) << c.name;
    }
  }
}

TEST(BuiltinFileTypes, OpenEachFormatByName) {
  const char *fixtures[] = {"api/tagged.mp3", "api/tagged.ogg", "api/tagged.flac",
                            "api/tagged.mpc", "api/tagged.wav", "api/tagged.aiff"};
  const Kind kinds[] = {Kind::MPEG, Kind::Vorbis, Kind::FLAC, Kind::MPC, Kind::WAV, Kind::AIFF};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(fixtures[i]);
    FileRef ref(ZembraTest::dataPath(fixtures[i]).c_str());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(kindOf(ref.file()), kinds[i]);
    ASSERT_NE(ref.tag(), nullptr);
    EXPECT_EQ(ref.tag()->title(), "Sample Title");
    EXPECT_EQ(ref.tag()->artist(), "Sample Artist");
    EXPECT_EQ(ref.tag()->year(), 2004u);
    EXPECT_EQ(ref.tag()->track(), 3u);
    ASSERT_NE(ref.audioProperties(), nullptr);
    EXPECT_GT(ref.audioProperties()->sampleRate(), 0);
  }
  // Without properties asked for, none are read.
  FileRef noProps(ZembraTest::dataPath("api/tagged.ogg").c_str(), false);
  ASSERT_FALSE(noProps.isNull());
  EXPECT_EQ(noProps.audioProperties(), nullptr);
}

TEST(BuiltinFileTypes, OggNameHoldingFlacIsAnInvalidVorbisFile) {
  ZembraTest::StderrCapture quiet;
  FileRef ref(ZembraTest::dataPath("api/flac-in-ogg.ogg").c_str());
  EXPECT_EQ(kindOf(ref.file()), Kind::Vorbis);
  EXPECT_TRUE(ref.isNull());
  EXPECT_EQ(ref.tag(), nullptr);
}
