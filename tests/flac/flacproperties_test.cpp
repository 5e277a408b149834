// FLAC::Properties from hand-built STREAMINFO bodies, and FLAC::Tag's order of preference.
#include <gtest/gtest.h>

#include "flacproperties.h"
#include "flactag.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "xiphcomment.h"

using namespace Zembra;

namespace {

// A 34-byte STREAMINFO body with the given format and 36-bit sample count.
ByteVector streamInfo(unsigned int rate, unsigned int channels, unsigned int bits,
                      unsigned long long samples, unsigned int size = 34) {
  ByteVector v(10, '\0');
  const unsigned int word = (rate << 12) | ((channels - 1) << 9) | ((bits - 1) << 4) |
                            static_cast<unsigned int>((samples >> 32) & 15);
  v.append(ByteVector::fromUInt(word, true));
  v.append(ByteVector::fromUInt(static_cast<unsigned int>(samples & 0xFFFFFFFFu), true));
  v.append(ByteVector(16, 'm'));
  return v.mid(0, size);
}

} // namespace

TEST(FLACProperties, DecodesTheFormatWord) {
  FLAC::Properties p(streamInfo(44100, 2, 16, 441000), 0);
  EXPECT_EQ(p.sampleRate(), 44100);
  EXPECT_EQ(p.channels(), 2);
  EXPECT_EQ(p.sampleWidth(), 16);
  EXPECT_EQ(p.length(), 10);
  EXPECT_EQ(p.bitrate(), 0);

  FLAC::Properties q(streamInfo(655350, 8, 32, 655350), 0);
  EXPECT_EQ(q.sampleRate(), 655350);
  EXPECT_EQ(q.channels(), 8);
  EXPECT_EQ(q.sampleWidth(), 32);
  EXPECT_EQ(q.length(), 1);
}

TEST(FLACProperties, LengthAndBitrate) {
  struct Case {
    unsigned int rate;
    unsigned long long samples;
    long streamLength;
    int length;
    int bitrate;
  };
  const Case cases[] = {
      {44100, 441000, 0, 10, 0},
      {44100, 440999, 0, 9, 0},
      // All 36 bits count: the split arithmetic gave 97376 here, 15 seconds short.
      {44100, 1ull << 32, 0, 97391, 0},
      {8000, (1ull << 36) - 1, 0, 8589934, 0},
      {48000, 48000ull * 4, 125 * 4, 4, 1},
      {48000, 48000ull * 4, 249 * 4, 4, 1},
      {48000, 48000ull * 4, 250 * 4, 4, 2},
      // Over the exact duration: 1.9 s gave 480 (over one whole second), under 1 s it gave 0.
      {44100, 83790, 60088, 1, 253},
      {48000, 100, 5000, 0, 19200},
      // A sample rate of 1 with the largest count does not overflow the seconds.
      {1, (1ull << 36) - 1, 0, 0x7FFFFFFF, 0},
  };
  for (const Case &c : cases) {
    FLAC::Properties p(streamInfo(c.rate, 1, 16, c.samples), c.streamLength);
    EXPECT_EQ(p.length(), c.length) << c.rate << " " << c.samples;
    EXPECT_EQ(p.bitrate(), c.bitrate) << c.rate << " " << c.samples;
    EXPECT_EQ(p.samples(), static_cast<long long>(c.samples));
    EXPECT_EQ(p.lengthInMilliseconds(),
              c.samples * 1000 / c.rate > 0x7FFFFFFF
                  ? 0x7FFFFFFF
                  : static_cast<int>((c.samples * 1000 + c.rate / 2) / c.rate));
  }
}

TEST(FLACProperties, ShortOrEmptyStreamInfo) {
  // 18 bytes hold every field that is read.
  FLAC::Properties enough(streamInfo(8000, 1, 16, 16000, 18), 1000);
  EXPECT_EQ(enough.sampleRate(), 8000);
  EXPECT_EQ(enough.length(), 2);
  EXPECT_EQ(enough.bitrate(), 4);

  for (unsigned int size : {0u, 10u, 17u}) {
    FLAC::Properties p(streamInfo(8000, 2, 16, 16000, size), 1000);
    EXPECT_EQ(p.sampleRate(), 0);
    EXPECT_EQ(p.channels(), 0);
    EXPECT_EQ(p.sampleWidth(), 0);
    EXPECT_EQ(p.length(), 0);
    EXPECT_EQ(p.bitrate(), 0);
  }

  // Sample rate 0: no length, the rest of the word still read.
  FLAC::Properties zero(streamInfo(0, 2, 24, 16000), 1000);
  EXPECT_EQ(zero.length(), 0);
  EXPECT_EQ(zero.bitrate(), 0);
  EXPECT_EQ(zero.channels(), 2);
  EXPECT_EQ(zero.sampleWidth(), 24);
}

TEST(FLACTag, ReadsCommentThenID3v2ThenID3v1) {
  Ogg::XiphComment comment;
  ID3v2::Tag id3v2;
  ID3v1::Tag id3v1;
  FLAC::Tag tag(&comment, &id3v2, &id3v1);

  EXPECT_TRUE(tag.title().isEmpty());
  EXPECT_TRUE(tag.isEmpty());

  id3v1.setTitle("v1 title");
  id3v1.setYear(1990);
  EXPECT_EQ(tag.title(), "v1 title");
  id3v2.setTitle("v2 title");
  id3v2.setYear(2000);
  EXPECT_EQ(tag.title(), "v2 title");
  EXPECT_EQ(tag.year(), 2000u);
  comment.setTitle("xiph title");
  EXPECT_EQ(tag.title(), "xiph title");
  // An empty value passes on to the next tag.
  comment.setTitle("");
  EXPECT_EQ(tag.title(), "v2 title");
  EXPECT_EQ(tag.year(), 2000u);

  tag.setArtist("An artist whose name is longer than thirty bytes");
  EXPECT_EQ(comment.artist(), "An artist whose name is longer than thirty bytes");
  EXPECT_EQ(id3v2.artist(), "An artist whose name is longer than thirty bytes");
  // ID3v1 keeps its own rule: the field is cut to 30 bytes when rendered.
  EXPECT_EQ(id3v1.render().mid(33, 30), "An artist whose name is longer");
  tag.setTrack(9);
  EXPECT_EQ(comment.track(), 9u);
  EXPECT_EQ(id3v2.track(), 9u);
  EXPECT_EQ(id3v1.track(), 9u);

  tag.setYear(2020);
  EXPECT_EQ(comment.year(), 2020u);
  tag.setYear(0);
  // The date is removed from the comment (leaving ARTIST and TRACKNUMBER: the empty title
  // cleared TITLE) and 0 passed on.
  EXPECT_EQ(comment.fieldCount(), 2u);
  EXPECT_EQ(id3v2.year(), 0u);
  EXPECT_EQ(id3v1.year(), 0u);
  EXPECT_EQ(tag.year(), 0u);
}

TEST(FLACTag, MissingTagsAreSkipped) {
  ID3v1::Tag id3v1;
  id3v1.setGenre("Jazz");
  FLAC::Tag onlyV1(nullptr, nullptr, &id3v1);
  EXPECT_EQ(onlyV1.genre(), "Jazz");
  onlyV1.setAlbum("Album");
  EXPECT_EQ(id3v1.album(), "Album");

  FLAC::Tag none(nullptr);
  none.setTitle("ignored");
  EXPECT_TRUE(none.title().isNull());
  EXPECT_EQ(none.track(), 0u);
}
