// Ogg::Opus::File and Ogg::Opus::Properties: opusenc and ffmpeg files read as mutagen reads
// them, header-level streams, and saves checked with ffmpeg, mutagen and opusinfo.
#include <gtest/gtest.h>

#include "oggtestsupport.h"
#include "opusfile.h"
#include "testsupport.h"

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Zembra;
using OggTest::audioMd5;
using OggTest::haveTools;
using OggTest::PageLayout;
using OggTest::runOutput;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

// The test literals hold UTF-8 bytes, so the encoding is named when they are turned into a String.
String utf8(const char *s) {
  return String(s, String::UTF8);
}

// The vendor string, then every field as KEY=value (key upper-cased), sorted, as mutagen reads
// them; then the length in samples at 48 kHz.
std::string mutagenView(const std::string &path) {
  // The length is rounded back from floating-point seconds to whole samples, so it can be compared
  // as text with sampleCount().
  return runOutput("/usr/bin/python3 -c 'import sys, mutagen.oggopus as m\n"
                   "f = m.OggOpus(sys.argv[1])\n"
                   "print(f.tags.vendor)\n"
                   "for k, v in sorted((k.upper(), v) for k, v in f.tags): print(k + \"=\" + v)\n"
                   "print(round(f.info.length * 48000))' " +
                   shellQuote(path));
}

// The same view of what the library read.
std::string libraryView(Ogg::Opus::File &f) {
  // A key with several values gives one line for each, as in mutagen's list. The file must have
  // been opened with its properties, since the sample count at the end is read through that
  // pointer.
  std::vector<std::string> fields;
  const Ogg::FieldListMap &map = f.tag()->fieldsByKey();
  for (Ogg::FieldListMap::ConstIterator it = map.begin(); it != map.end(); ++it) {
    for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      fields.push_back(it->first.to8Bit(true) + "=" + v->to8Bit(true));
  }
  std::sort(fields.begin(), fields.end());
  std::string out = f.tag()->vendorString().to8Bit(true) + "\n";
  for (const std::string &field : fields)
    out += field + "\n";
  return out + std::to_string(f.audioProperties()->sampleCount()) + "\n";
}

// What opusinfo warns about or reports as an error, and the playback length it gives.
std::string opusinfoVerdict(const std::string &path) {
  // The result is compared before and after a save, so it leaves out lines that a tag change
  // alters, such as the field listing. The exit status is kept as the first line.
  std::string out;
  const int status = ZembraTest::run("opusinfo " + shellQuote(path) + " 2>&1", &out);
  std::istringstream lines(out);
  std::string verdict = "status " + std::to_string(status) + "\n";
  for (std::string line; std::getline(lines, line);) {
    std::string lower = line;
    // Matching is done on a lower-case copy while the original line is kept. The cast to unsigned
    // char is needed because tolower is undefined for negative values, which bytes of UTF-8 text
    // can be.
    for (char &c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("warn") != std::string::npos || lower.find("error") != std::string::npos ||
        lower.find("playback length") != std::string::npos)
      verdict += line + "\n";
  }
  return verdict;
}

// The pages of each stream, by serial number, as bytes.
std::map<unsigned int, std::vector<ByteVector>> pagesBySerial(const ByteVector &bytes) {
  // The stored bytes are whole pages, header included, so a renumbered page or a new checksum
  // counts as a difference. Order is kept within a stream, but not how the streams interleave.
  std::map<unsigned int, std::vector<ByteVector>> out;
  for (const OggTest::RawPage &p : OggTest::walkPages(bytes))
    out[p.serial].push_back(
        bytes.mid(static_cast<unsigned int>(p.offset), static_cast<unsigned int>(p.size)));
  return out;
}

// Whole pages, right checksums, and each stream's pages numbered 0, 1, 2, ...
::testing::AssertionResult wellFormedStreams(const ByteVector &bytes) {
  bool complete = false;
  const std::vector<OggTest::RawPage> pages = OggTest::walkPages(bytes, &complete);
  if (!complete) return ::testing::AssertionFailure() << "the pages do not cover the file";
  // The map starts each serial number at 0, so the first page of every stream must be page 0.
  // Interleaved streams count separately: a stream numbered 0, 1, 3 fails at its third page, where
  // 2 was due.
  std::map<unsigned int, unsigned int> next;
  for (const OggTest::RawPage &p : pages) {
    if (!p.checksumOk) return ::testing::AssertionFailure() << "bad checksum at " << p.offset;
    if (p.sequence != next[p.serial]++)
      return ::testing::AssertionFailure() << "page at " << p.offset << " numbered " << p.sequence;
  }
  return ::testing::AssertionSuccess();
}

// The first page holds the identification header alone, the second the comment header.
ByteVector opusHead(unsigned int channels, unsigned int preSkip, unsigned int inputRate,
                    int gain = 0, unsigned char version = 1, unsigned char family = 0) {
  // The fields are little-endian and add up to 8 + 1 + 1 + 2 + 4 + 2 + 1 = 19 bytes. A gain of
  // -384 is stored as two's complement, 80 FE. Families other than 0 need a channel mapping table
  // after this, which the caller appends.
  ByteVector v("OpusHead");
  v.append(static_cast<char>(version));
  v.append(static_cast<char>(channels));
  v.append(ByteVector::fromShort(static_cast<short>(preSkip), false));
  v.append(ByteVector::fromUInt(inputRate, false));
  v.append(ByteVector::fromShort(static_cast<short>(gain), false));
  v.append(static_cast<char>(family));
  return v;
}

ByteVector opusTags(const ByteVector &after = ByteVector()) {
  ByteVector v("OpusTags");
  // Each string follows its 32-bit little-endian length, so the 4 and the 9 must change with the
  // literals. Unlike a Vorbis comment header, this one has no framing bit after the fields.
  v.append(ByteVector::fromUInt(4, false) + ByteVector("test"));
  v.append(ByteVector::fromUInt(1, false));
  v.append(ByteVector::fromUInt(9, false) + ByteVector("TITLE=abc"));
  v.append(after);
  return v;
}

// Builds three pages: the two headers, then one audio page that ends the stream. The granule
// position on that last page, less the pre-skip, is what gives the duration.
ByteVector opusStream(const ByteVector &head, const ByteVector &tags, long long lastGranule) {
  PageLayout p0;
  p0.pieces = {head};
  PageLayout p1;
  p1.pieces = {tags};
  p1.sequence = 1;
  PageLayout p2;
  p2.pieces = {OggTest::filler(200, 3), OggTest::filler(180, 4)};
  p2.sequence = 2;
  p2.granule = lastGranule;
  p2.eos = true;
  ByteVector out = OggTest::buildPage(p0);
  // With empty tags the second page is left out, but the audio page keeps number 2, so the
  // sequence jumps from 0 to 2 as if a page had been lost.
  if (!tags.isEmpty()) out.append(OggTest::buildPage(p1));
  return out + OggTest::buildPage(p2);
}

// The expected values: samples counts 48 kHz samples after the pre-skip, and length is whole
// seconds, so 24000 samples give 0. An empty artist and a zero year or track stand for fields the
// file does not have.
struct FixtureCase {
  const char *file;
  const char *title;
  const char *artist;
  unsigned int year;
  unsigned int track;
  int channels;
  int inputSampleRate;
  int preSkip;
  int family;
  long long samples;
  int length;
};

// The input sample rate is only what the encoder was fed; Opus durations count at 48 kHz whatever
// it says. The first entry is also used by itself, to open a file without properties.
const FixtureCase fixtures[] = {
    {"opus-stereo-44100-opusenc-mutagen.opus", "Opus Tïtle ✓", "Opus Artist", 2004, 3, 2, 44100,
     312, 0, 48000, 1},
    {"opus-mono-16000-ffmpeg.opus", "Ffmpeg Title", "Ffmpeg Artist", 1999, 5, 1, 16000, 312, 0,
     48000, 1},
    {"opus-binary-tail.opus", "Ffmpeg Title", "Ffmpeg Artist", 1999, 5, 1, 16000, 312, 0, 48000, 1},
    {"opus-6ch-family1.opus", "Six Channels", "", 0, 0, 6, 48000, 312, 1, 24000, 0},
    {"opus-vorbis-multiplexed.ogg", "Opus Stream", "", 0, 0, 1, 16000, 312, 0, 48000, 1},
};

// The bytes of the Opus stream's pages after its two header pages (those of other streams
// left out), in bits, over its duration.
int expectedBitrate(const std::string &path, long long samples) {
  const std::vector<OggTest::RawPage> pages = OggTest::walkPages(ZembraTest::readFile(path));
  // The Opus stream is taken to be the one whose page comes first, which holds for the multiplexed
  // fixture too. At least one page is required.
  const unsigned int serial = pages.front().serial;
  double audio = 0;
  int seen = 0;
  for (const OggTest::RawPage &p : pages) {
    // The count only goes up for pages of this stream, as the serial is tested first. Skipping two
    // pages assumes each header fits on one, which is true of the inputs used here but not of a
    // file with a large comment.
    if (p.serial == serial && ++seen > 2) audio += static_cast<double>(p.size);
  }
  // Whole pages are counted, headers included. 8000 bytes over 48000 samples would be 64000 bits
  // in one second, so 64 kbit/s. Fractions are cut off, and samples must not be zero.
  return static_cast<int>(audio * 8 / (samples / 48000.0) / 1000);
}

} // namespace

TEST(OpusFile, ReadsEncoderFixtures) {
  for (const FixtureCase &c : fixtures) {
    SCOPED_TRACE(c.file);
    Ogg::Opus::File f(ZembraTest::dataPath(c.file).c_str());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_EQ(f.tag()->title(), utf8(c.title));
    EXPECT_EQ(f.tag()->artist(), utf8(c.artist));
    EXPECT_EQ(f.tag()->year(), c.year);
    EXPECT_EQ(f.tag()->track(), c.track);
    const Ogg::Opus::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sampleRate(), 48000);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->inputSampleRate(), c.inputSampleRate);
    EXPECT_EQ(p->preSkip(), c.preSkip);
    EXPECT_EQ(p->outputGain(), 0);
    EXPECT_EQ(p->opusVersion(), 1);
    EXPECT_EQ(p->channelMappingFamily(), c.family);
    EXPECT_EQ(p->sampleCount(), c.samples);
    EXPECT_EQ(p->length(), c.length);
    EXPECT_EQ(p->samples(), c.samples);
    // 48 samples make a millisecond, so the six-channel file's 24000 samples are 500 ms although
    // its length in seconds is 0.
    EXPECT_EQ(p->lengthInMilliseconds(), static_cast<int>(c.samples / 48));
    EXPECT_EQ(p->codec(), "Opus");
    EXPECT_FALSE(p->isLossless());
    EXPECT_EQ(p->bitsPerSample(), 0);
    EXPECT_EQ(f.formatName(), "Ogg Opus");
    EXPECT_EQ(f.tagKinds().size(), 1u);
    EXPECT_EQ(p->bitrate(), expectedBitrate(ZembraTest::dataPath(c.file), c.samples));
  }
  // Reading the properties is optional: without them the file is still valid, and the pointer is
  // null.
  Ogg::Opus::File noProperties(ZembraTest::dataPath(fixtures[0].file).c_str(), false);
  EXPECT_TRUE(noProperties.isValid());
  EXPECT_EQ(noProperties.audioProperties(), nullptr);
}

TEST(OpusFile, ReadsWhatMutagenReads) {
  if (!haveTools({"/usr/bin/python3"})) GTEST_SKIP() << "needs mutagen";
  for (const FixtureCase &c : fixtures) {
    SCOPED_TRACE(c.file);
    Ogg::Opus::File f(ZembraTest::dataPath(c.file).c_str());
    ASSERT_TRUE(f.isValid());
    // One text comparison covers vendor, fields and sample count, so it also catches a field that
    // only one of the two readers reports.
    EXPECT_EQ(libraryView(f), mutagenView(ZembraTest::dataPath(c.file)));
  }
}

// Header fields the encoders leave at their usual values, and the edges of what is read.
TEST(OpusFile, ReadsHeaderFields) {
  struct Case {
    const char *what;
    ByteVector head;
    long long lastGranule;
    int version, gain, family, channels;
    long long samples;
    int length;
  } cases[] = {
      {"a negative output gain", opusHead(2, 3840, 44100, -384), 3840 + 96000, 1, -384, 0, 2, 96000,
       2},
      {"a later compatible version", opusHead(1, 312, 0, 0, 15), 48312, 15, 0, 0, 1, 48000, 1},
      {"version 0", opusHead(1, 312, 0, 0, 0), 48312, 0, 0, 0, 1, 48000, 1},
      {"family 255 with its table",
       opusHead(3, 0, 48000, 0, 1, 255) + ByteVector("\x03\x00\x00\x01\x02", 5), 480000, 1, 0, 255,
       3, 480000, 10},
      {"a stream that ends within the pre-skip", opusHead(2, 3840, 48000), 3000, 1, 0, 0, 2, 0, 0},
      {"no packet ends on the last page", opusHead(2, 312, 48000), -1, 1, 0, 0, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(opusStream(c.head, opusTags(), c.lastGranule), ".opus");
    ZembraTest::StderrCapture quiet;
    Ogg::Opus::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "abc");
    const Ogg::Opus::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->opusVersion(), c.version);
    EXPECT_EQ(p->outputGain(), c.gain);
    EXPECT_EQ(p->channelMappingFamily(), c.family);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->sampleCount(), c.samples);
    EXPECT_EQ(p->length(), c.length);
    EXPECT_EQ(p->sampleRate(), 48000);
    // With no samples the expected bitrate is 0, and the helper, which divides by the duration, is
    // not called.
    EXPECT_EQ(p->bitrate(), c.samples > 0 ? expectedBitrate(s.path(), c.samples) : 0);
  }
}

// Damaged or missing headers give an invalid file without tag or properties, and a save that
// writes nothing.
TEST(OpusFile, DamagedHeadersGiveAnInvalidFile) {
  const ByteVector head = opusHead(2, 312, 48000);
  struct Case {
    const char *what;
    ByteVector stream;
  } cases[] = {
      {"version 16", opusStream(opusHead(2, 312, 48000, 0, 16), opusTags(), 48312)},
      {"no channels", opusStream(opusHead(0, 312, 48000), opusTags(), 48312)},
      {"family 1 without its mapping table",
       opusStream(opusHead(2, 312, 48000, 0, 1, 1), opusTags(), 48312)},
      {"identification header cut short", opusStream(head.mid(0, 18), opusTags(), 48312)},
      {"a Vorbis identification header",
       opusStream(ByteVector("\x01vorbis", 7) + head.mid(7), opusTags(), 48312)},
      {"comment signature damaged",
       opusStream(head, ByteVector("OpusTagz") + opusTags().mid(8), 48312)},
      {"no comment header", opusStream(head, ByteVector(), 48312)},
      {"not Ogg", ByteVector("OpusHead but no pages")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.stream, ".opus");
    ZembraTest::StderrCapture quiet;
    Ogg::Opus::File f(s.name());
    EXPECT_FALSE(f.isValid());
    EXPECT_EQ(f.tag(), nullptr);
    EXPECT_EQ(f.audioProperties(), nullptr);
    // There is no tag here, so save() has to refuse on the invalid state before it uses one.
    EXPECT_FALSE(f.save());
    EXPECT_EQ(ZembraTest::readFile(s.path()), c.stream);
  }
}

// Every generic field written: the audio decodes the same, the other streams' pages stay byte
// for byte, the fields not written and the vendor come back as they were in mutagen, and
// opusinfo has nothing new to say.
TEST(OpusFile, WritesAllFieldsCheckedWithTools) {
  if (!haveTools({"ffmpeg", "opusinfo", "/usr/bin/python3"}))
    GTEST_SKIP() << "needs ffmpeg, opusinfo and mutagen";
  // The equals sign is part of each prefix, so ALBUM= does not also hide a field such as
  // ALBUMARTIST. The vendor and sample count lines match no prefix, so they are compared as well.
  const char *generic[] = {
      "TITLE=", "ARTIST=", "ALBUM=", "DESCRIPTION=", "COMMENT=", "GENRE=", "DATE=", "TRACKNUMBER="};
  // mutagen's view without the generic fields.
  auto others = [&](const std::string &view) {
    std::istringstream lines(view);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
      bool isGeneric = false;
      for (const char *g : generic)
        isGeneric = isGeneric || line.rfind(g, 0) == 0;
      if (!isGeneric) out += line + "\n";
    }
    return out;
  };
  for (const FixtureCase &c : fixtures) {
    SCOPED_TRACE(c.file);
    ScratchFile s = ScratchFile::copyOf(c.file);
    // The audio hash, opusinfo's lines, mutagen's view and the pages are all taken before the
    // save, as the state to compare with afterwards.
    const std::string md5 = audioMd5(s.path());
    ASSERT_FALSE(md5.empty());
    const std::string verdict = opusinfoVerdict(s.path());
    const std::string before = mutagenView(s.path());
    std::map<unsigned int, std::vector<ByteVector>> pagesBefore =
        pagesBySerial(ZembraTest::readFile(s.path()));
    unsigned int serial = 0;
    ByteVector binary;
    {
      Ogg::Opus::File f(s.name());
      ASSERT_TRUE(f.isValid());
      serial = f.firstPageHeader()->streamSerialNumber();
      // Read before any change, to check at the end whether data after the fields came through.
      binary = f.tag()->trailingData();
      Tag *t = f.tag();
      t->setTitle(utf8("Neuer Titel ✓"));
      t->setArtist(utf8("Ärtist"));
      t->setAlbum("New Album");
      t->setComment("New comment");
      t->setGenre("Ambient");
      t->setYear(2023);
      t->setTrack(11);
      ASSERT_TRUE(f.save());
    }
    EXPECT_EQ(audioMd5(s.path()), md5);
    EXPECT_EQ(opusinfoVerdict(s.path()), verdict);
    const ByteVector after = ZembraTest::readFile(s.path());
    EXPECT_TRUE(wellFormedStreams(after));
    std::map<unsigned int, std::vector<ByteVector>> pagesAfter = pagesBySerial(after);
    // The Opus stream's own pages may change, so they are taken out of both maps. For a file with
    // a single stream this leaves two empty maps.
    pagesBefore.erase(serial);
    pagesAfter.erase(serial);
    EXPECT_EQ(pagesAfter, pagesBefore);

    const std::string view = mutagenView(s.path());
    EXPECT_EQ(others(view), others(before));
    // TRACKNUMBER=11 has no line end, so a value with a total after the number would match too.
    for (const char *field : {"TITLE=Neuer Titel ✓\n", "ARTIST=Ärtist\n", "ALBUM=New Album\n",
                              "GENRE=Ambient\n", "DATE=2023\n", "TRACKNUMBER=11"})
      EXPECT_NE(view.find(field), std::string::npos) << field;
    // Either field name is accepted, as the comment can be stored under DESCRIPTION or COMMENT.
    EXPECT_TRUE(view.find("DESCRIPTION=New comment\n") != std::string::npos ||
                view.find("COMMENT=New comment\n") != std::string::npos);

    Ogg::Opus::File g(s.name());
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(g.tag()->title(), utf8("Neuer Titel ✓"));
    EXPECT_EQ(g.tag()->comment(), "New comment");
    EXPECT_EQ(g.tag()->track(), 11u);
    EXPECT_EQ(libraryView(g), view);
    // Binary data after the fields is kept; padding may be resized.
    if (!binary.isEmpty() && (binary[0] & 1)) {
      EXPECT_EQ(g.tag()->trailingData(), binary);
    }
  }
}

// The binary data of the ffmpeg fixture edited by hand stays as it was, byte for byte, at the
// end of the comment header; zero padding is room the fields grow into without moving audio.
TEST(OpusFile, KeepsBinaryDataAndReusesPadding) {
  {
    ScratchFile s = ScratchFile::copyOf("opus-binary-tail.opus");
    // The literal is split because B is a hex digit and would join the \x01 escape. The length is
    // 1 + 15 + 2 = 18 and has to be given because the data ends in a zero byte. Its first byte is
    // odd, which marks it as data to keep.
    const ByteVector kept("\x01"
                          "Binary metadata\xff\x00",
                          18);
    {
      Ogg::Opus::File f(s.name());
      ASSERT_EQ(f.tag()->trailingData(), kept);
      f.tag()->setTitle("A much longer title than the one ffmpeg wrote");
      ASSERT_TRUE(f.save());
    }
    Ogg::Opus::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "A much longer title than the one ffmpeg wrote");
    // Packet 1 is the comment header. This checks the bytes in the file, while the next line
    // checks how they are read back.
    EXPECT_TRUE(f.packet(1).endsWith(kept));
    EXPECT_EQ(f.tag()->trailingData(), kept);
  }
  {
    // mutagen left padding after the fields: a longer title takes from it.
    ScratchFile s = ScratchFile::copyOf("opus-stereo-44100-opusenc-mutagen.opus");
    const ByteVector before = ZembraTest::readFile(s.path());
    unsigned int padding = 0;
    {
      Ogg::Opus::File f(s.name());
      padding = f.tag()->trailingSize();
      // The new title takes 45 bytes in place of the 15 that the old one has in UTF-8. The extra
      // 30 must fit in the padding, or the file would have to grow.
      ASSERT_GT(padding, 100u);
      EXPECT_EQ(f.tag()->trailingData(), ByteVector(padding, '\0'));
      f.tag()->setTitle("A title forty bytes longer than the old one's");
      ASSERT_TRUE(f.save());
    }
    const ByteVector after = ZembraTest::readFile(s.path());
    EXPECT_EQ(after.size(), before.size());
    const std::vector<OggTest::RawPage> pages = OggTest::walkPages(before);
    ASSERT_GT(pages.size(), 2u);
    // With one stream and a page for each header, the third page is where the audio begins. Equal
    // bytes from there on show that no audio page was moved or renumbered.
    const unsigned int audioStart = static_cast<unsigned int>(pages[2].offset);
    EXPECT_EQ(after.mid(audioStart), before.mid(audioStart));
    Ogg::Opus::File f(s.name());
    EXPECT_EQ(f.tag()->title(), "A title forty bytes longer than the old one's");
    EXPECT_LT(f.tag()->trailingSize(), padding);
  }
}

// Binary data at the end of a comment header that spans pages is still told from padding at
// open, and a later save through a fresh object keeps it.
TEST(OpusFile, KeepsBinaryDataAfterAHeaderOverManyPages) {
  ScratchFile s = ScratchFile::copyOf("opus-binary-tail.opus");
  const ByteVector kept("\x01"
                        "Binary metadata\xff\x00",
                        18);
  {
    Ogg::Opus::File f(s.name());
    // A page holds at most 255 * 255 = 65025 bytes of packet data, so 150000 bytes spread the
    // comment header over at least three pages, with the binary data on the last of them.
    f.tag()->addField("LONGVALUE", String(std::string(150000, 'v')));
    ASSERT_TRUE(f.save());
  }
  {
    Ogg::Opus::File f(s.name());
    ASSERT_TRUE(f.isValid());
    // Confirms that the long value was written, so the second save really starts from a header
    // over several pages.
    ASSERT_GT(f.packet(1).size(), 150000u);
    f.tag()->setTitle("Saved again");
    ASSERT_TRUE(f.save());
  }
  Ogg::Opus::File f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_EQ(f.tag()->title(), "Saved again");
  EXPECT_TRUE(f.packet(1).endsWith(kept));
  EXPECT_EQ(f.tag()->trailingData(), kept);
}

// A comment header that grows over many pages renumbers only the Opus stream's later pages; it
// reads back, here and in mutagen. A second save through the same object that takes the field
// out keeps the room as padding, so nothing after it moves; a save asked for no padding gives
// the room back.
TEST(OpusFile, LargeCommentSpansPages) {
  if (!haveTools({"ffmpeg", "opusinfo", "/usr/bin/python3"}))
    GTEST_SKIP() << "needs ffmpeg, opusinfo and mutagen";
  for (const char *fixture : {"opus-mono-16000-ffmpeg.opus", "opus-vorbis-multiplexed.ogg"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    const std::string md5 = audioMd5(s.path());
    const std::string verdict = opusinfoVerdict(s.path());
    // 204800 bytes need at least four pages at 65025 bytes each, so the pages after the comment
    // header must get new numbers. In the multiplexed file the Vorbis stream has to keep its own.
    const std::string big(200 * 1024, 'q');
    {
      Ogg::Opus::File f(s.name());
      ASSERT_TRUE(f.isValid());
      f.tag()->addField("LYRICS", big);
      ASSERT_TRUE(f.save());
      EXPECT_TRUE(wellFormedStreams(ZembraTest::readFile(s.path())));
      EXPECT_GT(OggTest::walkPages(ZembraTest::readFile(s.path())).size(), 6u);
      EXPECT_EQ(audioMd5(s.path()), md5);
      EXPECT_EQ(opusinfoVerdict(s.path()), verdict);
      EXPECT_NE(mutagenView(s.path()).find("LYRICS=" + big + "\n"), std::string::npos);
      {
        // A second object reads the file while the first stays open, because the next save must go
        // through the object that wrote the large header.
        Ogg::Opus::File g(s.name());
        ASSERT_TRUE(g.isValid());
        EXPECT_EQ(g.tag()->fieldsByKey().find("LYRICS")->second.front(), String(big));
        EXPECT_EQ(g.audioProperties()->sampleCount(), 48000);
      }
      // The size to hold: taking the field out must leave the file exactly this long, with the
      // freed bytes as padding.
      const unsigned int grown = ZembraTest::readFile(s.path()).size();
      f.tag()->removeField("LYRICS");
      ASSERT_TRUE(f.save());
      EXPECT_EQ(ZembraTest::readFile(s.path()).size(), grown);
      EXPECT_EQ(mutagenView(s.path()).find("LYRICS="), std::string::npos);
      WriteOptions noPadding;
      // Zero asks for no padding at all, in contrast to the save above, which kept the room.
      noPadding.padding = 0;
      f.tag()->setArtist("Artist");
      ASSERT_TRUE(f.save(noPadding));
    }
    EXPECT_TRUE(wellFormedStreams(ZembraTest::readFile(s.path())));
    EXPECT_EQ(audioMd5(s.path()), md5);
    EXPECT_EQ(opusinfoVerdict(s.path()), verdict);
    // The limit of 102400 bytes is half the size of the removed value, so the file can only pass
    // if the room was given back.
    EXPECT_LT(ZembraTest::readFile(s.path()).size(), 100u * 1024);
    const std::string view = mutagenView(s.path());
    EXPECT_EQ(view.find("LYRICS="), std::string::npos);
    EXPECT_NE(view.find("ARTIST=Artist\n"), std::string::npos);
    Ogg::Opus::File f(s.name());
    EXPECT_EQ(f.tag()->trailingSize(), 0u);
  }
}

// In a chained file the first link is the stream: its length and its own bytes, and a save
// leaves the second link as it was.
TEST(OpusFile, ChainedLinksAfterTheFirstAreLeftAlone) {
  const ByteVector first =
      ZembraTest::readFile(ZembraTest::dataPath("opus-mono-16000-ffmpeg.opus"));
  const ByteVector second =
      ZembraTest::readFile(ZembraTest::dataPath("opus-stereo-44100-opusenc-mutagen.opus"));
  ScratchFile s = ScratchFile::withBytes(first + second, ".opus");
  int bitrate = 0;
  {
    Ogg::Opus::File alone(ZembraTest::dataPath("opus-mono-16000-ffmpeg.opus").c_str());
    // The first link on its own gives the expected bitrate. If bytes of the second link were
    // counted, the value from the chained file would differ.
    bitrate = alone.audioProperties()->bitrate();
  }
  {
    Ogg::Opus::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "Ffmpeg Title");
    // Both fixtures last 48000 samples, so the duration alone would not show which link was read.
    // The single channel, against two in the second link, and the title do.
    EXPECT_EQ(f.audioProperties()->channels(), 1);
    EXPECT_EQ(f.audioProperties()->sampleCount(), 48000);
    EXPECT_EQ(f.audioProperties()->bitrate(), bitrate);
    // The longer title makes the first link grow, so the second has to move as a block without any
    // of its bytes changing.
    f.tag()->setTitle(String(std::string(5000, 't')));
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_TRUE(after.endsWith(second));
  Ogg::Opus::File f(s.name());
  EXPECT_EQ(f.tag()->title(), String(std::string(5000, 't')));
  EXPECT_EQ(f.audioProperties()->sampleCount(), 48000);
}
