// The generic fields of Xiph comments saved through FLAC, Vorbis and Ogg FLAC files, checked
// with mutagen: empty values, the comment's field, track totals, damaged fields and a second
// comment block.
#include <gtest/gtest.h>

#include "flacfile.h"
#include "oggflacfile.h"
#include "testsupport.h"
#include "vorbisfile.h"

#include <memory>
#include <string>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

enum Kind { NativeFlac, OggVorbis, OggFlac };

std::unique_ptr<Zembra::File> open(Kind kind, const char *name) {
  if (kind == NativeFlac) return std::unique_ptr<Zembra::File>(new FLAC::File(name));
  if (kind == OggVorbis) return std::unique_ptr<Zembra::File>(new Vorbis::File(name));
  return std::unique_ptr<Zembra::File>(new Ogg::FLAC::File(name));
}

// Every field of the (first) comment as mutagen reads it, one "KEY=value" a line, sorted.
std::string mutagenFields(Kind kind, const std::string &path) {
  const char *module = kind == NativeFlac ? "flac" : kind == OggVorbis ? "oggvorbis" : "oggflac";
  const char *cls = kind == NativeFlac ? "FLAC" : kind == OggVorbis ? "OggVorbis" : "OggFLAC";
  std::string out;
  ZembraTest::run(std::string("/usr/bin/python3 -c 'import sys, mutagen.") + module +
                      " as m; t = m." + cls +
                      "(sys.argv[1]).tags; "
                      "sys.stdout.write(\"\".join(sorted(k.upper() + \"=\" + v + \"\\n\" "
                      "for k, v in t)))' " +
                      shellQuote(path) + " 2>&1",
                  &out);
  return out;
}

struct SaveCase {
  const char *name;
  const char *fixture;
  Kind kind;
  void (*change)(Tag *);
  const char *fields; // as mutagen reads them after the save
};

void PrintTo(const SaveCase &c, std::ostream *os) {
  *os << c.name;
}

class XiphFileSave : public ::testing::TestWithParam<SaveCase> {};

void clearTitleAndArtist(Tag *t) {
  t->setTitle("");
  t->setArtist(String::null);
}

} // namespace

TEST_P(XiphFileSave, WritesWhatOtherReadersRead) {
  const SaveCase &c = GetParam();
  ScratchFile s = ScratchFile::copyOf(c.fixture);
  {
    std::unique_ptr<Zembra::File> f = open(c.kind, s.name());
    ASSERT_TRUE(f->isValid());
    c.change(f->tag());
    ASSERT_TRUE(f->save());
  }
  EXPECT_EQ(mutagenFields(c.kind, s.path()), c.fields);
  // Saving again through a new object changes nothing.
  const ByteVector once = ZembraTest::readFile(s.path());
  {
    std::unique_ptr<Zembra::File> f = open(c.kind, s.name());
    ASSERT_TRUE(f->isValid());
    c.change(f->tag());
    ASSERT_TRUE(f->save());
  }
  EXPECT_EQ(ZembraTest::readFile(s.path()), once);
}

INSTANTIATE_TEST_SUITE_P(
    Files, XiphFileSave,
    ::testing::Values(
        // An empty value clears the field (before: "TITLE=" and "ARTIST=" were written).
        SaveCase{"flac empty clears", "flac-tagged-padding.flac", NativeFlac, clearTitleAndArtist,
                 "ALBUM=Flac Album\nCOMMENT=Flac Comment\nDATE=2004\nGENRE=Jazz\n"
                 "TRACKNUMBER=7\n"},
        SaveCase{"vorbis empty clears", "vorbis-stereo-44100-tagged.ogg", OggVorbis,
                 clearTitleAndArtist,
                 "ALBUM=Album\nCOMMENT=a comment\nDATE=2004\nGENRE=Rock\nTRACKNUMBER=7\n"},
        SaveCase{"ogg flac empty clears", "oggflac-tagged.oga", OggFlac, clearTitleAndArtist, ""},
        // The comment goes back into COMMENT (before: a DESCRIPTION beside the old COMMENT).
        SaveCase{"comment field only", "vorbis-comment-field-only.ogg", OggVorbis,
                 [](Tag *tag) { tag->setComment("New comment"); },
                 "COMMENT=New comment\nTITLE=Comment Title\n"},
        // The total stays (before: "4").
        SaveCase{"track with total", "vorbis-tracknumber-with-total.ogg", OggVorbis,
                 [](Tag *tag) { tag->setTrack(4); }, "TITLE=Track Title\nTRACKNUMBER=4/12\n"},
        // The cut field is dropped (before: written back as "TITL=TITL").
        SaveCase{"field without equals", "flac-comment-block-cut-short.flac", NativeFlac,
                 [](Tag *tag) { tag->setAlbum("Album"); }, "ALBUM=Album\nARTIST=Kept Artist\n"},
        // The first of two comment blocks is read and written (before: the second).
        SaveCase{"two comment blocks", "flac-two-comment-blocks.flac", NativeFlac,
                 [](Tag *tag) { tag->setAlbum(tag->title() + " Album"); },
                 "ALBUM=First Block Album\nARTIST=First Artist\nTITLE=First Block\n"}),
    [](const ::testing::TestParamInfo<SaveCase> &param) {
      return ZembraTest::caseName(param.param.name);
    });

// The second comment block of a file with two stays as it was, and metaflac agrees on the
// values.
TEST(XiphFiles, SecondCommentBlockIsKept) {
  ScratchFile s = ScratchFile::copyOf("flac-two-comment-blocks.flac");
  {
    FLAC::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "First Block");
    EXPECT_TRUE(f.tag()->album().isEmpty());
    f.tag()->setTitle("Saved Title");
    ASSERT_TRUE(f.save());
  }
  std::string out;
  ASSERT_EQ(
      ZembraTest::run("metaflac --show-tag=TITLE --show-tag=ALBUM " + shellQuote(s.path()), &out),
      0);
  EXPECT_EQ(out, "TITLE=Saved Title\n");
  ASSERT_EQ(ZembraTest::run("metaflac --list --block-type=VORBIS_COMMENT " + shellQuote(s.path()) +
                                " | grep -c 'comment\\[0\\]: TITLE=Second Block'",
                            &out),
            0);
  EXPECT_EQ(out, "1\n");
  ASSERT_EQ(ZembraTest::run("flac -t -s " + shellQuote(s.path())), 0);
}

// A comment header over several full pages, as mutagen writes one with a picture in it: the end
// of the header is found without reading every page, and the picture, the field after it and a
// save come out as when the whole header is read.
TEST(XiphFiles, PictureOverFullPages) {
  for (const Kind kind : {OggVorbis, OggFlac}) {
    SCOPED_TRACE(kind);
    const char *fixture = kind == OggVorbis ? "vorbis-picture-over-full-pages.ogg"
                                            : "oggflac-picture-over-full-pages.oga";
    ScratchFile s = ScratchFile::copyOf(fixture);
    ByteVector image;
    {
      std::unique_ptr<Zembra::File> f = open(kind, s.name());
      ASSERT_TRUE(f->isValid());
      EXPECT_EQ(String("Long comment"), f->tag()->title());
      EXPECT_EQ(String("After the picture"), f->tag()->artist());
      const PictureList pictures = f->pictures();
      ASSERT_EQ(1u, pictures.size());
      EXPECT_EQ(String("image/png"), pictures.front().mimeType());
      image = pictures.front().data();
      // The picture as mutagen reads it.
      ScratchFile theirs = ScratchFile::withBytes(ByteVector(), ".bin");
      ASSERT_EQ(0,
                ZembraTest::run("/usr/bin/python3 -c 'import sys, base64, mutagen; "
                                "from mutagen.flac import Picture; f = mutagen.File(sys.argv[1]); "
                                "open(sys.argv[2], \"wb\").write(Picture(base64.b64decode("
                                "f[\"METADATA_BLOCK_PICTURE\"][0])).data)' " +
                                shellQuote(s.path()) + " " + shellQuote(theirs.path())));
      EXPECT_EQ(14400u, image.size());
      EXPECT_TRUE(ZembraTest::readFile(theirs.path()) == image);
      f->tag()->setTitle("Changed");
      ASSERT_TRUE(f->save());
    }
    std::unique_ptr<Zembra::File> f = open(kind, s.name());
    ASSERT_TRUE(f->isValid());
    EXPECT_EQ(String("Changed"), f->tag()->title());
    const PictureList pictures = f->pictures();
    ASSERT_EQ(1u, pictures.size());
    EXPECT_TRUE(pictures.front().data() == image);
    const std::string fields = mutagenFields(kind, s.path());
    EXPECT_NE(std::string::npos, fields.find("TITLE=Changed\n")) << fields;
    EXPECT_NE(std::string::npos, fields.find("ARTIST=After the picture\n")) << fields;
  }
}

// A title save writes the same file whether the comment's field map was built before or not:
// fields left in the file (a large picture) and those in hand alike.
TEST(XiphFiles, TitleSaveWithoutTheFieldMap) {
  const std::pair<Kind, const char *> fixtures[] = {
      {OggVorbis, "vorbis-picture-over-full-pages.ogg"},
      {OggVorbis, "vorbis-mono-22050-utf8.ogg"},
      {OggFlac, "oggflac-picture-over-full-pages.oga"},
      {NativeFlac, "flac-tagged-padding.flac"},
      {NativeFlac, "flac-picture.flac"},
  };
  for (const auto &fixture : fixtures) {
    SCOPED_TRACE(fixture.second);
    ByteVector saved[2];
    for (int built = 0; built < 2; ++built) {
      ScratchFile s = ScratchFile::copyOf(fixture.second);
      {
        std::unique_ptr<Zembra::File> f = open(fixture.first, s.name());
        ASSERT_TRUE(f->isValid());
        if (built) (void)f->tag()->properties();
        f->tag()->setTitle(f->tag()->title() + " changed");
        ASSERT_TRUE(f->save());
      }
      saved[built] = ZembraTest::readFile(s.path());
    }
    EXPECT_TRUE(saved[0] == saved[1]);
    EXPECT_TRUE(saved[0] != ZembraTest::readFile(ZembraTest::dataPath(fixture.second)));
  }
}
