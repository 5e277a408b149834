// MonkeysAudio::Properties from hand-built headers of both layouts; MonkeysAudio::File reading,
// saving and stripping its end tags without touching the audio.
#include <gtest/gtest.h>

#include "apetag.h"
#include "id3v1tag.h"
#include "monkeysaudiofile.h"
#include "monkeysaudioproperties.h"
#include "testsupport.h"

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

// Little-endian, as both header layouts store their numbers. The cast to short keeps the bit
// pattern, so values above 32767 still give the right bytes: 40000 is 0x9C40 and comes out as 40
// 9C.
ByteVector le16(unsigned int v) {
  return ByteVector::fromShort(static_cast<short>(v), false);
}
// The four-byte counterpart of le16: a rate of 44100, or 0xAC44, becomes 44 AC 00 00.
ByteVector le32(unsigned int v) {
  return ByteVector::fromUInt(v, false);
}

// Version 3.98 and later: the descriptor (of `descriptorBytes`, 52 as written today) and the
// header, then arbitrary bytes for the frames.
ByteVector newLayout(unsigned int version, unsigned int channels, unsigned int rate,
                     unsigned int bits, unsigned int frames, unsigned int finalBlocks,
                     unsigned int descriptorBytes = 52, unsigned int blocksPerFrame = 294912) {
  // The descriptor takes 4 + 2 + 2 + 4 + 4 + 20 + 16 = 52 bytes before any filler. Its own size
  // sits at offset 8, where the cases with a bad descriptor size overwrite it.
  ByteVector v("MAC ");
  v.append(le16(version));
  v.append(le16(0));
  v.append(le32(descriptorBytes));
  // The size of the header that follows the descriptor: 2 + 2 + 4 + 4 + 4 + 2 + 2 + 4 = 24 bytes.
  // It has to change if a field is added below.
  v.append(le32(24));
  v.append(ByteVector(20, '\0'));
  v.append(ByteVector(16, 'm'));
  // Filler for a longer descriptor, which a reader must skip by the stored size. descriptorBytes
  // must be at least 52, as the unsigned subtraction would wrap to a huge count below that.
  v.append(ByteVector(descriptorBytes - 52, 'x'));
  v.append(le16(2000));
  v.append(le16(0));
  v.append(le32(blocksPerFrame));
  v.append(le32(finalBlocks));
  v.append(le32(frames));
  v.append(le16(bits));
  v.append(le16(channels));
  v.append(le32(rate));
  v.append(ByteVector(100, 'f'));
  return v;
}

// Before 3.98: one header; the blocks per frame follow from the version and level.
ByteVector oldLayout(unsigned int version, unsigned int compression, unsigned int flags,
                     unsigned int channels, unsigned int rate, unsigned int frames,
                     unsigned int finalBlocks) {
  // The fields add up to 32 bytes, with the frame counts in the last 8. No blocks-per-frame value
  // or bit depth is stored: the expected results take the first from version and compression
  // level, and the second from the flags.
  ByteVector v("MAC ");
  v.append(le16(version));
  v.append(le16(compression));
  v.append(le16(flags));
  v.append(le16(channels));
  v.append(le32(rate));
  v.append(le32(0));
  v.append(le32(0));
  v.append(le32(frames));
  v.append(le32(finalBlocks));
  v.append(ByteVector(100, 'f'));
  return v;
}

// What a header is expected to yield. The cases fill it by position, so the order of the members
// is part of every table row.
struct Read {
  bool valid;
  int sampleRate, channels, bits;
  unsigned long long samples;
  int version;
};

// Writes the bytes to a scratch file and copies the values out, because the properties belong to a
// file object that ends with this function. A file that is invalid or has no properties gives
// zeros throughout, version included. f is declared after s, so it is destroyed first.
Read readBytes(const ByteVector &bytes) {
  ScratchFile s = ScratchFile::withBytes(bytes, ".ape");
  MonkeysAudio::File f(s.name());
  const MonkeysAudio::Properties *p = f.audioProperties();
  if (!f.isValid() || !p) return {f.isValid(), 0, 0, 0, 0, 0};
  return {true,
          p->sampleRate(),
          p->channels(),
          p->bitsPerSample(),
          static_cast<unsigned long long>(p->samples()),
          p->version()};
}

} // namespace

TEST(MonkeysAudioProperties, Headers) {
  // The size field 0A announces ten bytes of body, which the next line appends, so the audio
  // header starts at offset 20. The explicit length keeps the zero bytes inside the literal.
  ByteVector id3("ID3\x04\x00\x00\x00\x00\x00\x0A", 10);
  id3.append(ByteVector(10, '\0'));
  struct Case {
    const char *what;
    ByteVector bytes;
    Read expected;
  };
  // Samples are the full frames before the last plus the final blocks: 3 frames with 100 final
  // blocks give 2 * 294912 + 100 = 589924. For old headers a frame is 294912 blocks in the 3950
  // and 3970 rows, 73728 at 3900 or at 3800 with level 4000, and 9216 at 3800 with level 3000.
  // Flag 0x01 means 8 bits, 0x08 means 24, neither means 16. Impossible counts or rates leave the
  // file valid with its version but zero the rest, while broken structure makes it invalid.
  const Case cases[] = {
      {"3.99", newLayout(3990, 2, 44100, 16, 3, 100), {true, 44100, 2, 16, 2 * 294912 + 100, 3990}},
      {"3.99, blocks per frame as stored",
       newLayout(3990, 1, 8000, 24, 2, 5, 52, 1000),
       {true, 8000, 1, 24, 1005, 3990}},
      {"a longer descriptor is skipped",
       newLayout(3990, 6, 96000, 16, 1, 7, 64),
       {true, 96000, 6, 16, 7, 3990}},
      {"after an ID3v2 tag",
       id3 + newLayout(3980, 2, 48000, 16, 1, 9),
       {true, 48000, 2, 16, 9, 3980}},
      {"3.97, 16 bits",
       oldLayout(3970, 2000, 0, 2, 44100, 2, 10),
       {true, 44100, 2, 16, 294912 + 10, 3970}},
      {"3.95, 8 bits",
       oldLayout(3950, 1000, 0x01, 1, 22050, 2, 10),
       {true, 22050, 1, 8, 294912 + 10, 3950}},
      {"3.90, 24 bits",
       oldLayout(3900, 2000, 0x08, 2, 44100, 2, 10),
       {true, 44100, 2, 24, 73728 + 10, 3900}},
      {"3.80, extra high",
       oldLayout(3800, 4000, 0, 2, 44100, 2, 10),
       {true, 44100, 2, 16, 73728 + 10, 3800}},
      {"3.80, high",
       oldLayout(3800, 3000, 0, 2, 44100, 2, 10),
       {true, 44100, 2, 16, 9216 + 10, 3800}},
      {"no frames", newLayout(3990, 2, 44100, 16, 0, 0), {true, 0, 0, 0, 0, 3990}},
      {"no channels", newLayout(3990, 0, 44100, 16, 1, 10), {true, 0, 0, 0, 0, 3990}},
      {"33 channels", oldLayout(3970, 2000, 0, 33, 44100, 1, 10), {true, 0, 0, 0, 0, 3970}},
      {"no sample rate", newLayout(3990, 2, 0, 16, 1, 10), {true, 0, 0, 0, 0, 3990}},
      {"a descriptor size of 4 GiB",
       [] {
         // Swaps the four size bytes at offset 8 in a finished header. Passing this size to
         // newLayout would make it append nearly 4 GiB of filler.
         ByteVector v = newLayout(3990, 2, 44100, 16, 1, 10);
         return v.mid(0, 8) + le32(0xFFFFFFFFu) + v.mid(12);
       }(),
       {false, 0, 0, 0, 0, 0}},
      {"a descriptor shorter than its fields",
       [] {
         // Patched in for a like reason: newLayout cannot build a descriptor below 52 bytes, as
         // its filler count would wrap.
         ByteVector v = newLayout(3990, 2, 44100, 16, 1, 10);
         return v.mid(0, 8) + le32(20) + v.mid(12);
       }(),
       {false, 0, 0, 0, 0, 0}},
      {"a header cut short",
       newLayout(3990, 2, 44100, 16, 1, 10).mid(0, 60),
       {false, 0, 0, 0, 0, 0}},
      {"an old header cut short",
       oldLayout(3970, 2000, 0, 2, 44100, 1, 10).mid(0, 20),
       {false, 0, 0, 0, 0, 0}},
      {"zeros", ByteVector(200, '\0'), {false, 0, 0, 0, 0, 0}},
      {"an ID3v2 tag larger than the file",
       ByteVector("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10) + newLayout(3990, 2, 44100, 16, 1, 10),
       {false, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Read r = readBytes(c.bytes);
    EXPECT_EQ(r.valid, c.expected.valid);
    EXPECT_EQ(r.sampleRate, c.expected.sampleRate);
    EXPECT_EQ(r.channels, c.expected.channels);
    EXPECT_EQ(r.bits, c.expected.bits);
    EXPECT_EQ(r.samples, c.expected.samples);
    EXPECT_EQ(r.version, c.expected.version);
  }
}

// The sample counts fit the same sum as above: 294912 + 1000 = 295912, and 2 * 294912 + 500 =
// 590324. Lengths are whole seconds rounded down: 295912 / 44100 is about 6.7 and gives 6, and
// 590324 / 22050 is about 26.8 and gives 26.
TEST(MonkeysAudioFile, ReadsFixtures) {
  struct Case {
    const char *fixture;
    int sampleRate, channels, bits;
    unsigned long long samples;
    int length, bitrate, version;
    const char *title;
  };
  // The fixtures' frames are a few hundred bytes for seconds of audio: bitrates of 1 and 0.
  const Case cases[] = {
      {"monkeysaudio-3990-stereo-44100-tagged.ape", 44100, 2, 16, 295912, 6, 1, 3990,
       "Sample Title"},
      {"monkeysaudio-3970-mono-22050-8bit-tagged.ape", 22050, 1, 8, 590324, 26, 0, 3970,
       "Old Header"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    MonkeysAudio::File f(ZembraTest::dataPath(c.fixture).c_str());
    // ASSERT instead of EXPECT here and for p, since the lines below dereference what the file
    // returns.
    ASSERT_TRUE(f.isValid());
    const MonkeysAudio::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sampleRate(), c.sampleRate);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->bitsPerSample(), c.bits);
    EXPECT_EQ(static_cast<unsigned long long>(p->samples()), c.samples);
    EXPECT_EQ(p->length(), c.length);
    EXPECT_EQ(p->bitrate(), c.bitrate);
    EXPECT_EQ(p->version(), c.version);
    EXPECT_EQ(p->codec(), "Monkey's Audio");
    EXPECT_TRUE(p->isLossless());
    // Compares pointers: for these files the general tag is the APE tag itself, not a copy or a
    // wrapper.
    EXPECT_EQ(f.tag(), f.apeTag());
    EXPECT_EQ(f.tag()->title(), c.title);
  }
  MonkeysAudio::File f(ZembraTest::dataPath("monkeysaudio-3990-stereo-44100-tagged.ape").c_str());
  EXPECT_EQ(f.tag()->artist(), "Sample Artist");
  EXPECT_EQ(f.tag()->album(), "Sample Album");
  EXPECT_EQ(f.tag()->comment(), "Sample Comment");
  EXPECT_EQ(f.tag()->genre(), "Rock");
  EXPECT_EQ(f.tag()->year(), 2010u);
  EXPECT_EQ(f.tag()->track(), 5u);
}

// Saves twice on one object, reads the result back through a new one, then strips the tags. After
// each stage the bytes before the tags are compared with the fixture's, so a tag written at a
// wrong offset shows up as changed audio.
TEST(MonkeysAudioFile, SavesOnlyTheTags) {
  const char *fixture = "monkeysaudio-3990-stereo-44100-tagged.ape";
  const ByteVector original = ZembraTest::readFile(ZembraTest::dataPath(fixture));
  // The fixture without the tags at its end: the part that no save may alter.
  const ByteVector stream = original.mid(0, original.size() - ZembraTest::endTagsSize(original));
  ScratchFile s = ScratchFile::copyOf(fixture);
  {
    MonkeysAudio::File f(s.name());
    // Asks for an ID3v1 tag to be created if there is none, so that both kinds are written and the
    // checks on the last 128 bytes have something to find.
    f.id3v1Tag(true);
    Tag *t = f.tag();
    t->setTitle(String("Titel \xc3\xa4", String::UTF8));
    t->setArtist("Artist");
    t->setAlbum("Album");
    t->setComment("Comment");
    t->setGenre("Electronic");
    t->setYear(1984);
    t->setTrack(11);
    ASSERT_TRUE(f.save());
    // The second save has to replace the tag that the first one wrote, although its size has
    // changed, so the object must keep track of where its tags now lie. At 26 characters the album
    // still fits the 30-byte ID3v1 field, which lets the test compare it uncut.
    t->setAlbum("Second Album, a longer one");
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_EQ(bytes.mid(0, stream.size()), stream);
  // An ID3v1 tag is the last 128 bytes of a file and starts with "TAG", so it must come after the
  // APE tag.
  EXPECT_EQ(bytes.mid(bytes.size() - 128, 3), "TAG");
  MonkeysAudio::File g(s.name());
  ASSERT_TRUE(g.isValid());
  ASSERT_NE(g.id3v1Tag(), nullptr);
  EXPECT_EQ(g.id3v1Tag()->album(), "Second Album, a longer one");
  EXPECT_EQ(g.apeTag()->title(), String("Titel \xc3\xa4", String::UTF8));
  EXPECT_EQ(g.tag()->year(), 1984u);
  EXPECT_EQ(g.tag()->track(), 11u);
  EXPECT_EQ(g.audioProperties()->samples(), 295912u);

  // Stripping both leaves an empty APE tag after the unchanged stream.
  {
    MonkeysAudio::File f(s.name());
    f.removeTags(MonkeysAudio::File::ID3v1Tags | MonkeysAudio::File::APETags);
    ASSERT_TRUE(f.save());
  }
  const ByteVector stripped = ZembraTest::readFile(s.path());
  // The 64 bytes are the 32-byte header and the 32-byte footer of an APE tag without items.
  EXPECT_EQ(stripped.size(), stream.size() + 64);
  EXPECT_EQ(stripped.mid(0, stream.size()), stream);
}

// Covers an empty file, one of zeros and one that has the right first four bytes but nothing after
// them. The tag object exists even so, and a title is set on it so that the save has something to
// write and must refuse because the file is invalid.
TEST(MonkeysAudioFile, NotMonkeysAudioIsInvalidAndNotWritten) {
  const ByteVector cases[] = {ByteVector(), ByteVector(300, '\0'), ByteVector("MAC ")};
  for (const ByteVector &bytes : cases) {
    ScratchFile s = ScratchFile::withBytes(bytes, ".ape");
    {
      MonkeysAudio::File f(s.name());
      EXPECT_FALSE(f.isValid());
      EXPECT_EQ(f.audioProperties(), nullptr);
      ASSERT_NE(f.tag(), nullptr);
      f.tag()->setTitle("x");
      EXPECT_FALSE(f.save());
    }
    // Read after the inner block has closed the file, so a write made on closing would be noticed
    // too.
    EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
  }
}
