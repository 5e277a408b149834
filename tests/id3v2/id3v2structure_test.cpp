// Synch-safe integers, unsynchronisation, and the tag header, footer and extended header.
#include "id3v2extendedheader.h"
#include "id3v2footer.h"
#include "id3v2header.h"
#include "id3v2synchdata.h"
#include "id3v2testbytes.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace Zembra;
using namespace ID3v2Test;

// Four bytes carry seven bits each, so 2^28 - 1 is the largest value that fits; 2^28 has its only
// set bit just above them and comes out as zeros.
TEST(ID3v2SynchData, SynchSafeIntegers) {
  EXPECT_EQ(bytes({0x7f, 0x7f, 0x7f, 0x7f}), ID3v2::synchSafeFromUInt((1u << 28) - 1));
  EXPECT_EQ(bytes({0, 0, 0, 0}), ID3v2::synchSafeFromUInt(1u << 28));
  EXPECT_EQ(bytes({0, 0, 2, 1}), ID3v2::synchSafeFromUInt(257));
  // Short input still reads: 1 * 128 + 127 = 255. In the next check only the first four bytes
  // count, so the fifth, 0x7f, changes nothing.
  EXPECT_EQ(255u, ID3v2::synchSafeToUInt(bytes({0x01, 0x7f})));
  EXPECT_EQ(1u, ID3v2::synchSafeToUInt(bytes({0, 0, 0, 1, 0x7f})));
  EXPECT_EQ(257u, ID3v2::synchSafeToUInt(bytes({0x80, 0x80, 0x82, 0x81}))); // bit 7 ignored
  EXPECT_EQ(0u, ID3v2::synchSafeToUInt(ByteVector()));
  for (unsigned int v : {0u, 1u, 127u, 128u, 1024u, 123456789u})
    EXPECT_EQ(v, ID3v2::synchSafeToUInt(ID3v2::synchSafeFromUInt(v)));
}

TEST(ID3v2SynchData, DecodesUnsynchronisation) {
  // One zero is dropped after an 0xff and no more, so ff 00 00 keeps its second zero. An 0xff
  // followed by another byte stays as it is.
  struct Case {
    ByteVector in, out;
  } cases[] = {
      {bytes({0xff, 0x00, 0xe0}), bytes({0xff, 0xe0})},
      {bytes({0xff, 0x00, 0x00}), bytes({0xff, 0x00})},
      {bytes({0xff, 0x00}), bytes({0xff})},
      {bytes({0xff, 0xff, 0x00, 0x00}), bytes({0xff, 0xff, 0x00})},
      {bytes({0x00, 0xff, 0x01}), bytes({0x00, 0xff, 0x01})},
      {ByteVector(), ByteVector()},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.out, ID3v2::decodeUnsynchronisation(c.in));
  // Every seventh byte is 0xff. The sequence also holds an 0xff before a real zero (bytes 511 and
  // 512) and ends on one, so the round trip covers both.
  ByteVector all;
  for (int i = 0; i < 4096; ++i)
    all.append(static_cast<char>(i % 7 == 0 ? 0xff : (i * 37) & 0xff));
  EXPECT_EQ(all, ID3v2::decodeUnsynchronisation(unsynchronise(all)));
}

TEST(ID3v2Header, ParsesAndRenders) {
  ID3v2::Header h(bytes({'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1}));
  EXPECT_EQ(3, h.majorVersion());
  EXPECT_EQ(0, h.revisionNumber());
  EXPECT_FALSE(h.unsynchronisation() || h.extendedHeader() || h.experimentalIndicator() ||
               h.footerPresent());
  // The size bytes 2, 1 give 2 * 128 + 1 = 257, which leaves out the ten bytes of the header
  // itself.
  EXPECT_EQ(257u, h.tagSize());
  EXPECT_EQ(267u, h.totalSize());
  // Always rendered as version 2.4, revision 0.
  EXPECT_EQ(bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 2, 1}), h.render());
  EXPECT_EQ(3, h.majorVersion());

  h.setData(bytes({'I', 'D', '3', 4, 1, 0xff, 0, 0, 0, 100}));
  EXPECT_TRUE(h.unsynchronisation() && h.extendedHeader() && h.experimentalIndicator() &&
              h.footerPresent());
  // 100 bytes of body, ten of header and ten more because the footer flag is set.
  EXPECT_EQ(120u, h.totalSize());
  // Only the four upper flag bits are written back; the lower four, set in the input, are cleared.
  EXPECT_EQ(char(0xf0), h.render()[5]);
  ID3v2::Footer footer;
  EXPECT_EQ(bytes({0x33, 0x44, 0x49, 4, 0, 0xf0, 0, 0, 0, 0x64}), footer.render(&h));
  EXPECT_EQ(ByteVector("ID3"), ID3v2::Header::tagIdentifier());
  EXPECT_EQ(10u, ID3v2::Header::size());
}

TEST(ID3v2Header, RejectsBadSizeBytesAndShortData) {
  ZembraTest::StderrCapture capture;
  ID3v2::Header bad(bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(0u, bad.tagSize());
  EXPECT_EQ(0, bad.majorVersion());
  EXPECT_NE(std::string::npos, capture.text().find("One of the size bytes in the id3v2 header"));
  // One byte short of a header: nothing is taken from it, not even the version byte that is there.
  ID3v2::Header nine(bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 2}));
  EXPECT_EQ(0, nine.majorVersion());
  EXPECT_EQ(0u, nine.tagSize());
}

TEST(ID3v2ExtendedHeader, SizeInEachVersion) {
  ID3v2::ExtendedHeader h;
  // Version 2.4: synch-safe, counting itself.
  h.setData(bytes({0, 0, 0x01, 0x00, 1, 0}), 4);
  EXPECT_EQ(128u, h.size());
  // Version 2.3: plain big-endian, without its own 4 bytes.
  h.setData(bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}), 3);
  EXPECT_EQ(10u, h.size());
  // 0x180 is 384, plus 4. Read as synch-safe, the same bytes would give 128.
  h.setData(bytes({0, 0, 1, 0x80}), 3);
  EXPECT_EQ(388u, h.size());
}
