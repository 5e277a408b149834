// MPC::Properties from hand-built stream headers and mpcenc files; MPC::File reading, saving
// and stripping its tags; CombinedTag.
#include <gtest/gtest.h>

#include "apetag.h"
#include "combinedtag.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpcfile.h"
#include "mpcproperties.h"
#include "testsupport.h"

#include <cstdlib>
#include <sys/stat.h>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

// "MP+", the version byte, the frame count and the flags word.
ByteVector sv7Header(unsigned char version, unsigned int frames, unsigned int flags) {
  ByteVector v("MP+");
  v.append(static_cast<char>(version));
  v.append(ByteVector::fromUInt(frames, false));
  v.append(ByteVector::fromUInt(flags, false));
  v.append(ByteVector(44, '\0'));
  return v;
}

ByteVector varSize(unsigned long long n) {
  ByteVector out;
  do {
    out = ByteVector(static_cast<char>(n & 0x7F)) + out;
    n >>= 7;
  } while (n);
  for (unsigned int i = 0; i + 1 < out.size(); ++i)
    out[static_cast<int>(i)] = static_cast<char>(out[static_cast<int>(i)] | 0x80);
  return out;
}

ByteVector packet(const char *key, const ByteVector &body) {
  // The size counts the key and itself; one byte suffices for these small packets.
  return ByteVector(key) + varSize(2 + 1 + body.size()) + body;
}

ByteVector shBody(unsigned long long samples, unsigned long long silence, unsigned int rateIndex,
                  unsigned int channels) {
  ByteVector b = ByteVector::fromUInt(0xDEADBEEF, true);
  b.append(char(8));
  b.append(varSize(samples));
  b.append(varSize(silence));
  b.append(static_cast<char>((rateIndex << 5) | 27));
  b.append(static_cast<char>(((channels - 1) << 4) | 0x0B));
  return b;
}

struct Expected {
  int version, length, bitrate, sampleRate, channels;
};

void expectProperties(const MPC::Properties &p, const Expected &e) {
  EXPECT_EQ(p.mpcVersion(), e.version);
  EXPECT_EQ(p.length(), e.length);
  EXPECT_EQ(p.bitrate(), e.bitrate);
  EXPECT_EQ(p.sampleRate(), e.sampleRate);
  EXPECT_EQ(p.channels(), e.channels);
}

std::string mutagenAPE(const std::string &path, const char *key) {
  std::string out;
  ZembraTest::run(
      "/usr/bin/python3 -c 'import sys, mutagen.apev2; t = mutagen.apev2.APEv2(sys.argv[1]);"
      " sys.stdout.write(str(t[sys.argv[2]]) if sys.argv[2] in t else \"-\")' " +
          shellQuote(path) + " " + key + " 2>&1",
      &out);
  return out;
}

bool haveMutagen() {
  return ZembraTest::run("/usr/bin/python3 -c 'import mutagen.apev2' >/dev/null 2>&1") == 0;
}

ByteVector id3v1Bytes(const char *title) {
  ID3v1::Tag t;
  t.setTitle(title);
  return t.render();
}

// The bytes of the APE tag before the end (or before an ID3v1 tag), header included.
long apeSize(const ByteVector &bytes) {
  const unsigned int end = bytes.size() - (bytes.mid(bytes.size() - 128, 3) == "TAG" ? 128 : 0);
  const ByteVector footer = bytes.mid(end - 32, 32);
  if (!footer.startsWith("APETAGEX")) return 0;
  const bool header = (footer.mid(20, 4).toUInt(false) & 0x80000000u) != 0;
  return footer.mid(12, 4).toUInt(false) + (header ? 32 : 0);
}

long id3v2Size(const ByteVector &bytes) {
  long size = 0;
  for (int i = 6; i < 10; ++i)
    size = (size << 7) | (static_cast<unsigned char>(bytes[i]) & 0x7F);
  return 10 + size;
}

} // namespace

TEST(MPCProperties, StreamVersion7) {
  struct Case {
    ByteVector header;
    long streamLength;
    Expected expected;
  };
  const Case cases[] = {
      {sv7Header(7, 10000, 0), 3000000, {7, 261, 91, 44100, 2}},
      // The high nibble of the version byte is not part of the version.
      {sv7Header(0x17, 10000, 1u << 16), 3000000, {7, 240, 100, 48000, 2}},
      {sv7Header(7, 10000, 2u << 16), 0, {7, 305, 0, 37800, 2}},
      {sv7Header(7, 10000, 3u << 16), 3000000, {7, 360, 66, 32000, 2}},
      {sv7Header(7, 0, 0), 3000000, {7, 0, 0, 44100, 2}},
      // Over the exact duration (576 samples) even below a second.
      {sv7Header(7, 1, 0), 3000000, {7, 0, 1837500, 44100, 2}},
      // Older layout, read from the first word: bitrate 12 and stream version 362 there.
      {sv7Header(6, 10000, 0), 3000000, {362, 261, 12, 44100, 2}},
      // Too long for 32-bit sample arithmetic: 2^32 - 1 frames is over three years.
      {sv7Header(7, 0xFFFFFFFFu, 0), 0, {7, 112195064, 0, 44100, 2}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.length);
    expectProperties(MPC::Properties(c.header, c.streamLength), c.expected);
  }
}

// Stream versions 4 to 6 have no magic: the first little-endian word holds the bitrate (bits
// 31-23) and the stream version (bits 20-11), and the frame count follows.
ByteVector oldHeader(unsigned int version, unsigned int bitrate, unsigned int frames) {
  const unsigned int word = bitrate << 23 | version << 11 | 31u << 6 | 1u;
  ByteVector v = ByteVector::fromUInt(word, false);
  // Before version 5 the count is 16 bits, in the high half of the second word.
  v.append(ByteVector::fromUInt(version < 5 ? frames << 16 | 0x1111u : frames, false));
  v.append(ByteVector(48, '\0'));
  return v;
}

TEST(MPCProperties, StreamVersions4To6) {
  struct Case {
    ByteVector header;
    int version, bitrate;
    long long samples;
    int milliseconds;
  };
  // mutagen reads these same headers as 7.798 s (versions 4 and 5, whose last frame does not
  // decode) and 7.824 s (version 6), 44100 Hz stereo at 128 kbit/s.
  const Case cases[] = {
      {oldHeader(4, 128, 300), 4, 128, 299 * 1152 - 576, 7798},
      {oldHeader(5, 128, 300), 5, 128, 299 * 1152 - 576, 7798},
      {oldHeader(6, 128, 300), 6, 128, 300 * 1152 - 576, 7824},
      {oldHeader(6, 160, 100000), 6, 160, 100000ll * 1152 - 576, 2612232},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    const MPC::Properties p(c.header, 100000);
    EXPECT_EQ(p.mpcVersion(), c.version);
    EXPECT_EQ(p.bitrate(), c.bitrate);
    EXPECT_EQ(p.sampleRate(), 44100);
    EXPECT_EQ(p.channels(), 2);
    EXPECT_EQ(p.samples(), c.samples);
    EXPECT_EQ(p.lengthInMilliseconds(), c.milliseconds);
    EXPECT_EQ(p.length(), (c.milliseconds + 500) / 1000);
    EXPECT_EQ(p.codec(), "Musepack SV" + std::to_string(c.version));
  }
  // Too short, or a version word outside 4 to 6: no stream.
  for (const ByteVector &h : {oldHeader(5, 128, 300).mid(0, 7), oldHeader(3, 128, 300),
                              oldHeader(7, 128, 300), ByteVector(56, '\0')}) {
    const MPC::Properties p(h, 100000);
    expectProperties(p, {0, 0, 0, 0, 0});
    EXPECT_EQ(p.codec(), "");
  }
}

TEST(MPCProperties, ShortOrForeignHeadersGiveZeros) {
  const ByteVector headers[] = {
      ByteVector(),
      sv7Header(7, 10000, 0).mid(0, 11),
      ByteVector("MP+"),
      ByteVector("MP-\x07\x10\x27\x00\x00\x00\x00\x00\x00", 12),
      ByteVector("MPCK"),
      // Stream header packet cut short, a key that is no packet key, a size past the data.
      ByteVector("MPCK") + packet("SH", shBody(44100, 0, 0, 2)).mid(0, 9),
      ByteVector("MPCKsh\x0E") + shBody(44100, 0, 0, 2),
      ByteVector("MPCKSH\x7F") + shBody(44100, 0, 0, 2),
      ByteVector("MPCKSH\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16),
  };
  for (const ByteVector &h : headers) {
    SCOPED_TRACE(h.size());
    expectProperties(MPC::Properties(h, 100000), {0, 0, 0, 0, 0});
  }
}

TEST(MPCProperties, StreamVersion8) {
  struct Case {
    ByteVector data;
    long streamLength;
    Expected expected;
  };
  const Case cases[] = {
      {ByteVector("MPCK") + packet("SH", shBody(44100 * 3, 0, 0, 2)), 30000, {8, 3, 80, 44100, 2}},
      // The beginning silence is not part of the length; the length is rounded.
      {ByteVector("MPCK") + packet("SH", shBody(48000 * 10 + 24000 + 1152, 1152, 1, 1)),
       0,
       {8, 11, 0, 48000, 1}},
      // Another packet may come first; sample counts need more than 32 bits.
      {ByteVector("MPCK") + packet("RG", ByteVector(9, '\0')) +
           packet("SH", shBody(32000ull * 200000, 0, 3, 6)),
       0,
       {8, 200000, 0, 32000, 6}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.expected.length);
    expectProperties(MPC::Properties(c.data, c.streamLength), c.expected);
  }
}

TEST(MPCFile, ReadsEncoderFiles) {
  struct Case {
    const char *fixture;
    int sampleRate, channels;
    bool id3v2;
  };
  const Case cases[] = {
      {"mpc-sv8-ape.mpc", 44100, 2, false},
      {"mpc-sv8-48000-mono.mpc", 48000, 1, false},
      {"mpc-sv8-ape-id3v1-id3v2.mpc", 44100, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = ZembraTest::dataPath(c.fixture);
    const ByteVector bytes = ZembraTest::readFile(path);
    MPC::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.audioProperties(), nullptr);
    ASSERT_NE(f.tag(), nullptr);
    const bool id3v1 = bytes.mid(bytes.size() - 128, 3) == "TAG";
    const long streamLength = static_cast<long>(bytes.size()) - (c.id3v2 ? id3v2Size(bytes) : 0) -
                              apeSize(bytes) - (id3v1 ? 128 : 0);
    // 1.3 seconds of audio, rounded to the second; the bitrate over the exact 1.3 s.
    const MPC::Properties &p = *f.audioProperties();
    EXPECT_EQ(p.samples(), c.sampleRate * 13 / 10);
    EXPECT_EQ(p.lengthInMilliseconds(), 1300);
    EXPECT_EQ(p.codec(), "Musepack SV8");
    EXPECT_EQ(p.bitsPerSample(), 0);
    EXPECT_FALSE(p.isLossless());
    expectProperties(
        p, {8, 1, static_cast<int>(streamLength * 8 / 1.3 / 1000), c.sampleRate, c.channels});
  }

  MPC::File ape(ZembraTest::dataPath("mpc-sv8-ape.mpc").c_str());
  EXPECT_EQ(ape.tag(), ape.apeTag());
  EXPECT_EQ(ape.id3v1Tag(), nullptr);
  EXPECT_EQ(ape.tag()->title(), "Mpc Title");
  EXPECT_EQ(ape.tag()->artist(), "Mpc Artist");
  EXPECT_EQ(ape.tag()->album(), "Mpc Album");
  EXPECT_EQ(ape.tag()->year(), 2010u);
  EXPECT_EQ(ape.tag()->track(), 4u);

  // Both tags: APE first, ID3v1 where the APE value is empty.
  MPC::File both(ZembraTest::dataPath("mpc-sv8-ape-id3v1-id3v2.mpc").c_str());
  ASSERT_NE(both.id3v1Tag(), nullptr);
  ASSERT_NE(both.apeTag(), nullptr);
  EXPECT_EQ(both.tag()->title(), "Mpc Title");
  both.apeTag()->setTitle("");
  EXPECT_EQ(both.tag()->title(), "V1 Title");
  both.tag()->setTitle("Both");
  EXPECT_EQ(both.apeTag()->title(), "Both");
  EXPECT_EQ(both.id3v1Tag()->title(), "Both");

  MPC::File noProperties(ZembraTest::dataPath("mpc-sv8-ape.mpc").c_str(), false);
  EXPECT_EQ(noProperties.audioProperties(), nullptr);
}

TEST(MPCFile, SavesBothTagsInPlace) {
  ScratchFile s = ScratchFile::copyOf("mpc-sv8-ape-id3v1-id3v2.mpc");
  const ByteVector original = ZembraTest::readFile(s.path());
  {
    MPC::File f(s.name());
    f.tag()->setTitle("New Title");
    f.tag()->setGenre("Jazz");
    ASSERT_TRUE(f.save());
    // A second save through the same object, with the APE tag grown.
    f.tag()->setComment(String(std::string(500, 'x')));
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  // The stream and the leading ID3v2 tag are untouched up to where the APE tag begins.
  const unsigned int apeHeader = static_cast<unsigned int>(original.find("APETAGEX"));
  ASSERT_EQ(apeHeader, original.size() - 128 - apeSize(original));
  EXPECT_EQ(bytes.mid(0, apeHeader), original.mid(0, apeHeader));
  EXPECT_EQ(bytes.mid(bytes.size() - 128, 3), "TAG");
  MPC::File again(s.name());
  EXPECT_EQ(again.apeTag()->title(), "New Title");
  EXPECT_EQ(again.id3v1Tag()->title(), "New Title");
  EXPECT_EQ(again.tag()->comment().size(), 500u);
  EXPECT_EQ(again.tag()->artist(), "Mpc Artist");
  if (haveMutagen()) {
    EXPECT_EQ(mutagenAPE(s.path(), "Title"), "New Title");
    EXPECT_EQ(mutagenAPE(s.path(), "Genre"), "Jazz");
  }
}

TEST(MPCFile, FileWithoutTagsGetsAnAPETag) {
  ScratchFile s = ScratchFile::copyOf("mpc-sv8-48000-mono.mpc");
  const ByteVector original = ZembraTest::readFile(s.path());
  {
    MPC::File f(s.name());
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_EQ(f.tag(), f.apeTag());
    EXPECT_TRUE(f.tag()->isEmpty());
    f.tag()->setTitle("Fresh");
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_EQ(bytes.mid(0, original.size()), original);
  const ByteVector tag = bytes.mid(original.size());
  ASSERT_GT(tag.size(), 64u);
  EXPECT_TRUE(tag.startsWith("APETAGEX"));
  EXPECT_EQ(tag.mid(tag.size() - 32, 8), "APETAGEX");
  EXPECT_EQ(tag.mid(16, 4).toUInt(false), 1u); // one item
  MPC::File again(s.name());
  EXPECT_EQ(again.tag()->title(), "Fresh");
  EXPECT_EQ(again.audioProperties()->sampleRate(), 48000);
  if (haveMutagen()) {
    EXPECT_EQ(mutagenAPE(s.path(), "Title"), "Fresh");
  }
}

TEST(MPCFile, APETagGoesBeforeAnID3v1Tag) {
  const ByteVector stream = ZembraTest::readFile(ZembraTest::dataPath("mpc-sv8-48000-mono.mpc"));
  const ByteVector id3v1 = id3v1Bytes("Old");
  ScratchFile s = ScratchFile::withBytes(stream + id3v1, ".mpc");
  {
    MPC::File f(s.name());
    ASSERT_NE(f.id3v1Tag(), nullptr);
    EXPECT_EQ(f.apeTag(), nullptr);
    EXPECT_EQ(f.tag(), f.id3v1Tag());
    EXPECT_EQ(f.tag()->title(), "Old");
    // The view taken before the APE tag is made stays valid: it is the ID3v1 tag.
    Tag *before = f.tag();
    f.apeTag(true)->setArtist("Ape");
    EXPECT_EQ(before->title(), "Old");
    EXPECT_EQ(f.tag()->artist(), "Ape");
    ASSERT_TRUE(f.save());
    f.tag()->setTitle("Newer");
    ASSERT_TRUE(f.save());
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_EQ(bytes.mid(0, stream.size()), stream);
  EXPECT_TRUE(bytes.mid(stream.size()).startsWith("APETAGEX"));
  EXPECT_EQ(bytes.mid(bytes.size() - 160, 8), "APETAGEX");
  MPC::File again(s.name());
  EXPECT_EQ(again.apeTag()->artist(), "Ape");
  EXPECT_EQ(again.apeTag()->title(), "Newer");
  EXPECT_EQ(again.id3v1Tag()->title(), "Newer");
}

TEST(MPCFile, RemovesTags) {
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("mpc-sv8-ape-id3v1-id3v2.mpc"));
  const long v2 = id3v2Size(original);
  // The stream lies between the ID3v2 tag and the APE tag; saving re-renders the end tags.
  const unsigned int streamSize =
      static_cast<unsigned int>(original.size() - v2 - apeSize(original) - 128);
  const ByteVector stream = original.mid(static_cast<unsigned int>(v2), streamSize);
  ScratchFile s = ScratchFile::copyOf("mpc-sv8-ape-id3v1-id3v2.mpc");
  {
    MPC::File f(s.name());
    f.removeTags(MPC::File::ID3v2Tags);
    ASSERT_TRUE(f.save());
    ByteVector bytes = ZembraTest::readFile(s.path());
    EXPECT_EQ(bytes.size(), original.size() - v2);
    EXPECT_EQ(bytes.mid(0, streamSize), stream);
    EXPECT_EQ(bytes.mid(bytes.size() - 128), original.mid(original.size() - 128));

    // The end tags moved with the removal; stripping the ID3v1 tag finds it where it now is.
    f.removeTags(MPC::File::ID3v1Tags);
    EXPECT_EQ(f.tag(), f.apeTag());
    ASSERT_TRUE(f.save());
    bytes = ZembraTest::readFile(s.path());
    EXPECT_EQ(bytes.size(), original.size() - v2 - 128);
    EXPECT_EQ(bytes.mid(0, streamSize), stream);
    EXPECT_EQ(bytes.mid(bytes.size() - 32, 8), "APETAGEX");

    // Without an ID3v1 tag, removing the APE tag leaves an empty one.
    f.removeTags(MPC::File::APETags);
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_TRUE(f.tag()->isEmpty());
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(ZembraTest::readFile(s.path()), stream + APE::Tag().render());
  MPC::File again(s.name());
  EXPECT_TRUE(again.tag()->isEmpty());
  EXPECT_EQ(again.audioProperties()->sampleRate(), 44100);

  // Both end tags at once: the ID3v1 block goes, an empty APE tag stays.
  ScratchFile t = ScratchFile::copyOf("mpc-sv8-ape-id3v1-id3v2.mpc");
  {
    MPC::File f(t.name());
    f.removeTags(MPC::File::ID3v1Tags | MPC::File::APETags);
    EXPECT_EQ(f.id3v1Tag(), nullptr);
    ASSERT_TRUE(f.save());
  }
  const ByteVector stripped = ZembraTest::readFile(t.path());
  EXPECT_EQ(stripped.mid(stripped.size() - 32, 8), "APETAGEX");
  EXPECT_EQ(stripped.mid(stripped.size() - 64, 8), "APETAGEX");
}

TEST(MPCFile, StripRemovesEveryTagInOneSave) {
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("mpc-sv8-ape-id3v1-id3v2.mpc"));
  const long v2 = id3v2Size(original);
  const ByteVector stream =
      original.mid(static_cast<unsigned int>(v2),
                   static_cast<unsigned int>(original.size() - v2 - apeSize(original) - 128));
  ScratchFile s = ScratchFile::copyOf("mpc-sv8-ape-id3v1-id3v2.mpc");
  {
    MPC::File f(s.name());
    ASSERT_TRUE(f.strip(MPC::File::ID3v1Tags | MPC::File::ID3v2Tags | MPC::File::APETags));
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_TRUE(f.tag()->isEmpty());
    EXPECT_TRUE(f.tagKinds().isEmpty());
  }
  // Unlike removeTags() and save(), no empty APE tag is left behind.
  EXPECT_EQ(ZembraTest::readFile(s.path()), stream);
  MPC::File again(s.name());
  EXPECT_TRUE(again.isValid());
  EXPECT_EQ(again.audioProperties()->sampleRate(), 44100);
}

TEST(MPCFile, DamagedSizesDoNotReachOutsideTheirTag) {
  const ByteVector stream = ZembraTest::readFile(ZembraTest::dataPath("mpc-sv8-48000-mono.mpc"));

  // An APE footer claiming more bytes than lie before it: only the footer may be replaced.
  APE::Tag tag;
  tag.setTitle("T");
  ByteVector footer = tag.render();
  footer = footer.mid(footer.size() - 32);
  ByteVector huge = footer;
  const ByteVector big = ByteVector::fromUInt(0x7FFFFF00u, false);
  for (int i = 0; i < 4; ++i)
    huge[12 + i] = big[i];
  ScratchFile a = ScratchFile::withBytes(stream + huge, ".mpc");
  {
    MPC::File f(a.name());
    f.tag()->setTitle("Replaced");
    ASSERT_TRUE(f.save());
  }
  const ByteVector saved = ZembraTest::readFile(a.path());
  EXPECT_EQ(saved.mid(0, stream.size()), stream);
  MPC::File reread(a.name());
  EXPECT_EQ(reread.tag()->title(), "Replaced");

  // A footer whose header flag is set over items without a header: the bytes before the items
  // are audio and stay.
  const ByteVector headless = tag.render().mid(32);
  ScratchFile c = ScratchFile::withBytes(stream + headless, ".mpc");
  {
    MPC::File f(c.name());
    EXPECT_EQ(f.tag()->title(), "T");
    f.tag()->setTitle("Longer title");
    ASSERT_TRUE(f.save());
  }
  APE::Tag longer;
  longer.setTitle("Longer title");
  EXPECT_EQ(ZembraTest::readFile(c.path()), stream + longer.render());

  // An ID3v2 header whose size reaches past the end is not removed.
  ByteVector id3("ID3\x04\x00\x00\x7F\x7F\x7F\x7F", 10);
  ScratchFile b = ScratchFile::withBytes(id3 + stream, ".mpc");
  {
    MPC::File f(b.name());
    EXPECT_EQ(f.audioProperties()->sampleRate(), 0);
    f.removeTags(MPC::File::ID3v2Tags);
    EXPECT_FALSE(f.save());
  }
  EXPECT_EQ(ZembraTest::readFile(b.path()), id3 + stream);
}

TEST(MPCFile, ReadOnlyFileIsNotSaved) {
  ScratchFile s = ScratchFile::copyOf("mpc-sv8-ape.mpc");
  const ByteVector original = ZembraTest::readFile(s.path());
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        MPC::File f(s.name());
        f.tag()->setTitle("x");
        const bool ok =
            f.isValid() && !f.save() &&
            err.text().find("MPC::File::save() -- File is read only.") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}

TEST(CombinedTag, ReadsFirstThenSecondAndWritesBoth) {
  APE::Tag first;
  ID3v1::Tag second;
  CombinedTag both(&first, &second);
  second.setTitle("second");
  second.setYear(1999);
  EXPECT_EQ(both.title(), "second");
  EXPECT_EQ(both.year(), 1999u);
  first.setTitle("first");
  first.setYear(2001);
  EXPECT_EQ(both.title(), "first");
  EXPECT_EQ(both.year(), 2001u);
  both.setAlbum("album");
  both.setTrack(3);
  EXPECT_EQ(first.album(), "album");
  EXPECT_EQ(second.album(), "album");
  EXPECT_EQ(first.track(), 3u);
  EXPECT_EQ(second.track(), 3u);

  CombinedTag onlySecond(nullptr, &second);
  EXPECT_EQ(onlySecond.title(), "second");
  CombinedTag none(nullptr, nullptr);
  none.setTitle("nowhere");
  EXPECT_TRUE(none.title().isNull());
  EXPECT_EQ(none.year(), 0u);
}

// Passing over an empty first tag gives every value the view gives without it, as the first
// tag fills and empties again.
TEST(CombinedTag, PassingOverAnEmptyFirstTagChangesNoValue) {
  for (const bool pass : {false, true}) {
    SCOPED_TRACE(pass);
    ID3v2::Tag first;
    APE::Tag second;
    CombinedTag both(&first, &second, pass);
    second.setTitle("second");
    second.setYear(1999);
    second.setTrack(2);
    EXPECT_EQ(both.title(), "second");
    EXPECT_TRUE(both.artist().isEmpty());
    EXPECT_EQ(both.year(), 1999u);
    EXPECT_EQ(both.track(), 2u);
    first.setTitle("first");
    first.setTrack(5);
    EXPECT_EQ(both.title(), "first");
    EXPECT_EQ(both.track(), 5u);
    EXPECT_EQ(both.year(), 1999u);
    both.setArtist("artist");
    EXPECT_EQ(first.artist(), "artist");
    EXPECT_EQ(second.artist(), "artist");
    first.setTitle(String());
    first.setTrack(0);
    first.setArtist(String());
    ASSERT_TRUE(first.isEmpty());
    EXPECT_EQ(both.title(), "second");
    EXPECT_EQ(both.track(), 2u);
    EXPECT_EQ(both.artist(), "artist");
  }
}

// An APE tag ahead of a Lyrics3v2 block is found; saves leave the block as it was, right
// before the ID3v1 tag, and a new APE tag goes ahead of it.
TEST(MPCFile, APETagAheadOfALyrics3v2Block) {
  const char *const fixture = "mpc-ape-before-lyrics3v2.mpc";
  const ByteVector original = ZembraTest::readFile(ZembraTest::dataPath(fixture));
  const int lyricsAt = original.find("LYRICSBEGIN");
  ASSERT_GT(lyricsAt, 0);
  // The block without the ID3v1 tag that follows it.
  const ByteVector lyrics =
      original.mid(static_cast<unsigned int>(lyricsAt),
                   original.size() - 128 - static_cast<unsigned int>(lyricsAt));
  const auto lyricsKept = [&lyrics](const ByteVector &now) {
    return now.mid(now.size() - 128 - lyrics.size(), lyrics.size()) == lyrics &&
           now.mid(now.size() - 128 - lyrics.size() - 32, 8) == APE::Tag::preamble();
  };
  ScratchFile s = ScratchFile::copyOf(fixture);
  {
    MPC::File f(s.name());
    ASSERT_NE(f.apeTag(), nullptr);
    EXPECT_EQ(f.tag()->title(), "Mpc Title");
    EXPECT_EQ(f.id3v1Tag()->title(), "V1 Title");
    f.tag()->setTitle("A longer title for the APE tag than before");
    ASSERT_TRUE(f.save());
    // A second save through the same object finds the tags where the first one put them.
    f.tag()->setArtist("Another APE Artist");
    ASSERT_TRUE(f.save());
  }
  EXPECT_TRUE(lyricsKept(ZembraTest::readFile(s.path())));
  if (ZembraTest::run("/usr/bin/python3 -c 'import mutagen' 2>/dev/null") == 0) {
    std::string out;
    ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen.apev2; "
                    "print(mutagen.apev2.APEv2(sys.argv[1])[\"Title\"])' " +
                        shellQuote(s.path()),
                    &out);
    EXPECT_EQ(out, "A longer title for the APE tag than before\n");
  }
  {
    MPC::File f(s.name());
    EXPECT_EQ(f.apeTag()->title(), "A longer title for the APE tag than before");
    EXPECT_EQ(f.apeTag()->artist(), "Another APE Artist");
    f.removeTags(MPC::File::APETags);
    ASSERT_TRUE(f.save());
    f.apeTag(true)->setTitle("New APE");
    ASSERT_TRUE(f.save());
  }
  EXPECT_TRUE(lyricsKept(ZembraTest::readFile(s.path())));
  MPC::File g(s.name());
  ASSERT_NE(g.apeTag(), nullptr);
  EXPECT_EQ(g.apeTag()->title(), "New APE");
  EXPECT_EQ(g.id3v1Tag()->title(), "A longer title for the APE tag"); // 30 characters
}

// A Lyrics3v2 block at the end is no more audio than the tags around it: the bitrate is the
// same with or without the APE tag ahead of it.
TEST(MPCFile, Lyrics3v2BlockIsNoAudio) {
  ScratchFile s = ScratchFile::copyOf("mpc-ape-before-lyrics3v2.mpc");
  int withAPE = 0;
  {
    MPC::File f(s.name());
    ASSERT_TRUE(f.isValid() && f.audioProperties() && f.apeTag());
    withAPE = f.audioProperties()->bitrate();
    ASSERT_TRUE(f.strip(MPC::File::APETags));
  }
  const ByteVector stripped = ZembraTest::readFile(s.path());
  ASSERT_EQ(stripped.find("APETAGEX"), -1);
  ASSERT_GT(stripped.find("LYRICSBEGIN"), 0);
  MPC::File f(s.name());
  ASSERT_TRUE(f.isValid() && f.audioProperties());
  EXPECT_EQ(f.apeTag(), nullptr);
  EXPECT_EQ(f.audioProperties()->bitrate(), withAPE);
  EXPECT_EQ(f.id3v1Tag()->title(), "V1 Title");
}
