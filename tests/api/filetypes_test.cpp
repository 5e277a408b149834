// Built-in file types: the choice by extension, and opening real files of each format by name.
#include "fileref.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include "aifffile.h"
#include "flacfile.h"
#include "monkeysaudiofile.h"
#include "mp4file.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "oggflacfile.h"
#include "opusfile.h"
#include "vorbisfile.h"
#include "wavpackfile.h"
#include "wavfile.h"

#include <memory>
#include <string>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

enum class Kind {
  None,
  MPEG,
  Vorbis,
  FLAC,
  MPC,
  OggFLAC,
  WavPack,
  MonkeysAudio,
  Opus,
  WAV,
  AIFF,
  MP4
};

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
  if (dynamic_cast<const Ogg::FLAC::File *>(f)) return Kind::OggFLAC;
  if (dynamic_cast<const WavPack::File *>(f)) return Kind::WavPack;
  if (dynamic_cast<const MonkeysAudio::File *>(f)) return Kind::MonkeysAudio;
  if (dynamic_cast<const Ogg::Opus::File *>(f)) return Kind::Opus;
  if (dynamic_cast<const RIFF::WAV::File *>(f))
    return Kind::WAV;
  if (dynamic_cast<const RIFF::AIFF::File *>(f))
    return Kind::AIFF;
  if (dynamic_cast<const MP4::File *>(f)) return Kind::MP4;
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
      {"x.mp2", Kind::MPEG},
      {"x.MP1", Kind::MPEG},
      {"x.mpga", Kind::MPEG},
      {"x.mpp", Kind::MPC},
      {"x.Mp+", Kind::MPC},
      {"/nonexistent/dir.mp3/x.MPC", Kind::MPC},
      {"x.wv", Kind::WavPack},
      {"/nonexistent/x.Wv", Kind::WavPack},
      {".wv", Kind::None},
      {"x.wvc", Kind::None},
      {"x.ape", Kind::MonkeysAudio},
      {"x.APE", Kind::MonkeysAudio},
      {"x.opus", Kind::Opus},
      {"x.OpUs", Kind::Opus},
      {".opus", Kind::Opus},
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
      {"a.m4a", Kind::MP4},
      {"a.M4b", Kind::MP4},
      {"a.m4p", Kind::MP4},
      {"a.MP4", Kind::MP4},
      {"a.3g2", Kind::MP4},
      {".m4a", Kind::None},
      {"a.m4", Kind::None},
      {"a.m4a.", Kind::None},
      {"a.3gp", Kind::None},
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
                            "api/tagged.mpc", "api/tagged.wv",  "api/tagged.ape",
                            "api/tagged.opus", "api/tagged.wav", "api/tagged.aiff"};
  const Kind kinds[] = {Kind::MPEG, Kind::Vorbis,  Kind::FLAC,         Kind::MPC,  Kind::WavPack,
                        Kind::MonkeysAudio, Kind::Opus, Kind::WAV, Kind::AIFF};
  for (int i = 0; i < 9; ++i) {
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

TEST(BuiltinFileTypes, OggNameHoldingFlacOpensAsOggFlac) {
  // The name gives an invalid Vorbis file; the first packet says FLAC.
  for (const char *suffix : {".ogg", ".oga", ".OGA"}) {
    ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath("api/flac-in-ogg.ogg"), suffix);
    FileRef ref(s.name());
    SCOPED_TRACE(suffix);
    EXPECT_EQ(kindOf(ref.file()), Kind::OggFLAC);
    ASSERT_FALSE(ref.isNull());
    ASSERT_NE(ref.audioProperties(), nullptr);
    EXPECT_EQ(ref.audioProperties()->sampleRate(), 8000);
    EXPECT_EQ(ref.audioProperties()->samples(), 4000);
    EXPECT_EQ(ref.file()->formatName(), "Ogg FLAC");
  }
  // Behind another stream's first page, larger than the first look at the file: the probe reads
  // on to the FLAC stream's first page.
  ByteVector other("OggS\x00\x02", 6);
  other.append(ByteVector(8, 0));
  other.append(ByteVector("\x78\x56\x34\x12", 4));
  other.append(ByteVector(8, 0));
  other.append(static_cast<char>(20));
  other.append(ByteVector(20, '\xFF'));
  other.append(ByteVector(20 * 255, 'x'));
  ScratchFile behind = ScratchFile::withBytes(
      other + ZembraTest::readFile(ZembraTest::dataPath("api/flac-in-ogg.ogg")), ".ogg");
  FileRef b(behind.name());
  EXPECT_EQ(kindOf(b.file()), Kind::OggFLAC);
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(b.audioProperties()->sampleRate(), 8000);
  // Ogg FLAC with the mapping header, and Vorbis, named .oga.
  ScratchFile mapped = ScratchFile::copyOf("oggflac-tagged.oga");
  EXPECT_EQ(kindOf(FileRef(mapped.name()).file()), Kind::OggFLAC);
  ScratchFile vorbis = ScratchFile::copyOf(ZembraTest::dataPath("api/tagged.ogg"), ".oga");
  FileRef v(vorbis.name());
  EXPECT_EQ(kindOf(v.file()), Kind::Vorbis);
  EXPECT_EQ(v.tag()->title(), "Sample Title");
}

TEST(BuiltinFileTypes, WrongOrUnknownExtensionsOpenByContent) {
  struct Case {
    const char *fixture;
    const char *suffix;
    Kind kind;
  };
  const Case cases[] = {
      {"api/tagged.mp3", ".mp2", Kind::MPEG},       // by extension
      {"api/tagged.mp3", ".MPGA", Kind::MPEG},      // by extension
      {"api/tagged.mp3", ".wav", Kind::MPEG},       // past its ID3v2 tag, two frames
      {"mpeg-short-notag.mp3", ".bin", Kind::MPEG}, // no tag
      {"mpeg-layer2-64-stereo-32000.mp3", ".mp2", Kind::MPEG},
      {"api/tagged.mpc", ".mpp", Kind::MPC},                    // by extension
      {"api/tagged.mpc", ".mp+", Kind::MPC},                    // by extension
      {"api/tagged.mpc", ".ogg", Kind::MPC},                    // "MPCK"
      {"api/tagged.flac", ".ogg", Kind::FLAC},                  // "fLaC"
      {"flac-id3v2-id3v1-no-comment.flac", ".dat", Kind::FLAC}, // "fLaC" after ID3v2
      {"api/tagged.ogg", ".flac", Kind::Vorbis},
      {"api/tagged.opus", ".oga", Kind::Opus}, // "OpusHead"
      {"api/tagged.opus", ".ogg", Kind::Opus},
      // The chunk containers, looked for at the start whatever the name's reader read.
      {"api/tagged.wav", ".ogg", Kind::WAV},
      {"api/tagged.wav", ".mp3", Kind::WAV},
      {"api/tagged.aiff", ".ogg", Kind::AIFF},
      {"api/tagged.aiff", ".flac", Kind::AIFF},
      {"api/tagged.m4a", ".ogg", Kind::MP4},
  };
  ZembraTest::StderrCapture quiet;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + c.suffix);
    ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(c.fixture), c.suffix);
    FileRef ref(s.name());
    EXPECT_EQ(kindOf(ref.file()), c.kind);
    ASSERT_FALSE(ref.isNull());
    ASSERT_NE(ref.audioProperties(), nullptr);
    EXPECT_GT(ref.audioProperties()->lengthInMilliseconds(), 0);
  }
}

// The file that opens by content goes on from the descriptor the name's try opened: it saves
// and reads back. One whose content names a type that does not open either stays the file the
// name gave, still open.
TEST(BuiltinFileTypes, AFileOpenedByContentSavesAndOneThatFailsStaysOpen) {
  ZembraTest::StderrCapture quiet;
  struct Case {
    const char *fixture;
    const char *suffix;
    Kind kind;
  };
  const Case cases[] = {
      {"api/flac-in-ogg.ogg", ".ogg", Kind::OggFLAC},
      {"api/tagged.mpc", ".mp3", Kind::MPC},
      {"api/tagged.flac", ".ogg", Kind::FLAC},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " as " + c.suffix);
    ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(c.fixture), c.suffix);
    {
      FileRef ref(s.name());
      ASSERT_EQ(kindOf(ref.file()), c.kind);
      ASSERT_FALSE(ref.isNull());
      ref.tag()->setTitle("Saved by content");
      ASSERT_TRUE(ref.save());
    }
    FileRef again(s.name());
    EXPECT_EQ(kindOf(again.file()), c.kind);
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(again.tag()->title(), "Saved by content");
  }
  // "fLaC" and then nothing a FLAC stream needs.
  ByteVector broken("fLaC");
  broken.append(ByteVector(200, '\x55'));
  ScratchFile b = ScratchFile::withBytes(broken, ".mp3");
  FileRef ref(b.name());
  EXPECT_TRUE(ref.isNull());
  ASSERT_EQ(kindOf(ref.file()), Kind::MPEG);
  EXPECT_TRUE(ref.file()->isOpen());
  EXPECT_FALSE(ref.save());
}

TEST(BuiltinFileTypes, OtherStreamsNamedMp3OpenByContent) {
  ZembraTest::StderrCapture quiet;
  ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath("api/tagged.mpc"), ".mp3");
  // As an MPEG file it is invalid (no frame sync); its content says Musepack.
  EXPECT_FALSE(MPEG::File(s.name()).isValid());
  FileRef ref(s.name());
  EXPECT_EQ(kindOf(ref.file()), Kind::MPC);
  ASSERT_FALSE(ref.isNull());
  EXPECT_EQ(ref.tag()->title(), "Sample Title");
  EXPECT_EQ(ref.audioProperties()->codec(), "Musepack SV8");

  ScratchFile flac = ScratchFile::copyOf(ZembraTest::dataPath("api/tagged.flac"), ".mp3");
  EXPECT_EQ(kindOf(FileRef(flac.name()).file()), Kind::FLAC);

  // Text stays an invalid MPEG file.
  ScratchFile text = ScratchFile::withBytes(ByteVector("This is a plain text file.\n"), ".mp3");
  FileRef t(text.name());
  EXPECT_EQ(kindOf(t.file()), Kind::MPEG);
  EXPECT_TRUE(t.isNull());
}

TEST(BuiltinFileTypes, ContentThatIsNoAudioStaysInvalid) {
  ZembraTest::StderrCapture quiet;
  const ByteVector text("This is a plain text file, nothing more.\n");
  // An MPEG file beyond the probe's 64 KiB (no ID3v2 tag to skip) is not looked for.
  const ByteVector mp3 = ZembraTest::readFile(ZembraTest::dataPath("mpeg-short-notag.mp3"));
  // An Ogg FLAC stream cut inside its first page and just after it: the header, one lacing
  // value and the packet it gives.
  const ByteVector oggFlac = ZembraTest::readFile(ZembraTest::dataPath("api/flac-in-ogg.ogg"));
  ASSERT_EQ(oggFlac[26], 1);
  const unsigned int firstPage = 28 + static_cast<unsigned char>(oggFlac[27]);
  struct Case {
    ByteVector bytes;
    const char *suffix;
    Kind kind; // what the name gives
  } cases[] = {
      {text, ".oga", Kind::None},
      {ByteVector("OggS"), ".oga", Kind::None},
      {ByteVector("MP+"), ".bin", Kind::None},
      {ByteVector(70000, 'x') + mp3, ".bin", Kind::None},
      // An ID3v2 tag claiming far more than the file holds.
      {ByteVector("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + text, ".dat", Kind::None},
      {oggFlac.mid(0, firstPage - 1), ".ogg", Kind::Vorbis},
      {oggFlac.mid(0, firstPage), ".ogg", Kind::Vorbis},
      {oggFlac.mid(0, firstPage), ".oga", Kind::None},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    ScratchFile s = ScratchFile::withBytes(c.bytes, c.suffix);
    FileRef ref(s.name());
    EXPECT_EQ(kindOf(ref.file()), c.kind);
    EXPECT_TRUE(ref.isNull());
  }
  // Within the window it is found.
  ScratchFile near = ScratchFile::withBytes(ByteVector(60000, 'x') + mp3, ".bin");
  EXPECT_EQ(kindOf(FileRef(near.name()).file()), Kind::MPEG);
}

TEST(BuiltinFileTypes, FormatNameAndTagKindsAsStored) {
  struct Case {
    const char *fixture;
    const char *format;
    std::vector<const char *> kinds;
  };
  const Case cases[] = {
      {"mpeg-all-tags-mutagen.mp3", "MPEG", {"ID3v2.4", "APE", "ID3v1"}},
      {"mpeg-short-notag.mp3", "MPEG", {}},
      {"flac-id3v2-id3v1-no-comment.flac", "FLAC", {"ID3v2.3", "ID3v1"}},
      {"flac-streaminfo-only.flac", "FLAC", {}},
      {"flac-tagged-padding.flac", "FLAC", {"Xiph"}},
      {"mpc-sv8-ape-id3v1-id3v2.mpc", "Musepack", {"ID3v2.3", "APE", "ID3v1"}},
      {"vorbis-stereo-44100-tagged.ogg", "Ogg Vorbis", {"Xiph"}},
      {"oggflac-tagged.oga", "Ogg FLAC", {"Xiph"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    FileRef ref(ZembraTest::dataPath(c.fixture).c_str());
    ASSERT_FALSE(ref.isNull());
    EXPECT_EQ(ref.file()->formatName(), c.format);
    const StringList kinds = ref.file()->tagKinds();
    ASSERT_EQ(kinds.size(), c.kinds.size());
    for (size_t i = 0; i < c.kinds.size(); ++i)
      EXPECT_EQ(kinds[i], c.kinds[i]);
  }
  // What the file holds after a save: the ID3v2.3 tag is written as 2.4.
  ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath("api/tagged.mp3"));
  FileRef ref(s.name());
  ASSERT_EQ(ref.file()->tagKinds().size(), 2u);
  EXPECT_EQ(ref.file()->tagKinds()[0], "ID3v2.3");
  ref.tag()->setTitle("Saved");
  ASSERT_TRUE(ref.save());
  EXPECT_EQ(ref.file()->tagKinds()[0], "ID3v2.4");
  EXPECT_EQ(ref.file()->tagKinds()[1], "ID3v1");
}

// An Opus stream is often named .ogg: it opens as Opus there, while a file with a Vorbis stream
// (alone or beside an Opus one) stays Vorbis.
TEST(BuiltinFileTypes, OggNameHoldingOpusOpensAsOpus) {
  ZembraTest::ScratchFile opus =
      ZembraTest::ScratchFile::copyOf(ZembraTest::dataPath("api/tagged.opus"), ".ogg");
  FileRef ref(opus.name());
  ASSERT_FALSE(ref.isNull());
  EXPECT_EQ(kindOf(ref.file()), Kind::Opus);
  EXPECT_EQ(ref.tag()->title(), "Sample Title");
  EXPECT_EQ(ref.audioProperties()->sampleRate(), 48000);

  FileRef both(ZembraTest::dataPath("opus-vorbis-multiplexed.ogg").c_str());
  ASSERT_FALSE(both.isNull());
  EXPECT_EQ(kindOf(both.file()), Kind::Vorbis);
  EXPECT_EQ(both.tag()->title(), "Vorbis Stream");
}
