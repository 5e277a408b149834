// Tags that are odd but readable, found by fuzzing: each must read back as what was saved.
#include "apetag.h"
#include "flacfile.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "relativevolumeframe.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

// An APE tag (header, items, footer) of exactly 131 bytes: its "APETAGEX" header starts three
// bytes before the last 128 bytes of a file that ends with it, so those begin with "TAG".
ByteVector apeTagOf131Bytes() {
  APE::Tag t;
  t.setTitle("T");
  t.setGenre("Jazz");
  t.setYear(123456);
  t.setTrack(1);
  return t.render();
}

TEST(DamagedTags, APETagEndingTheFileIsNotTakenForID3v1) {
  const ByteVector ape = apeTagOf131Bytes();
  ASSERT_EQ(ape.size(), 131u);
  ASSERT_TRUE(ape.mid(3, 3) == "TAG");
  const char *const fixtures[] = {"mpeg-short-notag.mp3", "mpc-sv8-48000-mono.mpc",
                                  "flac-streaminfo-only.flac"};
  for (const char *fixture : fixtures) {
    SCOPED_TRACE(fixture);
    ByteVector bytes = ZembraTest::readFile(ZembraTest::dataPath(fixture));
    bytes.append(ape);
    const std::string name = fixture;
    ScratchFile s = ScratchFile::withBytes(bytes, name.substr(name.rfind('.')));
    if (name.find(".mp3") != std::string::npos) {
      MPEG::File f(s.name());
      EXPECT_EQ(f.id3v1Tag(), nullptr);
      ASSERT_NE(f.apeTag(), nullptr);
      EXPECT_EQ(f.apeTag()->title(), "T");
      // Saving rewrites the APE tag in place, not an ID3v1 block over its end.
      f.apeTag()->setArtist("A");
      ASSERT_TRUE(f.save(MPEG::File::APETags, false));
      MPEG::File g(s.name());
      ASSERT_NE(g.apeTag(), nullptr);
      EXPECT_EQ(g.apeTag()->title(), "T");
      EXPECT_EQ(g.apeTag()->artist(), "A");
    } else if (name.find(".mpc") != std::string::npos) {
      MPC::File f(s.name());
      EXPECT_EQ(f.id3v1Tag(), nullptr);
      EXPECT_EQ(f.tag()->title(), "T");
      f.tag()->setArtist("A");
      ASSERT_TRUE(f.save());
      MPC::File g(s.name());
      EXPECT_EQ(g.id3v1Tag(), nullptr);
      EXPECT_EQ(g.tag()->title(), "T");
      EXPECT_EQ(g.tag()->artist(), "A");
    } else {
      FLAC::File f(s.name());
      EXPECT_TRUE(f.isValid());
      EXPECT_EQ(f.ID3v1Tag(), nullptr);
    }
  }
}

// A version 2.4 frame: identifier, synch-safe size, the two flag bytes, the body.
ByteVector frame24(const char *id, const ByteVector &body, unsigned char formatFlags = 0) {
  ByteVector v(id);
  const unsigned int n = body.size();
  v.append(static_cast<char>((n >> 21) & 0x7F));
  v.append(static_cast<char>((n >> 14) & 0x7F));
  v.append(static_cast<char>((n >> 7) & 0x7F));
  v.append(static_cast<char>(n & 0x7F));
  v.append(static_cast<char>(0));
  v.append(static_cast<char>(formatFlags));
  v.append(body);
  return v;
}

ByteVector tag24(const ByteVector &frames) {
  ByteVector v("ID3");
  v.append(static_cast<char>(4));
  v.append(static_cast<char>(0));
  v.append(static_cast<char>(0));
  const unsigned int n = frames.size();
  v.append(static_cast<char>((n >> 21) & 0x7F));
  v.append(static_cast<char>((n >> 14) & 0x7F));
  v.append(static_cast<char>((n >> 7) & 0x7F));
  v.append(static_cast<char>(n & 0x7F));
  v.append(frames);
  return v;
}

TEST(DamagedTags, SettersReplaceFramesThatCannotBeWritten) {
  // Encrypted frames are kept raw and left out of a save: a new title or comment must not be
  // handed to them.
  const unsigned char encrypted = 0x04;
  ByteVector frames = frame24("TIT2", ByteVector("\x01secret", 7), encrypted);
  frames.append(frame24("COMM", ByteVector("\x01secret", 7), encrypted));
  frames.append(frame24("TALB", ByteVector("\x03"
                                           "Album",
                                           6)));
  ByteVector bytes = tag24(frames);
  bytes.append(ZembraTest::readFile(ZembraTest::dataPath("mpeg-short-notag.mp3")));
  ScratchFile s = ScratchFile::withBytes(bytes, ".mp3");
  {
    MPEG::File f(s.name());
    ASSERT_NE(f.id3v2Tag(), nullptr);
    ASSERT_EQ(f.id3v2Tag()->frames().size(), 3u);
    f.tag()->setTitle("New title");
    f.tag()->setComment("New comment");
    ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags, false));
  }
  MPEG::File g(s.name());
  ASSERT_NE(g.id3v2Tag(), nullptr);
  EXPECT_EQ(g.id3v2Tag()->title(), "New title");
  EXPECT_EQ(g.id3v2Tag()->comment(), "New comment");
  EXPECT_EQ(g.id3v2Tag()->album(), "Album");
}

TEST(DamagedTags, RelativeVolumeKeepsChannelTypesTheStandardDoesNotName) {
  // A master volume record, then one of type 0x69.
  ByteVector body("id", 3);
  body.append(ByteVector("\x01\x02\x00\x00", 4));
  body.append(ByteVector("\x69\xff\x00\x08\x7f", 5));
  const ByteVector data = frame24("RVA2", body);
  ID3v2::RelativeVolumeFrame f(data);
  ASSERT_EQ(f.channels().size(), 1u);
  EXPECT_EQ(f.channels().front(), ID3v2::RelativeVolumeFrame::MasterVolume);
  EXPECT_EQ(f.volumeAdjustmentRaw(ID3v2::RelativeVolumeFrame::MasterVolume), 0x0200);
  EXPECT_EQ(f.render(), data);
}

} // namespace
