// WavPack::Properties from wavpack-made files and hand-built blocks; WavPack::File reading,
// saving and stripping its end tags without touching the audio.
#include <gtest/gtest.h>

#include "apetag.h"
#include "id3v1tag.h"
#include "testsupport.h"
#include "wavpackfile.h"
#include "wavpackproperties.h"

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

// A block: the 32-byte header, then the sub-blocks.
ByteVector block(unsigned int totalLow, unsigned int blockIndex, unsigned int blockSamples,
                 unsigned int flags, const ByteVector &subBlocks = ByteVector(),
                 unsigned char totalHigh = 0, unsigned int version = 0x410) {
  // The header is 32 bytes: a 4-byte id, a 4-byte size, a 2-byte version, two single bytes, then
  // five 32-bit fields, all numbers with the low byte first. Nothing is checked here, so a case
  // can pass a bad version or an odd total and see how the reader takes it.
  ByteVector v("wvpk");
  // The size leaves out the id and the size field itself, so a bare header gives 32 - 8 = 24. With
  // the six-byte rate sub-block used below it is 30.
  v.append(ByteVector::fromUInt(24 + subBlocks.size(), false));
  v.append(ByteVector::fromShort(static_cast<short>(version), false));
  v.append(char(0));
  // This byte extends the 32-bit total that follows to 40 bits. It stays 0 unless a case passes
  // it.
  v.append(static_cast<char>(totalHigh));
  v.append(ByteVector::fromUInt(totalLow, false));
  v.append(ByteVector::fromUInt(blockIndex, false));
  v.append(ByteVector::fromUInt(blockSamples, false));
  v.append(ByteVector::fromUInt(flags, false));
  // The checksum is zero in every block built here. Such blocks are still expected to give
  // properties, so a reader that turned them down for it would fail these tests.
  v.append(ByteVector::fromUInt(0, false));
  v.append(subBlocks);
  return v;
}

// 16-bit stereo at 44100 Hz, one block per frame.
const unsigned int stereo16 = 0x1u | (9u << 23) | (3u << 11);

// A sub-block of an even number of bytes.
ByteVector subBlock(unsigned char id, const ByteVector &data) {
  // The length counts 16-bit words: four bytes of data give 2. An odd size would round down in the
  // division and leave its last byte outside the sub-block, and the single length byte holds at
  // most 255 words, so data must be even and no longer than 510 bytes.
  ByteVector v;
  v.append(static_cast<char>(id));
  v.append(static_cast<char>(data.size() / 2));
  v.append(data);
  return v;
}

// A plain copy of the values, because the properties are reached through the WavPack::File, which
// is gone when readBytes returns.
struct Read {
  bool valid;
  int sampleRate, channels, bits;
  unsigned long long samples;
  bool lossless;
};

// Goes through a real file on disk, since WavPack::File is opened by name. The scratch file is
// declared before the File and so outlives it.
Read readBytes(const ByteVector &bytes) {
  ScratchFile s = ScratchFile::withBytes(bytes, ".wv");
  WavPack::File f(s.name());
  const WavPack::Properties *p = f.audioProperties();
  // Zeros stand for an absent properties object as well as for empty properties. A case that
  // expects a valid file with all zeros therefore does not tell the two apart.
  if (!f.isValid() || !p) return {f.isValid(), 0, 0, 0, 0, false};
  return {true,
          p->sampleRate(),
          p->channels(),
          p->bitsPerSample(),
          static_cast<unsigned long long>(p->samples()),
          p->isLossless()};
}

// Decodes to raw samples and hashes those, so the result depends on the audio alone and not on the
// tags around it. An empty string means that no digest could be made, and the caller then skips
// the comparison.
std::string decodedMd5(const std::string &path) {
  std::string out;
  // Without wvunpack (scripts/deps installs it) only the bytes are compared.
  if (!ZembraTest::haveTool("wvunpack") ||
      ZembraTest::run("wvunpack -q -z -r " + shellQuote(path) + " -o - 2>/dev/null | md5sum",
                      &out) != 0)
    return "";
  // This is the whole line md5sum prints. It reads from standard input, so no file name is in it
  // and the lines for two different paths can be compared as they are.
  return out;
}

} // namespace

// Compares every property of each fixture with known values. An ASSERT that fails leaves the whole
// test, so the fixtures after it are not tried, while a failed EXPECT goes on to the next check.
TEST(WavPackProperties, EncoderFiles) {
  struct Case {
    const char *fixture;
    int sampleRate, channels, bits;
    unsigned long long samples;
    bool lossless;
    int bitrate;
  };
  // Bitrates: the stream's bytes over its exact duration, truncated.
  const Case cases[] = {
      {"wavpack-lossless-44100-stereo-tagged.wv", 44100, 2, 16, 11025, true, 483},
      {"wavpack-hybrid-44100-stereo-tagged.wv", 44100, 2, 16, 11025, false, 259},
      {"wavpack-mono-22050-notag.wv", 22050, 1, 16, 4410, true, 127},
      {"wavpack-24bit-48000-tagged.wv", 48000, 2, 24, 9600, true, 624},
      {"wavpack-six-channels-32000.wv", 32000, 6, 16, 3200, true, 823},
      {"wavpack-custom-rate-44000.wv", 44000, 2, 16, 4400, true, 395},
      {"wavpack-unknown-length-mono-8000.wv", 8000, 1, 16, 4000, true, 44},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    WavPack::File f(ZembraTest::dataPath(c.fixture).c_str());
    ASSERT_TRUE(f.isValid());
    const WavPack::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sampleRate(), c.sampleRate);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->bitsPerSample(), c.bits);
    EXPECT_EQ(static_cast<unsigned long long>(p->samples()), c.samples);
    EXPECT_EQ(p->isLossless(), c.lossless);
    // Whole seconds are truncated. Each fixture is shorter than a second, so 11025 / 44100 and the
    // others all give 0 here; the milliseconds below are what tells the lengths apart.
    EXPECT_EQ(p->length(), static_cast<int>(c.samples / c.sampleRate));
    EXPECT_EQ(p->bitrate(), c.bitrate);
    EXPECT_EQ(p->codec(), "WavPack");
    // Half the rate is added before dividing, which rounds to the nearest millisecond: (11025 *
    // 1000 + 22050) / 44100 gives 250. The product is taken in 64 bits.
    EXPECT_EQ(p->lengthInMilliseconds(),
              static_cast<int>((c.samples * 1000 + c.sampleRate / 2) / c.sampleRate));
    EXPECT_EQ(p->version(), 0x410);
  }
}

// Each case puts blocks together byte by byte for a situation the encoder's files do not cover,
// reads them back with readBytes and compares field by field. A file counts as valid by its "wvpk"
// start alone: the cases with a bad version, a bad size or a short header are valid but have no
// values.
TEST(WavPackProperties, HandBuiltBlocks) {
  // Some cases put these bytes after a block, outside its size, and others pass them as its
  // sub-blocks. Read as a sub-block, 'a' 'a' claims 0x61 words, or 194 bytes, out of the 64 there,
  // so the reader also has to stop at the end of the block.
  const ByteVector audio(64, 'a');
  // The rate is stored with its low byte first: 00 77 01 00 is 0x17700, or 96000.
  const ByteVector rate96000 = subBlock(0x27, ByteVector("\x00\x77\x01\x00", 4));
  const ByteVector oddRate = [] {
    // An odd-sized sub-block: three bytes and a pad byte.
    ByteVector v;
    // Bit 0x40 of the id says that the last byte is padding. The length is 2 words, so 3 of the 4
    // bytes count: 80 BB 00 is 0xBB80, or 48000.
    v.append(char(0x27 | 0x40));
    v.append(char(2));
    v.append(ByteVector("\x80\xBB\x00\x00", 4));
    return v;
  }();
  // A large-form audio sub-block of 3000 bytes, well past the first bytes read of a block.
  const ByteVector bitstream = ByteVector("\x8A\xDC\x05\x00", 4) + ByteVector(3000, 'b');
  struct Case {
    const char *what;
    ByteVector bytes;
    // What readBytes must return, in the order of Read: valid, sample rate, channels, bits,
    // samples, lossless.
    Read expected;
  };
  // Some expected values worked out: 24 bits shifted by 4 give 20. The long channel form stores
  // the count less one, 0x2B plus 0x100 from the low half of its third byte, so 299 + 1 = 300.
  // Each step of the upper total byte counts 0xFFFFFFFF, as that low value means unknown, hence
  // the - 1. With no total, the last block's index plus its samples gives it: 14 + 3 = 17.
  const Case cases[] = {
      {"plain stereo block",
       block(1000, 0, 1000, stereo16) + audio,
       {true, 44100, 2, 16, 1000, true}},
      {"mono, 8000 Hz, hybrid",
       block(10, 0, 10, 0x1u | 4u | 8u | (1u << 23)),
       {true, 8000, 1, 16, 10, false}},
      {"custom rate in a sub-block",
       block(5, 0, 5, 0x1u | (15u << 23), rate96000),
       {true, 96000, 2, 16, 5, true}},
      {"custom rate in an odd-sized sub-block",
       block(5, 0, 5, 0x1u | (15u << 23), oddRate),
       {true, 48000, 2, 16, 5, true}},
      {"custom rate without its sub-block",
       block(5, 0, 5, 0x1u | (15u << 23)),
       {true, 0, 2, 16, 5, true}},
      {"shifted 24-bit samples give 20 bits",
       block(5, 0, 5, 0x2u | (9u << 23) | (4u << 13)),
       {true, 44100, 2, 20, 5, true}},
      {"float samples", block(5, 0, 5, 0x3u | 0x80u | (9u << 23)), {true, 44100, 2, 32, 5, true}},
      {"channel info, short form",
       block(5, 0, 5, 0x1u | (9u << 23) | (1u << 11), subBlock(0x0D, ByteVector("\x04\x33", 2))),
       {true, 44100, 4, 16, 5, true}},
      {"channel info, long form of 300 channels",
       block(5, 0, 5, 0x1u | (9u << 23) | (1u << 11),
             subBlock(0x0D, ByteVector("\x2B\x2B\x11\x00\x00\x00", 6))),
       {true, 44100, 300, 16, 5, true}},
      {"rate and channels after a large audio sub-block",
       block(5, 0, 5, 0x1u | (15u << 23),
             bitstream + rate96000 + subBlock(0x0D, ByteVector("\x05\x33", 2))),
       {true, 96000, 5, 16, 5, true}},
      {"a 40-bit total",
       block(0x10, 0, 5, stereo16, ByteVector(), 1),
       {true, 44100, 2, 16, 0x100000010ull - 1, true}},
      {"an unknown total whatever the upper byte",
       block(0xFFFFFFFFu, 0, 7, stereo16, audio, 3),
       {true, 44100, 2, 16, 7, true}},
      {"unknown total over several blocks",
       block(0xFFFFFFFFu, 0, 7, stereo16, audio) + block(0xFFFFFFFFu, 7, 7, stereo16, audio) +
           block(0xFFFFFFFFu, 14, 3, stereo16, audio),
       {true, 44100, 2, 16, 17, true}},
      {"a leading block without audio",
       block(9, 0, 0, 0, audio) + block(9, 0, 9, stereo16),
       {true, 44100, 2, 16, 9, true}},
      {"one-bit audio: rate and length unknown",
       block(9, 0, 9, 0x80000000u | (9u << 23)),
       {true, 0, 2, 1, 0, true}},
      {"a block claiming more than the file holds",
       block(9, 0, 9, stereo16).mid(0, 4) + ByteVector::fromUInt(1000000, false) +
           block(9, 0, 9, stereo16).mid(8) + subBlock(0x27, ByteVector("\x01\x02\x03\x04", 4)),
       {true, 44100, 2, 16, 9, true}},
      {"a block size over 1 MiB is no block",
       ByteVector("wvpk") + ByteVector::fromUInt(2000000, false) + block(9, 0, 9, stereo16).mid(8),
       {true, 0, 0, 0, 0, false}},
      {"an unknown version",
       block(9, 0, 9, stereo16, ByteVector(), 0, 0x3FF),
       {true, 0, 0, 0, 0, false}},
      {"a sub-block running past the block",
       block(9, 0, 9, stereo16, ByteVector("\x27\xFF\x00\x00", 4)),
       {true, 44100, 2, 16, 9, true}},
      {"zeros", ByteVector(200, '\0'), {false, 0, 0, 0, 0, false}},
      {"a header cut short", block(9, 0, 9, stereo16).mid(0, 20), {true, 0, 0, 0, 0, false}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new scratch file is made for each case, so no bytes are left over from the one before.
    const Read r = readBytes(c.bytes);
    EXPECT_EQ(r.valid, c.expected.valid);
    EXPECT_EQ(r.sampleRate, c.expected.sampleRate);
    EXPECT_EQ(r.channels, c.expected.channels);
    EXPECT_EQ(r.bits, c.expected.bits);
    EXPECT_EQ(r.samples, c.expected.samples);
    EXPECT_EQ(r.lossless, c.expected.lossless);
  }
}

// Covers the three states of tag(): an APE tag alone, APE with ID3v1 behind it, and no tag at all.
TEST(WavPackFile, ReadsTags) {
  WavPack::File f(ZembraTest::dataPath("wavpack-lossless-44100-stereo-tagged.wv").c_str());
  // With only an APE tag in the file, tag() hands out that very object and no combined view.
  EXPECT_EQ(f.tag(), f.apeTag());
  EXPECT_EQ(f.tag()->title(), "Sample Title");
  EXPECT_EQ(f.tag()->artist(), "Sample Artist");
  EXPECT_EQ(f.tag()->album(), "Sample Album");
  EXPECT_EQ(f.tag()->comment(), "Sample Comment");
  EXPECT_EQ(f.tag()->genre(), "Jazz");
  EXPECT_EQ(f.tag()->year(), 2001u);
  EXPECT_EQ(f.tag()->track(), 3u);

  // APE first, then ID3v1 where the APE tag has nothing.
  WavPack::File h(ZembraTest::dataPath("wavpack-hybrid-44100-stereo-tagged.wv").c_str());
  // ASSERT rather than EXPECT, because the pointer is followed further down.
  ASSERT_NE(h.id3v1Tag(), nullptr);
  // The literal is cut into pieces because a hex escape takes in every hex digit after it: joined
  // up, "\xaf" and "c" would be read as one escape.
  EXPECT_EQ(h.tag()->title(), String("Hybrid \xc3\x9c"
                                     "n\xc3\xaf"
                                     "c\xc3\xb6"
                                     "d\xc3\xa9",
                                     String::UTF8));
  EXPECT_EQ(h.tag()->album(), "One Album");
  EXPECT_EQ(h.tag()->track(), 7u);
  // The ID3v1 tag holds a title of its own, which shows that the title read through tag() came
  // from the APE tag.
  EXPECT_EQ(h.id3v1Tag()->title(), "Hybrid v1");

  // A file without tags still gives an APE tag, empty, so that callers can set fields without a
  // null check.
  WavPack::File n(ZembraTest::dataPath("wavpack-mono-22050-notag.wv").c_str());
  EXPECT_EQ(n.tag(), n.apeTag());
  EXPECT_TRUE(n.tag()->isEmpty());
}

TEST(WavPackFile, SavesOnlyTheTags) {
  const char *fixtures[] = {"wavpack-lossless-44100-stereo-tagged.wv",
                            "wavpack-hybrid-44100-stereo-tagged.wv", "wavpack-mono-22050-notag.wv",
                            "wavpack-24bit-48000-tagged.wv"};
  for (const char *fixture : fixtures) {
    SCOPED_TRACE(fixture);
    const ByteVector original = ZembraTest::readFile(ZembraTest::dataPath(fixture));
    // The stream is whatever stands before the end tags. It is the part that must come through
    // each save unchanged.
    const ByteVector stream = original.mid(0, original.size() - ZembraTest::endTagsSize(original));
    ScratchFile s = ScratchFile::copyOf(fixture);
    // Taken before the first save, so that it describes the audio as it was.
    const std::string md5 = decodedMd5(s.path());
    {
      // The inner scope closes the file before its bytes are read back below.
      WavPack::File f(s.name());
      Tag *t = f.tag();
      t->setTitle(String("Titel \xc3\xa4", String::UTF8));
      t->setArtist("Artist");
      t->setAlbum("Album");
      t->setComment("Comment");
      t->setGenre("Electronic");
      t->setYear(1984);
      t->setTrack(11);
      ASSERT_TRUE(f.save());
      // A second save of the same object finds its tags where the first put them.
      t->setAlbum("Second Album, a longer one");
      // The longer album makes the tag grow. If the object kept stale positions after the first
      // save, this one would write over the stream or leave part of the old tag behind.
      ASSERT_TRUE(f.save());
    }
    const ByteVector bytes = ZembraTest::readFile(s.path());
    // Only the stream is compared byte for byte. The tags are checked by reading them again
    // through a new object.
    EXPECT_EQ(bytes.mid(0, stream.size()), stream);
    WavPack::File g(s.name());
    ASSERT_TRUE(g.isValid());
    EXPECT_EQ(g.tag()->title(), String("Titel \xc3\xa4", String::UTF8));
    EXPECT_EQ(g.tag()->album(), "Second Album, a longer one");
    EXPECT_EQ(g.tag()->genre(), "Electronic");
    EXPECT_EQ(g.tag()->year(), 1984u);
    EXPECT_EQ(g.tag()->track(), 11u);
    // The sample count is compared with that of the untouched fixture, so it holds for each file
    // without a table of numbers.
    EXPECT_EQ(g.audioProperties()->samples(),
              WavPack::File(ZembraTest::dataPath(fixture).c_str()).audioProperties()->samples());
    if (!md5.empty()) {
      EXPECT_EQ(decodedMd5(s.path()), md5);
    }
  }
}

// Removes the kinds in two steps, each with its own File object, and checks after each that the
// stream is as it was.
TEST(WavPackFile, RemovesTags) {
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("wavpack-hybrid-44100-stereo-tagged.wv"));
  const ByteVector stream = original.mid(0, original.size() - ZembraTest::endTagsSize(original));
  ScratchFile s = ScratchFile::copyOf("wavpack-hybrid-44100-stereo-tagged.wv");
  {
    WavPack::File f(s.name());
    // This changes the object only. The file is written by save(), yet tag() already gives the APE
    // tag alone.
    f.removeTags(WavPack::File::ID3v1Tags);
    EXPECT_EQ(f.tag(), f.apeTag());
    ASSERT_TRUE(f.save());
    // Read while the File is still open, so save() must have brought its bytes to the disk by
    // itself.
    const ByteVector bytes = ZembraTest::readFile(s.path());
    // An APE tag ends in a 32-byte footer that starts with APETAGEX. An ID3v1 tag left in place
    // would push it 128 bytes further from the end.
    EXPECT_EQ(bytes.mid(bytes.size() - 32, 8), "APETAGEX");
    EXPECT_EQ(bytes.mid(0, stream.size()), stream);
  }
  {
    // Both gone: an empty APE tag takes their place, as with Musepack.
    WavPack::File f(s.name());
    f.removeTags(WavPack::File::ID3v1Tags | WavPack::File::APETags);
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  // The empty APE tag is a 32-byte header and a 32-byte footer with no items between them, 64
  // bytes in all.
  EXPECT_EQ(bytes.size(), stream.size() + 64);
  EXPECT_EQ(bytes.mid(0, stream.size()), stream);
}

TEST(WavPackFile, StripLeavesNoTagOfTheKindsRemoved) {
  // The file without tags serves as the expected result for the tagged ones, which hold the same
  // stream with tags around it.
  const ByteVector stream =
      ZembraTest::readFile(ZembraTest::dataPath("wavpack-mono-22050-notag.wv"));
  const ByteVector tagged = ZembraTest::readFile(ZembraTest::dataPath("wavpack-ape-id3v1.wv"));
  // An ID3v1 tag is always the last 128 bytes of a file.
  const ByteVector id3v1 = tagged.mid(tagged.size() - 128);
  struct Case {
    const char *fixture;
    int kinds;
    ByteVector after;
  };
  const Case cases[] = {
      {"wavpack-ape-id3v1.wv", WavPack::File::ID3v1Tags | WavPack::File::APETags, stream},
      {"wavpack-ape-id3v1.wv", WavPack::File::APETags, stream + id3v1},
      {"wavpack-id3v2-in-front.wv", WavPack::File::ID3v2Tags, stream},
      // Nothing to remove: no empty tag is added either.
      {"wavpack-mono-22050-notag.wv", WavPack::File::APETags, stream},
  };
  for (const Case &c : cases) {
    // The kinds are part of the trace because one fixture is used for two cases.
    SCOPED_TRACE(std::string(c.fixture) + " " + std::to_string(c.kinds));
    ScratchFile s = ScratchFile::copyOf(c.fixture);
    {
      WavPack::File f(s.name());
      // strip() writes the file itself; there is no save() here.
      ASSERT_TRUE(f.strip(c.kinds));
      ASSERT_NE(f.tag(), nullptr);
      // No kinds may be listed exactly when the bare stream is what should be left.
      EXPECT_EQ(f.tagKinds().isEmpty(), c.after == stream);
    }
    // The whole file is compared, so a leftover tag, padding or an empty tag would be found too.
    EXPECT_EQ(ZembraTest::readFile(s.path()), c.after);
  }
  // The APE tag that stays is written again (in its own item order), the ID3v1 tag goes.
  ScratchFile s = ScratchFile::copyOf("wavpack-ape-id3v1.wv");
  {
    WavPack::File f(s.name());
    ASSERT_TRUE(f.strip(WavPack::File::ID3v1Tags));
  }
  ByteVector bytes = ZembraTest::readFile(s.path());
  // The APE items may come back in another order, so only the size is compared: it falls by the
  // 128 bytes of the ID3v1 tag and no more.
  EXPECT_EQ(bytes.size(), tagged.size() - 128);
  EXPECT_EQ(bytes.mid(0, stream.size()), stream);
  EXPECT_EQ(bytes.mid(bytes.size() - 32, 8), "APETAGEX");
  EXPECT_EQ(WavPack::File(s.name()).tag()->title(), "APE Title");
  // A later save writes what is set in the view.
  {
    // The file holds only an APE tag by now, so this strip leaves the bare stream. The view from
    // tag() must still be usable after it, and the save makes a new tag.
    WavPack::File f(s.name());
    ASSERT_TRUE(f.strip(WavPack::File::APETags));
    f.tag()->setTitle("After");
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(WavPack::File(s.name()).tag()->title(), "After");
}

// An empty file, zeros and another signature must all be refused for writing, and their bytes must
// stay as they were.
TEST(WavPackFile, NotWavPackIsInvalidAndNotWritten) {
  const ByteVector cases[] = {ByteVector(), ByteVector(300, '\0'),
                              ByteVector("RIFF") + ByteVector(300, 'x')};
  for (const ByteVector &bytes : cases) {
    ScratchFile s = ScratchFile::withBytes(bytes, ".wv");
    {
      WavPack::File f(s.name());
      EXPECT_FALSE(f.isValid());
      EXPECT_EQ(f.audioProperties(), nullptr);
      // Even an invalid file gives a tag object, so that code which sets fields without looking at
      // isValid() does not follow a null pointer. The refusal comes from save().
      ASSERT_NE(f.tag(), nullptr);
      f.tag()->setTitle("x");
      EXPECT_FALSE(f.save());
    }
    EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
  }
}

TEST(WavPackFile, StreamAfterAnID3v2TagIsRead) {
  // ID3v2 is no WavPack tag; one that a tool put in front is skipped and kept as it is.
  ByteVector id3("ID3\x04\x00\x00\x00\x00\x00\x0A", 10);
  // The size in the ID3v2 header is 0x0A, or 10, and leaves out the header itself. With these ten
  // bytes the tag takes 20, and the block starts right behind it.
  id3.append(ByteVector(10, '\0'));
  const ByteVector bytes = id3 + block(1000, 0, 1000, stereo16) + ByteVector(64, 'a');
  ScratchFile s = ScratchFile::withBytes(bytes, ".wv");
  {
    WavPack::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.audioProperties()->samples(), 1000u);
    f.tag()->setTitle("Title");
    ASSERT_TRUE(f.save());
  }
  // The compared part takes in the ID3v2 tag, the block and the bytes after it. The new end tag
  // may only come behind them.
  EXPECT_EQ(ZembraTest::readFile(s.path()).mid(0, bytes.size()), bytes);
}

// The end tags of a Musepack file with a Lyrics3v2 block between APE and ID3v1, behind a
// WavPack stream: found and saved with the block kept, as for Musepack.
TEST(WavPackFile, APETagAheadOfALyrics3v2Block) {
  // Positions are searched for in the fixture rather than written down. The two ASSERTs below make
  // sure that both marks exist in the expected order before they are used as unsigned offsets.
  const ByteVector mpc = ZembraTest::readFile(ZembraTest::dataPath("mpc-ape-before-lyrics3v2.mpc"));
  const int apeAt = mpc.find("APETAGEX");
  const int lyricsAt = mpc.find("LYRICSBEGIN");
  ASSERT_GT(apeAt, 0);
  ASSERT_GT(lyricsAt, apeAt);
  // From the start mark of the lyrics up to the ID3v1 tag, which is the last 128 bytes.
  const ByteVector lyrics = mpc.mid(static_cast<unsigned int>(lyricsAt),
                                    mpc.size() - 128 - static_cast<unsigned int>(lyricsAt));
  const ByteVector stream =
      ZembraTest::readFile(ZembraTest::dataPath("wavpack-mono-22050-notag.wv"));
  ScratchFile s = ScratchFile::withBytes(stream + mpc.mid(static_cast<unsigned int>(apeAt)), ".wv");
  {
    WavPack::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "Mpc Title");
    EXPECT_EQ(f.audioProperties()->samples(), 4410u);
    // A longer title makes the APE tag grow, so the lyrics block and the ID3v1 tag behind it have
    // to move.
    f.tag()->setTitle("A longer title for the APE tag than before");
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_EQ(bytes.mid(0, stream.size()), stream);
  // Counting from the end shows that the block still stands right in front of the ID3v1 tag,
  // wherever the longer APE tag has moved it.
  EXPECT_EQ(bytes.mid(bytes.size() - 128 - lyrics.size(), lyrics.size()), lyrics);
  WavPack::File g(s.name());
  EXPECT_EQ(g.tag()->title(), "A longer title for the APE tag than before");
}
