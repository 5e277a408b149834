// ID3v1 tags: reading both layouts, rendering, the string handler and the genre list.
#include "id3v1genres.h"
#include "id3v1tag.h"
#include "plainfile.h"
#include "testsupport.h"
#include "zfile.h"

#include <gtest/gtest.h>

using namespace Zembra;
using ZembraTest::PlainFile;
using ZembraTest::ScratchFile;

namespace {

// A block with the given bytes at 125 and 126 and a comment that fills all 30 bytes.
ByteVector block(char b125, char b126) {
  ByteVector v("TAG");
  v.append(ByteVector("Title").resize(30, 0));
  v.append(ByteVector("Artist").resize(30, 0));
  v.append(ByteVector("Album").resize(30, 0));
  v.append(ByteVector("1999"));
  v.append(ByteVector("abcdefghijklmnopqrstuvwxyz01"));
  v.append(b125);
  v.append(b126);
  v.append(char(8));
  return v;
}

std::unique_ptr<ID3v1::Tag> readTag(const ScratchFile &f, long offset) {
  PlainFile file(f.name());
  return std::unique_ptr<ID3v1::Tag>(new ID3v1::Tag(&file, offset));
}

} // namespace

TEST(ID3v1Tag, ReadsBlockWrittenByTagger) {
  ScratchFile f = ScratchFile::copyOf("id3v1-1-id3v2tool.mp3", ".mp3");
  PlainFile file(f.name());
  ID3v1::Tag tag(&file, file.length() - 128);
  EXPECT_EQ(String("Title v1"), tag.title());
  EXPECT_EQ(String("Artist v1"), tag.artist());
  EXPECT_EQ(String("Album v1"), tag.album());
  EXPECT_EQ(String("Comment v1"), tag.comment());
  EXPECT_EQ(2004u, tag.year());
  EXPECT_EQ(7u, tag.track());
  EXPECT_EQ(String("Rock"), tag.genre());
  // Rendering what was read gives the tagger's block back.
  file.seek(file.length() - 128);
  EXPECT_EQ(file.readBlock(128), tag.render());
}

TEST(ID3v1Tag, TellsTheTwoLayoutsApart) {
  struct Case {
    char b125, b126;
    const char *comment;
    unsigned int track;
  } cases[] = {
      {0, 7, "abcdefghijklmnopqrstuvwxyz01", 7},        // 1.1
      {'x', 7, "abcdefghijklmnopqrstuvwxyz01x\x07", 0}, // 1.0: 30 bytes of comment
      {0, 0, "abcdefghijklmnopqrstuvwxyz01", 0},        // 1.0, ends at the zero byte
  };
  for (const Case &c : cases) {
    ScratchFile f = ScratchFile::withBytes(ByteVector("xx") + block(c.b125, c.b126), ".bin");
    auto tag = readTag(f, 2);
    EXPECT_EQ(String(c.comment), tag->comment()) << int(c.b125);
    EXPECT_EQ(c.track, tag->track()) << int(c.b125);
    EXPECT_EQ(String("Title"), tag->title());
    EXPECT_EQ(1999u, tag->year());
    EXPECT_EQ(String("Jazz"), tag->genre());
  }
}

// The year is the number its text begins with (a minus sign included), read alike whether or
// not the fields were decoded first.
TEST(ID3v1Tag, YearIsTheNumberTheFieldBeginsWith) {
  struct Case {
    ByteVector bytes;
    int year;
  } cases[] = {
      {ByteVector("1999"), 1999},
      {ByteVector("19\09", 4), 19},
      {ByteVector("20a1"), 20},
      {ByteVector(" 199"), 0},
      {ByteVector("-5\0\0", 4), -5},
      {ByteVector(4, 0), 0},
      {ByteVector("\xff\x31\x32\x33", 4), 0},
  };
  for (const Case &c : cases) {
    ByteVector b = block(0, 7);
    for (int i = 0; i < 4; ++i)
      b[93 + i] = c.bytes[i];
    ScratchFile f = ScratchFile::withBytes(b, ".bin");
    auto fresh = readTag(f, 0);
    auto decoded = readTag(f, 0);
    decoded->render(); // decodes every field
    EXPECT_EQ(static_cast<unsigned int>(c.year), fresh->year()) << c.year;
    EXPECT_EQ(static_cast<unsigned int>(c.year), decoded->year()) << c.year;
  }
}

TEST(ID3v1Tag, RendersLayout11) {
  ScratchFile f = ScratchFile::withBytes(block('x', 'y'), ".bin");
  auto tag = readTag(f, 0);
  ByteVector r = tag->render();
  ASSERT_EQ(128u, r.size());
  EXPECT_EQ(ByteVector("abcdefghijklmnopqrstuvwxyz01"), r.mid(97, 28)); // the 1.0 tail is cut
  EXPECT_EQ(0, r[125]);
  EXPECT_EQ(0, r[126]);
  EXPECT_EQ(8, r[127]);

  ID3v1::Tag t;
  t.setTitle(String(std::string(40, 'T')));
  t.setYear(12345);
  t.setTrack(255);
  r = t.render();
  ASSERT_EQ(128u, r.size());
  EXPECT_EQ(ByteVector(30, 'T'), r.mid(3, 30));
  EXPECT_EQ(ByteVector(30, 0), r.mid(33, 30));
  EXPECT_EQ(ByteVector("1234"), r.mid(93, 4));
  EXPECT_EQ(char(255), r[126]);
  EXPECT_EQ(char(255), r[127]); // no genre
  EXPECT_TRUE(t.genre().isNull());

  t.setYear(0);
  t.setTrack(256);
  t.setGenre("Not a genre");
  r = t.render();
  EXPECT_EQ(ByteVector(4, 0), r.mid(93, 4)); // year 0 is no year
  EXPECT_EQ(0u, t.track());
  EXPECT_EQ(char(255), r[127]);
}

TEST(ID3v1Tag, ShortOrForeignBlockGivesEmptyTag) {
  ScratchFile shortFile = ScratchFile::withBytes(block(0, 1).mid(0, 100), ".bin");
  ScratchFile foreign = ScratchFile::withBytes(ByteVector("TAX") + block(0, 1).mid(3), ".bin");
  for (const ScratchFile *f : {&shortFile, &foreign}) {
    ZembraTest::StderrCapture capture;
    auto tag = readTag(*f, 0);
    EXPECT_TRUE(tag->isEmpty());
    EXPECT_NE(std::string::npos,
              capture.text().find(
                  "ID3v1 tag is not valid or could not be read at the specified offset."));
  }
}

namespace {

// Reads and writes text with the letters shifted by one, to show which fields use it.
class ShiftingHandler : public ID3v1::StringHandler {
public:
  String parse(const ByteVector &data) const override {
    ByteVector v = data.mid(0, data.find(ByteVector(char(0))) < 0 ? data.size()
                                                                  : data.find(ByteVector(char(0))));
    for (char &c : v)
      c = static_cast<char>(c + 1);
    return String(v, String::Latin1);
  }
  ByteVector render(const String &s) const override {
    ByteVector v = s.data(String::Latin1);
    for (char &c : v)
      c = static_cast<char>(c - 1);
    return v;
  }
};

} // namespace

TEST(ID3v1Tag, InstalledStringHandlerReadsAndWritesFields) {
  ScratchFile f = ScratchFile::withBytes(block('x', 'y'), ".bin");
  ID3v1::Tag::setStringHandler(new ShiftingHandler);
  auto tag = readTag(f, 0);
  EXPECT_EQ(String("Ujumf"), tag->title());
  // The 1.0 comment is taken as Latin-1, not through the handler.
  EXPECT_EQ(String("abcdefghijklmnopqrstuvwxyz01xy"), tag->comment());
  EXPECT_EQ(ByteVector("Title"), tag->render().mid(3, 5));
  ID3v1::Tag::setStringHandler(nullptr); // back to Latin-1
  auto plain = readTag(f, 0);
  EXPECT_EQ(String("Title"), plain->title());
}

// Fields are decoded when first asked for: whenever that is, and whatever handler is installed
// by then, they read as the handler of the moment of reading gave them.
TEST(ID3v1Tag, FieldsAskedForLateReadAsWhenTheTagWasRead) {
  ScratchFile f = ScratchFile::withBytes(block(0, 7), ".bin");
  auto tag = readTag(f, 0);
  EXPECT_EQ(String("Title"), tag->title());
  tag->setArtist("New");
  ID3v1::Tag::setStringHandler(new ShiftingHandler);
  EXPECT_EQ(String("Album"), tag->album());
  EXPECT_EQ(String("New"), tag->artist());
  ID3v1::Tag::setStringHandler(nullptr);
  // Year and comment were never asked for: the rendering still holds them.
  const ByteVector expected =
      block(0, 7).mid(0, 33) + ByteVector("New").resize(30, 0) + block(0, 7).mid(63);
  EXPECT_EQ(expected, tag->render());
  EXPECT_EQ(1999u, tag->year());
  EXPECT_EQ(String("abcdefghijklmnopqrstuvwxyz01"), tag->comment());
  EXPECT_EQ(7u, tag->track());
}

TEST(ID3v1Genres, ListAndLookups) {
  EXPECT_EQ(148u, ID3v1::genreNames().size());
  EXPECT_EQ(String("Blues"), ID3v1::genreNames().front());
  EXPECT_EQ(String("Synthpop"), ID3v1::genreNames().back());
  struct Case {
    const char *name;
    int number;
  } cases[] = {{"Blues", 0},    {"Rock", 17},      {"Fusion", 30},
               {"fusion", 255}, {"Synthpop", 147}, {"", 255}};
  for (const Case &c : cases)
    EXPECT_EQ(c.number, ID3v1::genreNumber(c.name)) << c.name;
  EXPECT_EQ(String("Fusion"), ID3v1::genreName(84));
  EXPECT_EQ(String("Synthpop"), ID3v1::genreName(147));
  EXPECT_TRUE(ID3v1::genreName(148).isNull());
  EXPECT_TRUE(ID3v1::genreName(-1).isNull());
  EXPECT_EQ(30, ID3v1::genreNumbers()["Fusion"]);
  // A name handed out is the caller's own to change.
  String changed = ID3v1::genreName(17);
  changed += "abilly";
  EXPECT_EQ(String("Rockabilly"), changed);
  EXPECT_EQ(String("Rock"), ID3v1::genreName(17));
}

// What other tools read from what the tag writes: year 0 is no year, and a character that
// Latin-1 lacks is a "?" (one for a character of two UTF-16 units), not its low byte.
TEST(ID3v1Tag, WrittenAsOtherToolsReadIt) {
  struct Case {
    const char *title; // UTF-8
    unsigned int year;
    ByteVector titleBytes, yearBytes;
    const char *mutagenTitle, *mutagenYear; // what mutagen reads; "None" when absent
  } cases[] = {
      {"\xce\xa9mega", 0, ByteVector("?mega"), ByteVector(4, 0), "?mega", "None"},
      {"Caf\xc3\xa9 \xf0\x9f\x8e\xb5!", 1999, ByteVector("Caf\xe9 ?!"), ByteVector("1999"),
       "Caf\xc3\xa9 ?!", "1999"},
  };
  const ByteVector audio = ZembraTest::readFile(ZembraTest::dataPath("mpeg-short-notag.mp3"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    ID3v1::Tag t;
    t.setTitle(String(c.title, String::UTF8));
    t.setYear(1234);
    t.setYear(c.year);
    EXPECT_EQ(c.year, t.year());
    const ByteVector r = t.render();
    EXPECT_EQ(c.titleBytes + ByteVector(30 - c.titleBytes.size(), 0), r.mid(3, 30));
    EXPECT_EQ(c.yearBytes, r.mid(93, 4));

    ScratchFile f = ScratchFile::withBytes(audio + r, ".mp3");
    if (ZembraTest::run("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0) {
      std::string out;
      ZembraTest::run("PYTHONIOENCODING=utf-8 /usr/bin/python3 -c \"import sys; from mutagen.id3 "
                      "import ParseID3v1; t=ParseID3v1(open(sys.argv[1],'rb').read()[-128:]); "
                      "print(t['TIT2']); print(t.get('TDRC'))\" " +
                          ZembraTest::shellQuote(f.path()),
                      &out);
      EXPECT_EQ(std::string(c.mutagenTitle) + "\n" + c.mutagenYear + "\n", out);
    }
    const bool noYear = c.year == 0;
    if (ZembraTest::haveTool("id3v2")) {
      std::string out;
      ZembraTest::run("id3v2 -l " + ZembraTest::shellQuote(f.path()), &out);
      EXPECT_NE(std::string::npos, out.find(noYear ? "Year:     ," : "Year: 1999,")) << out;
    }
    if (ZembraTest::haveTool("eyeD3")) {
      std::string out;
      ZembraTest::run("eyeD3 -1 " + ZembraTest::shellQuote(f.path()) + " 2>&1", &out);
      EXPECT_EQ(noYear, out.find("date:") == std::string::npos) << out;
    }
  }
}

// The block is the last 128 bytes when they begin with "TAG" and no APE footer claims them:
// neither one ending just before them (its "APETAGEX" 3 bytes earlier) nor one lying over
// their end.
TEST(ID3v1Tag, FindsTheBlockOnlyWhereNoAPEFooterIs) {
  ByteVector apeOverEnd = block(0, 1);
  apeOverEnd = apeOverEnd.mid(0, 96) + ByteVector("APETAGEX") + apeOverEnd.mid(104);
  struct Case {
    const char *name;
    ByteVector bytes;
    long found;
  } cases[] = {
      {"after audio", ByteVector(200, 'x') + block(0, 1), 200},
      {"the whole file", block(0, 1), 0},
      {"two bytes in", ByteVector(2, 'x') + block(0, 1), 2},
      // The footer's "TAG" begins the last 128 bytes.
      {"after an APE footer", ByteVector(200, 'x') + ByteVector("APETAGEX") + ByteVector(123, 'z'),
       -1},
      {"inside an APE footer", ByteVector(200, 'x') + apeOverEnd, -1},
      {"no identifier", ByteVector(200, 'x') + ByteVector(128, 'y'), -1},
      {"too short", block(0, 1).mid(0, 127), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".bin");
    PlainFile file(s.name());
    EXPECT_EQ(c.found, ID3v1::Tag::find(&file));
  }
}
