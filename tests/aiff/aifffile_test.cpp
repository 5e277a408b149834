// RIFF::AIFF::File: AIFF and AIFF-C files of ffmpeg and sox read back, the 80-bit sample rate,
// the ID3v2 chunk over the text chunks, saves checked chunk by chunk, and sizes that lie.
#include <gtest/gtest.h>

#include "aifffile.h"
#include "aiffproperties.h"
#include "aifftexttag.h"
#include "chunkwalk.h"
#include "id3v2tag.h"
#include "testsupport.h"

#include <functional>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::TestChunks;
using ZembraTest::walkChunks;

namespace {

// Text beyond ASCII has to name its encoding; the plain literals compared elsewhere in these tests
// are ASCII only.
String utf8(const char *s) {
  return String(s, String::UTF8);
}

// Reads the file from disk at each call, so the result is a snapshot: take one before a save and
// another after it to compare them.
TestChunks chunksOf(const ScratchFile &f) {
  return walkChunks(ZembraTest::readFile(f.path()), true);
}

// The offset is that of the size field, not of the chunk, and lies four bytes past the chunk's id:
// COMM at 46 has its size at 50. The last argument asks for the most significant byte first, as
// AIFF stores numbers.
void putBE(ByteVector &v, unsigned int at, unsigned int value) {
  ZembraTest::putSize(v, at, value, true);
}

// The expected numbers hang together: 400 frames at 8000 Hz last 50 ms, and 8000 x 1 x 16 bits
// give 128 kbit/s. For mu-law, 8 bits a frame give 64.
struct PropertiesCase {
  const char *fixture;
  bool aifc;
  const char *compression;
  int sampleRate, channels, bits;
  long long frames;
  const char *codec;
  bool lossless;
  int bitrate, milliseconds;
};

// The values ffprobe reports for the same files.
const PropertiesCase propertiesCases[] = {
    {"aiff-comt-sox.aiff", false, "NONE", 8000, 1, 16, 400, "PCM", true, 128, 50},
    {"aiff-pcm16-id3-name-ffmpeg.aiff", false, "NONE", 8000, 1, 16, 400, "PCM", true, 128, 50},
    {"aifc-sowt-ffmpeg.aifc", true, "sowt", 8000, 1, 16, 400, "PCM", true, 128, 50},
    // A compressed type: the bitrate comes from the size of the sound data.
    {"aifc-ulaw-ffmpeg.aifc", true, "ulaw", 8000, 1, 8, 400, "mu-law", false, 64, 50},
};

} // namespace

TEST(AIFFFile, PropertiesOfEncoderFiles) {
  for (const PropertiesCase &c : propertiesCases) {
    SCOPED_TRACE(c.fixture);
    RIFF::AIFF::File f(ZembraTest::dataPath(c.fixture).c_str());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.isAIFC(), c.aifc);
    const RIFF::AIFF::Properties *p = f.audioProperties();
    // An ASSERT leaves the whole test function, so a null here is not dereferenced below, and the
    // remaining rows are not run either.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->compressionType(), c.compression);
    EXPECT_EQ(p->sampleRate(), c.sampleRate);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->bitsPerSample(), c.bits);
    EXPECT_EQ(p->sampleFrames(), c.frames);
    EXPECT_EQ(p->codecName(), c.codec);
    EXPECT_EQ(p->codec(), c.codec);
    EXPECT_EQ(p->isLossless(), c.lossless);
    EXPECT_EQ(p->bitrate(), c.bitrate);
    EXPECT_EQ(p->lengthInMilliseconds(), c.milliseconds);
  }
}

// An extended number holds a sign bit, a 15-bit exponent biased by 16383 and a 64-bit mantissa
// with its leading 1 stored. For 44100 the exponent 0x400E is 16398, which leaves 15, and the
// mantissa's top 16 bits, 0xAC44, are then the value itself.
TEST(AIFFFile, ExtendedSampleRates) {
  struct {
    const char *bytes;
    double value;
  } cases[] = {
      {"\x40\x0E\xAC\x44\x00\x00\x00\x00\x00\x00", 44100},
      {"\x40\x0B\xFA\x00\x00\x00\x00\x00\x00\x00", 8000},
      {"\x40\x0F\xBB\x80\x00\x00\x00\x00\x00\x00", 96000},
      {"\x3F\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 1},
      {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 0},
      {"\x7F\xFF\x80\x00\x00\x00\x00\x00\x00\x00", 0}, // infinity
      {"\x7F\xFF\xC0\x00\x00\x00\x00\x00\x00\x00", 0}, // not a number
      {"\x7F\xFE\x80\x00\x00\x00\x00\x00\x00\x00", 0}, // past a double's range
  };
  // The length is passed because the bytes contain zeros, where a C string would end. The results
  // are whole numbers a double holds exactly, so plain equality will do.
  for (const auto &c : cases)
    EXPECT_EQ(RIFF::AIFF::Properties::readExtended(ByteVector(c.bytes, 10)), c.value);
  // Fewer than ten bytes give 0 instead of a read past the end.
  EXPECT_EQ(RIFF::AIFF::Properties::readExtended(ByteVector("\x40\x0E", 2)), 0);

  // A rate no file can have leaves every value 0 rather than overflowing.
  ByteVector comm = ByteVector("\x00\x02\x00\x00\x00\x01\x7f\xff", 8);
  // The exponent leaves 30, so the rate is 0xFFFFFFFF / 2 = 2147483647.5, just past the largest
  // int.
  comm.append(ByteVector("\x40\x1D\xFF\xFF\xFF\xFF\x00\x00\x00\x00", 10));
  RIFF::AIFF::Properties huge(comm, 1000000, false);
  EXPECT_EQ(huge.sampleRate(), 0);
  EXPECT_EQ(huge.bitrate(), 0);
  comm = ByteVector("\x7f\xff\x00\x00\x00\x01\x7f\xff", 8);
  // One bit less in the mantissa gives 2147483647, which still fits an int. With 32767 channels of
  // 32767 bits the bitrate does not, and it is held at the largest int.
  comm.append(ByteVector("\x40\x1D\xFF\xFF\xFF\xFE\x00\x00\x00\x00", 10));
  RIFF::AIFF::Properties wide(comm, 1000000, false);
  EXPECT_GT(wide.sampleRate(), 0);
  EXPECT_EQ(wide.bitrate(), 0x7fffffff);
}

TEST(AIFFFile, ReadsTheID3v2ChunkOfMutagenOverTheTextChunks) {
  RIFF::AIFF::File f(ZembraTest::dataPath("aiff-id3-mutagen.aiff").c_str());
  ASSERT_TRUE(f.isValid());
  EXPECT_TRUE(f.hasID3v2Tag());
  Tag *t = f.tag();
  EXPECT_EQ(t->title(), utf8("Titlé"));
  EXPECT_EQ(t->artist(), "Artist");
  EXPECT_EQ(t->album(), "Album");
  EXPECT_EQ(t->comment(), "Comment");
  EXPECT_EQ(t->genre(), "Rock");
  EXPECT_EQ(t->year(), 1999u);
  EXPECT_EQ(t->track(), 5u);

  // ffmpeg's NAME chunk is read where no ID3v2 chunk is left.
  ByteVector bytes = ZembraTest::readFile(ZembraTest::dataPath("aiff-pcm16-id3-name-ffmpeg.aiff"));
  // The cut drops the ID3v2 chunk from the end and keeps the NAME chunk ahead of it.
  bytes = bytes.mid(0, 864);
  // The FORM size leaves out its own 8-byte header, so 864 bytes need 856 here; the old size would
  // reach past the new end.
  putBE(bytes, 4, bytes.size() - 8);
  ScratchFile s = ScratchFile::withBytes(bytes, ".aiff");
  RIFF::AIFF::File g(s.name());
  ASSERT_TRUE(g.isValid());
  EXPECT_FALSE(g.hasID3v2Tag());
  EXPECT_EQ(g.tag()->title(), "T");
  EXPECT_EQ(g.textTag()->title(), "T");
  // The uncut fixture has the artist "Art" in its ID3v2 chunk, so an empty artist shows that
  // nothing of that chunk is still read.
  EXPECT_TRUE(g.tag()->artist().isEmpty());
}

TEST(AIFFFile, SavingAllFieldsChangesOnlyTheTagChunks) {
  for (const char *fixture :
       {"aiff-pcm16-id3-name-ffmpeg.aiff", "aifc-ulaw-ffmpeg.aifc", "aiff-id3-mutagen.aiff"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    const TestChunks before = chunksOf(s);
    ASSERT_TRUE(before.ok);
    {
      // The inner scope destroys the file object before the result is read back from disk by
      // chunksOf() and a second object.
      RIFF::AIFF::File f(s.name());
      Tag *t = f.tag();
      t->setTitle(utf8("Tïtle ✓"));
      t->setArtist("Artist");
      t->setAlbum("Album");
      t->setComment("Comment");
      t->setGenre("Jazz");
      t->setYear(2021);
      t->setTrack(4);
      ASSERT_TRUE(f.save());
      const ByteVector once = ZembraTest::readFile(s.path());
      ASSERT_TRUE(f.save());
      // A second save with nothing changed must leave the same bytes, so no chunk grows or is
      // added again.
      EXPECT_EQ(ZembraTest::readFile(s.path()), once);
    }
    const TestChunks after = chunksOf(s);
    ASSERT_TRUE(after.ok);
    ASSERT_EQ(after.count("ID3 "), 1);
    for (const ZembraTest::TestChunk &c : before.chunks) {
      if (c.id == "ID3 " || c.id == "NAME") continue;
      ASSERT_NE(after.find(c.id), nullptr) << c.id;
      // Bodies are compared and offsets are not, because a chunk may move when a tag chunk ahead
      // of it changes size.
      EXPECT_EQ(after.find(c.id)->body, c.body) << c.id;
    }
    RIFF::AIFF::File g(s.name());
    ASSERT_TRUE(g.isValid());
    // Asks for the ID3v2 tag itself; through tag() a value could also come from a text chunk and
    // hide a failed write.
    const Tag *t = g.ID3v2Tag();
    EXPECT_EQ(t->title(), utf8("Tïtle ✓"));
    EXPECT_EQ(t->artist(), "Artist");
    EXPECT_EQ(t->album(), "Album");
    EXPECT_EQ(t->comment(), "Comment");
    EXPECT_EQ(t->genre(), "Jazz");
    EXPECT_EQ(t->year(), 2021u);
    EXPECT_EQ(t->track(), 4u);
    // A NAME chunk the file had follows the title; none is added.
    EXPECT_EQ(after.count("NAME"), before.count("NAME"));
    if (before.count("NAME")) {
      EXPECT_EQ(g.textTag()->title(), utf8("Tïtle ✓"));
    }
  }
}

// The title is held in two places, the ID3v2 chunk and NAME. If NAME stayed, the generic tag would
// fall back to it and the cleared title would return.
TEST(AIFFFile, ClearingTheTitleClearsTheNameChunk) {
  ScratchFile s = ScratchFile::copyOf("aiff-pcm16-id3-name-ffmpeg.aiff");
  {
    RIFF::AIFF::File f(s.name());
    f.tag()->setTitle(String());
    ASSERT_TRUE(f.save());
  }
  const TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.count("NAME"), 0);
  RIFF::AIFF::File g(s.name());
  EXPECT_TRUE(g.tag()->title().isEmpty());
  EXPECT_EQ(g.tag()->artist(), "Art");
}

namespace {

// Byte edits of the sox file (COMT at 12 of size 26, COMM at 46, SSND at 72 of size 808, 888
// bytes in all).
struct LyingCase {
  // A file may be valid yet incomplete: its tag can be read, but a save is refused and the bytes
  // stay as they were. An invalid file has no tag at all.
  const char *what;
  std::function<void(ByteVector &)> edit;
  bool valid;
  // Not looked at where valid is false.
  bool complete;
};

// With COMT at size 25 the chunk ends at 12 + 8 + 25 = 45, and the pad byte after an odd size
// leads to 46, where COMM starts as before. A huge COMT size instead hides COMM, without which the
// file is not valid. SSND cut by 9 bytes has 799 of its 808 left.
const LyingCase lyingCases[] = {
    {"FORM size 0", [](ByteVector &v) { putBE(v, 4, 0); }, true, true},
    {"SSND of unknown size", [](ByteVector &v) { putBE(v, 76, 0xffffffff); }, true, true},
    {"SSND cut short", [](ByteVector &v) { v.resize(v.size() - 9); }, true, false},
    {"COMT past the end", [](ByteVector &v) { putBE(v, 16, 0xfffffff0); }, false, false},
    {"COMM too short", [](ByteVector &v) { putBE(v, 50, 4); }, false, false},
    {"COMT of odd size, the walk one byte on", [](ByteVector &v) { putBE(v, 16, 25); }, true, true},
    {"no AIFF form", [](ByteVector &v) { v[8] = 'X'; }, false, false},
    {"not FORM", [](ByteVector &v) { v[0] = 'X'; }, false, false},
};

} // namespace

TEST(AIFFFile, ChunkSizesThatLie) {
  const ByteVector fixture = ZembraTest::readFile(ZembraTest::dataPath("aiff-comt-sox.aiff"));
  for (const LyingCase &c : lyingCases) {
    SCOPED_TRACE(c.what);
    // Each case edits its own copy, so no edit carries over into the next.
    ByteVector bytes = fixture;
    c.edit(bytes);
    ScratchFile s = ScratchFile::withBytes(bytes, ".aiff");
    ByteVector sound;
    {
      RIFF::AIFF::File f(s.name());
      ASSERT_EQ(f.isValid(), c.valid);
      if (!c.valid) {
        EXPECT_EQ(f.tag(), nullptr);
        EXPECT_FALSE(f.save());
        EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
        continue;
      }
      EXPECT_EQ(f.isComplete(), c.complete);
      // Taken before the save, to be compared with the sound data of the saved file.
      if (const RIFF::Chunk *ssnd = f.chunk("SSND")) sound = f.chunkData(*ssnd);
      f.tag()->setTitle("Saved");
      EXPECT_EQ(f.save(), c.complete);
    }
    const ByteVector after = ZembraTest::readFile(s.path());
    if (!c.complete) {
      EXPECT_EQ(after, bytes);
      continue;
    }
    // Saving also mends the sizes: a FORM size of 0 or an unknown SSND size is replaced by one the
    // strict walk accepts.
    EXPECT_TRUE(walkChunks(after, true).ok);
    RIFF::AIFF::File g(s.name());
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(g.tag()->title(), "Saved");
    EXPECT_EQ(g.chunkData(*g.chunk("SSND")), sound);
    EXPECT_EQ(g.audioProperties()->sampleFrames(), 400);
  }
}

// A name that fits the old chunk is written in place and filled up with zeros, so the sound data
// behind it need not move.
TEST(AIFFFile, AShorterNameKeepsItsChunkSize) {
  ScratchFile s = ScratchFile::copyOf("aiff-pcm16-id3-name-ffmpeg.aiff");
  {
    RIFF::AIFF::File f(s.name());
    f.tag()->setTitle("Longer");
    ASSERT_TRUE(f.save());
  }
  const TestChunks before = chunksOf(s);
  ASSERT_EQ(before.find("NAME")->body, ByteVector("Longer\0", 7));
  {
    RIFF::AIFF::File f(s.name());
    f.tag()->setTitle("U");
    ASSERT_TRUE(f.save());
  }
  const TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  // "U" and six zeros fill the 7 bytes that "Longer" and its ending zero took.
  EXPECT_EQ(after.find("NAME")->body, ByteVector("U\0\0\0\0\0\0", 7));
  EXPECT_EQ(after.find("SSND")->offset, before.find("SSND")->offset);
  RIFF::AIFF::File g(s.name());
  // The filling zeros must not show up in the text read back.
  EXPECT_EQ(g.textTag()->title(), "U");
  EXPECT_EQ(g.tag()->title(), "U");
}
