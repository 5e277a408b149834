// Vorbis::File and Vorbis::Properties: encoder files, header-level streams and saves checked
// with independent tools.
#include <gtest/gtest.h>

#include "oggtestsupport.h"
#include "testsupport.h"
#include "vorbisfile.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Zembra;
using OggTest::audioMd5;
using OggTest::haveTools;
using OggTest::PageLayout;
using OggTest::runOutput;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

String utf8(const char *s) {
  return String(s, String::UTF8);
}

ByteVector identification(unsigned int channels, unsigned int rate, int nominal,
                          unsigned int size = 30) {
  ByteVector v(char(0x01));
  v.append("vorbis");
  v.append(ByteVector::fromUInt(0, false));
  v.append(static_cast<char>(channels));
  v.append(ByteVector::fromUInt(rate, false));
  v.append(ByteVector::fromUInt(0, false));
  v.append(ByteVector::fromUInt(static_cast<unsigned int>(nominal), false));
  v.append(ByteVector::fromUInt(0, false));
  v.append(char(0xb8));
  v.append(char(1));
  return v.mid(0, size);
}

ByteVector commentHeader(const ByteVector &block) {
  ByteVector v(char(0x03));
  v.append("vorbis");
  v.append(block);
  v.append(char(1));
  return v;
}

// A comment block of vendor "vendor" and the given fields.
ByteVector commentBlock(const std::vector<std::string> &fields) {
  ByteVector block = ByteVector::fromUInt(6, false) + ByteVector("vendor");
  block.append(ByteVector::fromUInt(static_cast<unsigned int>(fields.size()), false));
  for (const std::string &field : fields) {
    block.append(ByteVector::fromUInt(static_cast<unsigned int>(field.size()), false));
    block.append(ByteVector(field.data(), static_cast<unsigned int>(field.size())));
  }
  return block;
}

ByteVector simpleBlock() {
  ByteVector v = ByteVector::fromUInt(1, false) + ByteVector("V");
  v.append(ByteVector::fromUInt(2, false));
  v.append(ByteVector::fromUInt(9, false) + ByteVector("title=abc"));
  v.append(ByteVector::fromUInt(8, false) + ByteVector("ALBUM=xy"));
  return v;
}

// Identification page, comment and setup page, one audio page.
ByteVector vorbisStream(const ByteVector &ident, const ByteVector &comment, long long firstGranule,
                        long long lastGranule) {
  PageLayout p0;
  p0.pieces = {ident};
  p0.granule = firstGranule;
  PageLayout p1;
  p1.pieces = {comment, ByteVector("\x05vorbis-setup")};
  p1.sequence = 1;
  PageLayout p2;
  p2.pieces = {OggTest::filler(300, 3)};
  p2.sequence = 2;
  p2.granule = lastGranule;
  p2.eos = true;
  return OggTest::buildPage(p0) + OggTest::buildPage(p1) + OggTest::buildPage(p2);
}

// Every field as KEY=value (key upper-cased, value as stored), sorted, as mutagen reads them.
std::string mutagenFields(const std::string &path) {
  return runOutput("/usr/bin/python3 -c 'import sys, mutagen.oggvorbis as m\n"
                   "t = m.OggVorbis(sys.argv[1]).tags\n"
                   "print(t.vendor)\n"
                   "for k, v in sorted((k.upper(), v) for k, v in t): print(k + \"=\" + v)' " +
                   shellQuote(path));
}

// A METADATA_BLOCK_PICTURE value: a FLAC picture block (front cover, PNG) in base64.
std::string pictureField(unsigned int imageSize) {
  ByteVector block = ByteVector::fromUInt(3);
  block.append(ByteVector::fromUInt(9) + ByteVector("image/png"));
  block.append(ByteVector::fromUInt(5) + ByteVector("cover"));
  for (unsigned int n : {64u, 64u, 24u, 0u, imageSize})
    block.append(ByteVector::fromUInt(n));
  block.append(ByteVector("\x89PNG\r\n\x1a\n", 8));
  block.append(OggTest::filler(imageSize - 8, 5));
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(block.data());
  for (unsigned int i = 0; i < block.size(); i += 3) {
    const unsigned int left = block.size() - i;
    const unsigned int n =
        (p[i] << 16) | ((left > 1 ? p[i + 1] : 0) << 8) | (left > 2 ? p[i + 2] : 0);
    out += alphabet[(n >> 18) & 63];
    out += alphabet[(n >> 12) & 63];
    out += left > 1 ? alphabet[(n >> 6) & 63] : '=';
    out += left > 2 ? alphabet[n & 63] : '=';
  }
  return out;
}

// ogginfo's verdict: nothing it warns about or reports as an error.
::testing::AssertionResult ogginfoClean(const std::string &path) {
  std::string out;
  const int status = ZembraTest::run("ogginfo " + shellQuote(path) + " 2>&1", &out);
  if (status != 0 || out.find("WARNING") != std::string::npos ||
      out.find("Warning") != std::string::npos || out.find("ERROR") != std::string::npos ||
      out.find("Error") != std::string::npos)
    return ::testing::AssertionFailure() << out;
  return ::testing::AssertionSuccess();
}

} // namespace

struct FixtureCase {
  const char *file;
  const char *title;
  const char *artist;
  const char *album;
  const char *comment;
  unsigned int year;
  unsigned int track;
  int sampleRate;
  int channels;
  int bitrate;
  int length;
};

TEST(VorbisFile, ReadsEncoderFixtures) {
  const FixtureCase cases[] = {
      {"vorbis-stereo-44100-tagged.ogg", "Title", "Artist", "Album", "a comment", 2004, 7, 44100, 2,
       64, 1},
      {"vorbis-mono-22050-utf8.ogg", "Tïtle ✓", "Second Artist", "", "", 0, 0, 22050, 1, 35, 1},
  };
  for (const FixtureCase &c : cases) {
    SCOPED_TRACE(c.file);
    Vorbis::File f(ZembraTest::dataPath(c.file).c_str());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_EQ(f.tag()->title(), utf8(c.title));
    EXPECT_EQ(f.tag()->artist(), utf8(c.artist));
    EXPECT_EQ(f.tag()->album(), utf8(c.album));
    EXPECT_EQ(f.tag()->comment(), utf8(c.comment));
    EXPECT_EQ(f.tag()->year(), c.year);
    EXPECT_EQ(f.tag()->track(), c.track);
    EXPECT_TRUE(f.tag()->vendorString().startsWith("Xiph.Org libVorbis"));
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_EQ(f.audioProperties()->sampleRate(), c.sampleRate);
    EXPECT_EQ(f.audioProperties()->channels(), c.channels);
    EXPECT_EQ(f.audioProperties()->bitrate(), c.bitrate);
    EXPECT_EQ(f.audioProperties()->length(), c.length);
    EXPECT_EQ(f.audioProperties()->vorbisVersion(), 0);
  }
  Vorbis::File noProperties(ZembraTest::dataPath("vorbis-mono-22050-utf8.ogg").c_str(), false);
  EXPECT_TRUE(noProperties.isValid());
  EXPECT_EQ(noProperties.audioProperties(), nullptr);
  EXPECT_EQ(noProperties.tag()->fieldCount(), 3u);
}

// Files made by oggenc at several rates, channel counts and bitrates read back what oggenc was
// given; mutagen tells the length and nominal bitrate.
TEST(VorbisFile, ReadsWhatOggencWrote) {
  if (!haveTools({"sox", "oggenc", "/usr/bin/python3"}))
    GTEST_SKIP() << "needs sox, oggenc and mutagen";
  struct Case {
    int rate;
    int channels;
    const char *quality;
    const char *seconds;
  } cases[] = {{8000, 1, "-b 16", "2.4"},
               {32000, 2, "-b 96", "3.1"},
               {48000, 2, "-q 5", "1.2"},
               {44100, 1, "-q -1", "2.0"},
               {96000, 2, "-q 3", "0.6"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.quality);
    ScratchFile wav(".wav");
    ScratchFile ogg(".ogg");
    ASSERT_EQ(ZembraTest::run("sox -n -r " + std::to_string(c.rate) + " -c " +
                              std::to_string(c.channels) + " -b 16 " + shellQuote(wav.path()) +
                              " synth " + c.seconds + " sine 440"),
              0);
    ASSERT_EQ(
        ZembraTest::run(std::string("oggenc -Q ") + c.quality +
                        " -t 'T ✓' -a Art -l Alb -d 1999 -N 3 -G Jazz -c 'DESCRIPTION=d e' -o " +
                        shellQuote(ogg.path()) + " " + shellQuote(wav.path())),
        0);
    std::istringstream info(runOutput("/usr/bin/python3 -c 'import sys, mutagen.oggvorbis as m; i "
                                      "= m.OggVorbis(sys.argv[1]).info; "
                                      "print(int(i.length), round(i.bitrate / 1000.0))' " +
                                      shellQuote(ogg.path())));
    int length = -1, kbps = -1;
    info >> length >> kbps;

    Vorbis::File f(ogg.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), utf8("T ✓"));
    EXPECT_EQ(f.tag()->artist(), String("Art"));
    EXPECT_EQ(f.tag()->album(), String("Alb"));
    EXPECT_EQ(f.tag()->year(), 1999u);
    EXPECT_EQ(f.tag()->track(), 3u);
    EXPECT_EQ(f.tag()->genre(), String("Jazz"));
    EXPECT_EQ(f.tag()->comment(), String("d e"));
    EXPECT_EQ(f.audioProperties()->sampleRate(), c.rate);
    EXPECT_EQ(f.audioProperties()->channels(), c.channels);
    EXPECT_EQ(f.audioProperties()->length(), length);
    EXPECT_EQ(f.audioProperties()->bitrate(), kbps);
    EXPECT_EQ(f.audioProperties()->length(), static_cast<int>(std::atof(c.seconds)));
  }
}

// Change a field, add a 200 KiB field, remove it again: after each save the stream is clean for
// ogginfo, the audio decodes the same, pages are numbered without gaps, and the other fields
// come back unchanged. A comment that vorbiscomment spread over pages is read and rewritten too.
TEST(VorbisFile, SavesRoundTripWithTools) {
  if (!haveTools({"ogginfo", "ffmpeg", "vorbiscomment", "/usr/bin/python3"}))
    GTEST_SKIP() << "needs ogginfo, ffmpeg, vorbiscomment and mutagen";
  ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
  const std::string md5 = audioMd5(s.path());
  ASSERT_FALSE(md5.empty());
  const std::string fieldsBefore = mutagenFields(s.path());

  const std::string big = pictureField(150 * 1024);
  ASSERT_GT(big.size(), 200u * 1024);

  struct Step {
    const char *name;
    void (*change)(Ogg::XiphComment *, const std::string &);
  } steps[] = {
      {"change a field", [](Ogg::XiphComment *c,
                            const std::string &) { c->setAlbum(String("Other ✓", String::UTF8)); }},
      {"add 200 KiB",
       [](Ogg::XiphComment *c, const std::string &b) {
         c->addField("METADATA_BLOCK_PICTURE", String(b, String::UTF8));
       }},
      {"remove it",
       [](Ogg::XiphComment *c, const std::string &) { c->removeField("METADATA_BLOCK_PICTURE"); }}};
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    {
      Vorbis::File f(s.name());
      ASSERT_TRUE(f.isValid());
      step.change(f.tag(), big);
      ASSERT_TRUE(f.save());
    }
    EXPECT_TRUE(ogginfoClean(s.path()));
    EXPECT_EQ(audioMd5(s.path()), md5);
    EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
    Vorbis::File check(s.name());
    EXPECT_EQ(check.tag()->album(), utf8("Other ✓"));
    EXPECT_EQ(check.tag()->title(), String("Title"));
    EXPECT_EQ(check.audioProperties()->length(), 1);
    const bool withPicture = std::string(step.name) == "add 200 KiB";
    EXPECT_EQ(mutagenFields(s.path()).find("METADATA_BLOCK_PICTURE=" + big + "\n") !=
                  std::string::npos,
              withPicture);
  }
  // Only the album differs from the fields oggenc wrote.
  std::string expected = fieldsBefore;
  expected.replace(expected.find("ALBUM=Album"), 11, "ALBUM=Other ✓");
  EXPECT_EQ(mutagenFields(s.path()), expected);

  // vorbiscomment spreads a large comment over pages; it reads back and saves again.
  ScratchFile comments(".txt");
  const std::string line = "COVER=" + big + "\n";
  ZembraTest::writeFile(comments.path(),
                        ByteVector(line.data(), static_cast<unsigned int>(line.size())));
  ASSERT_EQ(ZembraTest::run("vorbiscomment -a -c " + shellQuote(comments.path()) + " " +
                            shellQuote(s.path())),
            0);
  ASSERT_GT(OggTest::walkPages(ZembraTest::readFile(s.path())).size(), 5u);
  {
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    const Ogg::FieldListMap &fields = f.tag()->fieldsByKey();
    ASSERT_TRUE(fields.contains("COVER"));
    EXPECT_EQ(fields.find("COVER")->second.front(), String(big, String::UTF8));
    f.tag()->removeField("COVER");
    f.tag()->setTitle("Short");
    ASSERT_TRUE(f.save());
  }
  EXPECT_TRUE(ogginfoClean(s.path()));
  EXPECT_EQ(audioMd5(s.path()), md5);
  EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
  EXPECT_EQ(Vorbis::File(s.name()).tag()->title(), String("Short"));
}

// A large comment header is parsed where it lies and a large field with a plain key is read
// only when asked for: every field reads as set, a save that never looked at the large one
// writes it back whole, and a change to the file by someone else before it is read leaves it
// empty rather than wrong. A large field under a key outside plain ASCII is read at once.
TEST(VorbisFile, LargeFieldsAreReadWhenAskedFor) {
  const String picture(pictureField(150 * 1024), String::UTF8);
  const String odd(std::string(40 * 1024, 'o'), String::UTF8);
  const String medium(std::string(10 * 1024, 'm'), String::UTF8);
  ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
  {
    Vorbis::File f(s.name());
    f.tag()->setTitle("Before");
    f.tag()->addField("METADATA_BLOCK_PICTURE", picture);
    f.tag()->addField("PIC~KEY", odd);
    f.tag()->addField("MEDIUM", medium);
    ASSERT_TRUE(f.save());
  }
  const ByteVector saved = ZembraTest::readFile(s.path());
  ASSERT_GT(OggTest::walkPages(saved).size(), 5u); // the comment spans pages
  auto value = [](Vorbis::File &f, const char *key) {
    const Ogg::FieldListMap &fields = f.tag()->fieldsByKey();
    auto it = fields.find(key);
    return it == fields.end() || it->second.isEmpty() ? String("missing") : it->second.front();
  };

  for (const char *step : {"read", "changed elsewhere", "save"}) {
    SCOPED_TRACE(step);
    ZembraTest::writeFile(s.path(), saved);
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(String("Before"), f.tag()->title());
    EXPECT_EQ(String("Artist"), f.tag()->artist());
    EXPECT_EQ(44100, f.audioProperties()->sampleRate());
    if (std::string(step) == "changed elsewhere") {
      ZembraTest::writeFile(s.path(), saved + ByteVector("more"));
      EXPECT_EQ(String(), value(f, "METADATA_BLOCK_PICTURE"));
      EXPECT_EQ(odd, value(f, "PIC~KEY"));
      EXPECT_EQ(medium, value(f, "MEDIUM"));
      EXPECT_FALSE(f.save());
    } else if (std::string(step) == "save") {
      f.tag()->setTitle("After");
      ASSERT_TRUE(f.save());
      EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
      Vorbis::File again(s.name());
      EXPECT_EQ(String("After"), again.tag()->title());
      EXPECT_EQ(picture, value(again, "METADATA_BLOCK_PICTURE"));
      EXPECT_EQ(odd, value(again, "PIC~KEY"));
    } else {
      EXPECT_EQ(picture, value(f, "METADATA_BLOCK_PICTURE"));
      EXPECT_EQ(odd, value(f, "PIC~KEY"));
      EXPECT_EQ(medium, value(f, "MEDIUM"));
      // The same as parsing the whole packet.
      const Ogg::XiphComment whole(f.packet(1).mid(7));
      EXPECT_EQ(whole.vendorString(), f.tag()->vendorString());
      EXPECT_TRUE(whole.render() == f.tag()->render());
    }
  }
}

namespace {

// The stream of the pages so far (the identification header, the comment header's first
// pieces) with a page of the comment's `rest` and the setup header, and an audio page after.
ByteVector closeCommentPages(std::vector<PageLayout> pages, const ByteVector &rest) {
  PageLayout last;
  last.pieces = {rest, ByteVector("\x05vorbis-setup")};
  last.continued = true;
  pages.push_back(last);
  PageLayout audio;
  audio.pieces = {OggTest::filler(300, 3)};
  audio.granule = 44100;
  audio.eos = true;
  pages.push_back(audio);
  ByteVector stream;
  for (size_t i = 0; i < pages.size(); ++i) {
    pages[i].sequence = static_cast<unsigned int>(i);
    stream.append(OggTest::buildPage(pages[i]));
  }
  return stream;
}

} // namespace

// A comment header over pages whose lacing tables differ in length from page to page (so
// that each page header is a different size from the one before) reads as the packet parsed
// whole: the fields after a large one, which lie on its last page, included. Cut inside the
// header of one of those pages, the file is no Vorbis file.
TEST(VorbisFile, CommentOverPagesOfChangingLacing) {
  const std::string picture = "METADATA_BLOCK_PICTURE=" + pictureField(45 * 1024);
  const ByteVector comment =
      commentHeader(commentBlock({"TITLE=first", picture, "ARTIST=after", "ALBUM=last"}));
  // Unfinished pieces are whole lacing values: 4, 200, 1 and 3 of them, then the rest.
  std::vector<PageLayout> pages(1);
  pages[0].pieces = {identification(2, 44100, 128000)};
  unsigned int at = 0;
  for (unsigned int values : {4u, 200u, 1u, 3u}) {
    PageLayout p;
    p.pieces = {comment.mid(at, 255 * values)};
    p.continued = at > 0;
    p.lastComplete = false;
    pages.push_back(p);
    at += 255 * values;
  }
  ASSERT_LT(at, comment.size());
  const ByteVector stream = closeCommentPages(pages, comment.mid(at));
  ASSERT_TRUE(OggTest::wellFormedStream(stream));

  ScratchFile s = ScratchFile::withBytes(stream, ".ogg");
  Vorbis::File f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_EQ(comment, f.packet(1));
  const Ogg::XiphComment whole(comment.mid(7));
  EXPECT_TRUE(whole.render() == f.tag()->render());
  EXPECT_EQ(String("first"), f.tag()->title());
  EXPECT_EQ(String("after"), f.tag()->artist());
  EXPECT_EQ(String("last"), f.tag()->album());
  EXPECT_EQ(1u, f.tag()->pictures().size());
  EXPECT_EQ(1, f.audioProperties()->length());

  const std::vector<OggTest::RawPage> raw = OggTest::walkPages(stream);
  ASSERT_EQ(raw.size(), pages.size() + 2);
  for (int page : {3, 5}) {
    SCOPED_TRACE(page);
    // Into the lacing values of the page: its header is incomplete.
    ScratchFile cut = ScratchFile::withBytes(
        stream.mid(0, static_cast<unsigned int>(raw[static_cast<size_t>(page)].offset) + 28),
        ".ogg");
    EXPECT_FALSE(Vorbis::File(cut.name()).isValid());
  }
}

// Pages in the middle of a long comment header that are not what the pages around them are:
// two whose sizes differ but add up to theirs, or one that says the stream ends there. Where the
// end of the header is found without reading every page, the picture's bytes are still never
// the wrong ones, and a save that would copy them is refused with the file as it was.
TEST(VorbisFile, UnevenPagesInsideALongCommentHeader) {
  for (const bool uneven : {true, false}) {
    SCOPED_TRACE(uneven ? "uneven" : "end of stream");
    const std::string picture = "METADATA_BLOCK_PICTURE=" + pictureField(100 * 1024);
    const ByteVector comment =
        commentHeader(commentBlock({"TITLE=first", picture, "ARTIST=after"}));
    // Pages of 16 lacing values, as the encoders write them, but 13 and 19 on pages 9 and 10.
    std::vector<PageLayout> pages(1);
    pages[0].pieces = {identification(2, 44100, 128000)};
    unsigned int at = 0;
    while (comment.size() - at > 255 * 19) {
      const unsigned int values = uneven && pages.size() == 9    ? 13
                                  : uneven && pages.size() == 10 ? 19
                                                                 : 16;
      PageLayout p;
      p.pieces = {comment.mid(at, 255 * values)};
      p.continued = at > 0;
      p.lastComplete = false;
      p.eos = !uneven && pages.size() == 12;
      pages.push_back(p);
      at += 255 * values;
    }
    ASSERT_GT(pages.size(), 20u);
    const ByteVector stream = closeCommentPages(pages, comment.mid(at));
    ASSERT_TRUE(OggTest::wellFormedStream(stream));

    ScratchFile s = ScratchFile::withBytes(stream, ".ogg");
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(String("first"), f.tag()->title());
    EXPECT_EQ(String("after"), f.tag()->artist());
    // Nor are the picture's bytes handed out: none rather than the wrong ones.
    EXPECT_EQ(0u, f.tag()->pictures().size());
    const Ogg::FieldListMap &fields = f.tag()->fieldsByKey();
    ASSERT_TRUE(fields.contains("METADATA_BLOCK_PICTURE"));
    EXPECT_EQ(String(), fields.find("METADATA_BLOCK_PICTURE")->second.front());
    f.tag()->setTitle("changed");
    EXPECT_FALSE(f.save());
    EXPECT_EQ(stream, ZembraTest::readFile(s.path()));
  }
}

// A file cut short inside a large comment header is no Vorbis file, as when the header is
// read whole: the pages after the one a large field starts on are followed to the end.
TEST(VorbisFile, CutInsideALargeCommentHeaderIsInvalid) {
  ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
  {
    Vorbis::File f(s.name());
    f.tag()->addField("METADATA_BLOCK_PICTURE", String(pictureField(150 * 1024), String::UTF8));
    ASSERT_TRUE(f.save());
  }
  const ByteVector whole = ZembraTest::readFile(s.path());
  const std::vector<OggTest::RawPage> pages = OggTest::walkPages(whole);
  ASSERT_GT(pages.size(), 4u);
  // Cut in the middle of the third page, which holds only a part of the comment header.
  ZembraTest::writeFile(s.path(), whole.mid(0, static_cast<unsigned int>(pages[2].offset) + 100));
  Vorbis::File f(s.name());
  EXPECT_FALSE(f.isValid());
}

// A large value nobody reads goes back as it was: bytes that do not decode as UTF-8 (which
// decoding would cut short) survive a title change, on every Xiph stream.
TEST(VorbisFile, UnreadLargeValueIsWrittenBackAsItWas) {
  ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
  {
    Vorbis::File f(s.name());
    f.tag()->addField("BLOB", String(std::string(40 * 1024, 'b'), String::UTF8));
    ASSERT_TRUE(f.save());
  }
  ByteVector bytes = ZembraTest::readFile(s.path());
  const int at = bytes.find("BLOB=");
  ASSERT_GE(at, 0);
  // Not UTF-8: a lone continuation byte and a byte no UTF-8 text holds.
  bytes[at + 5 + 100] = static_cast<char>(0x80);
  bytes[at + 5 + 101] = static_cast<char>(0xFF);
  ZembraTest::writeFile(s.path(), bytes);
  const ByteVector edited = Vorbis::File(s.name()).packet(1);
  ASSERT_GE(edited.find(ByteVector("b\x80\xff", 3)), 0);
  {
    Vorbis::File f(s.name());
    f.tag()->setTitle("Changed title");
    ASSERT_TRUE(f.save());
  }
  Vorbis::File again(s.name());
  EXPECT_EQ(String("Changed title"), again.tag()->title());
  const ByteVector packet = again.packet(1);
  const int blob = packet.find("BLOB=");
  ASSERT_GE(blob, 0);
  EXPECT_TRUE(packet.mid(static_cast<unsigned int>(blob), 5 + 40 * 1024) ==
              edited.mid(static_cast<unsigned int>(edited.find("BLOB=")), 5 + 40 * 1024));
  EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
}

TEST(VorbisFile, SaveWithoutChangesSortsFields) {
  ScratchFile s = ScratchFile::withBytes(
      vorbisStream(identification(2, 44100, 128000), commentHeader(simpleBlock()), 0, 44100),
      ".ogg");
  {
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_TRUE(f.save());
  }
  OggTest::StreamFile raw(s.name());
  ByteVector sorted = ByteVector::fromUInt(1, false) + ByteVector("V");
  sorted.append(ByteVector::fromUInt(2, false));
  sorted.append(ByteVector::fromUInt(8, false) + ByteVector("ALBUM=xy"));
  sorted.append(ByteVector::fromUInt(9, false) + ByteVector("TITLE=abc"));
  EXPECT_EQ(raw.packet(1), commentHeader(sorted));
  EXPECT_EQ(raw.packet(2), ByteVector("\x05vorbis-setup"));
  EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
}

TEST(VorbisProperties, HeaderValues) {
  struct Case {
    const char *name;
    ByteVector ident;
    long long first;
    long long last;
    int length;
    int bitrate;
    int sampleRate;
  } cases[] = {
      {"ten seconds", identification(2, 8000, 1500), 0, 80000, 10, 2, 8000},
      {"just under", identification(2, 8000, 1499), 0, 79999, 9, 1, 8000},
      {"499 bit/s", identification(1, 8000, 499), 0, 8000, 1, 0, 8000},
      {"500 bit/s", identification(1, 8000, 500), 0, 8000, 1, 1, 8000},
      {"no nominal bitrate", identification(1, 8000, 0), 0, 8000, 1, 0, 8000},
      {"first granule above last", identification(1, 8000, 500), 90000, 8000, 0, 1, 8000},
      {"offset start", identification(1, 8000, 500), 8000, 24000, 2, 1, 8000},
      {"negative last granule", identification(1, 8000, 500), 0, -1, 0, 1, 8000},
      {"sample rate 0", identification(1, 0, 500), 0, 8000, 0, 1, 0},
      {"header cut to 27 bytes", identification(2, 8000, 64000, 27), 0, 80000, 0, 0, 0},
      {"header cut to 7 bytes", identification(2, 8000, 64000, 7), 0, 80000, 0, 0, 0},
      {"no signature", ByteVector("\x01vorbiz") + ByteVector(23, 1), 0, 80000, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ByteVector exact(c.ident.data(), c.ident.size());
    ScratchFile s = ScratchFile::withBytes(
        vorbisStream(exact, commentHeader(simpleBlock()), c.first, c.last), ".ogg");
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_EQ(f.audioProperties()->length(), c.length);
    EXPECT_EQ(f.audioProperties()->bitrate(), c.bitrate);
    EXPECT_EQ(f.audioProperties()->sampleRate(), c.sampleRate);
  }
}

// The last page is found wherever it begins: within the last 4 KiB, before them (a long last
// page), with a false "OggS" in the data after it, or followed by another stream's pages.
TEST(VorbisProperties, LastPageWhereverItBegins) {
  auto stream = [](unsigned int lastSize, const ByteVector &after) {
    PageLayout p0;
    p0.pieces = {identification(2, 8000, 1500)};
    PageLayout p1;
    p1.pieces = {commentHeader(simpleBlock()), ByteVector("\x05vorbis-setup")};
    p1.sequence = 1;
    PageLayout p2;
    p2.pieces = {OggTest::filler(9000, 2)};
    p2.sequence = 2;
    p2.granule = 40000;
    PageLayout p3;
    ByteVector data = OggTest::filler(lastSize, 3);
    // A capture pattern in the data, where no page begins.
    for (unsigned int at : {100u, lastSize - 40}) {
      for (unsigned int i = 0; i < 4; ++i)
        data[static_cast<int>(at + i)] = "OggS"[i];
    }
    p3.pieces = {data};
    p3.sequence = 3;
    p3.granule = 80000;
    p3.eos = true;
    return OggTest::buildPage(p0) + OggTest::buildPage(p1) + OggTest::buildPage(p2) +
           OggTest::buildPage(p3) + after;
  };
  PageLayout other;
  other.pieces = {ByteVector("\x01vorbis") + ByteVector(23, 0)};
  other.serial = 0x9999;
  PageLayout otherEnd;
  otherEnd.pieces = {OggTest::filler(2000, 4)};
  otherEnd.serial = 0x9999;
  otherEnd.sequence = 1;
  otherEnd.granule = 8000000;
  otherEnd.eos = true;
  const ByteVector chained = OggTest::buildPage(other) + OggTest::buildPage(otherEnd);
  struct Case {
    const char *name;
    ByteVector bytes;
  } cases[] = {
      {"short last page", stream(1000, ByteVector())},
      {"last page longer than the tail", stream(9000, ByteVector())},
      {"another link after it", stream(3000, chained)},
      {"long last page, another link after it", stream(9000, chained)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".ogg");
    Vorbis::File f(s.name());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.lastPageHeader(), nullptr);
    EXPECT_EQ(80000, f.lastPageHeader()->granulePosition());
    EXPECT_EQ(3, f.lastPageHeader()->pageSequenceNumber());
    EXPECT_EQ(10, f.audioProperties()->length());
  }
}

// Without a comment header the file is invalid, has no tag, and a save writes nothing.
TEST(VorbisFile, MissingCommentHeader) {
  const ByteVector cases[] = {
      vorbisStream(identification(2, 44100, 128000), ByteVector("\x05vorbis-notacomment"), 0, 10),
      vorbisStream(identification(2, 44100, 128000), ByteVector("\x03vorb"), 0, 10),
      OggTest::buildPage(PageLayout{{identification(2, 44100, 128000)}}),
      ByteVector("not an ogg file at all"),
  };
  for (const ByteVector &bytes : cases) {
    ScratchFile s = ScratchFile::withBytes(bytes, ".ogg");
    {
      Vorbis::File f(s.name());
      EXPECT_FALSE(f.isValid());
      EXPECT_EQ(f.tag(), nullptr);
      EXPECT_EQ(f.audioProperties(), nullptr);
      EXPECT_FALSE(f.save());
    }
    EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
  }
  Vorbis::File missing("/nonexistent/file.ogg");
  EXPECT_FALSE(missing.isValid());
  EXPECT_EQ(missing.tag(), nullptr);
  EXPECT_FALSE(missing.save());
}

// A stream of another codec is given up from the file's first bytes, but only where the Vorbis
// reader could not have taken it: one whose second packet begins as a Vorbis comment header,
// however odd, is read as it always was, the first page's packet whole or not.
TEST(VorbisFile, AnotherCodecsStreamIsTakenOnlyWithACommentHeader) {
  const ByteVector flac = ByteVector("\x7F"
                                     "FLAC\x01\x00\x00\x01"
                                     "fLaC",
                                     13) +
                          OggTest::filler(38, 1);
  const ByteVector opus = ByteVector("OpusHead\x01\x02\x38\x01\x80\xbb\x00\x00\x00\x00\x00", 19);
  struct Case {
    ByteVector first;
    std::vector<ByteVector> second; // the second page's pieces
    bool valid;
  };
  const Case cases[] = {
      {flac, {commentHeader(simpleBlock())}, true},
      {opus, {commentHeader(simpleBlock()), ByteVector("\x05vorbis-setup")}, true},
      {flac, {ByteVector("\x84\x00\x00\x05") + simpleBlock()}, false},
      {opus, {ByteVector("OpusTags") + simpleBlock()}, false},
      {flac, {ByteVector("\x03vorb")}, false},
  };
  ZembraTest::StderrCapture quiet;
  for (const Case &c : cases) {
    PageLayout p0;
    p0.pieces = {c.first};
    PageLayout p1;
    p1.pieces = c.second;
    p1.sequence = 1;
    PageLayout p2;
    p2.pieces = {OggTest::filler(300, 3)};
    p2.sequence = 2;
    p2.granule = 4800;
    p2.eos = true;
    ScratchFile s = ScratchFile::withBytes(
        OggTest::buildPage(p0) + OggTest::buildPage(p1) + OggTest::buildPage(p2), ".ogg");
    SCOPED_TRACE(static_cast<int>(&c - cases));
    Vorbis::File f(s.name());
    EXPECT_EQ(f.isValid(), c.valid);
    EXPECT_EQ(f.tag() != nullptr, c.valid);
    if (c.valid) {
      EXPECT_EQ(f.tag()->title(), String("abc"));
    }
  }
}

TEST(VorbisFile, ReadOnlySaveFails) {
  ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
  const ByteVector before = ZembraTest::readFile(s.path());
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        Vorbis::File f(s.name());
        f.tag()->setTitle("x");
        std::exit(f.isValid() && f.readOnly() && !f.save() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), before);
}
