// APE::Footer: parsing and rendering of the 32-byte framing block.
#include "apefooter.h"

#include <gtest/gtest.h>

using namespace Zembra;

namespace {
// Builds a whole 32-byte block: 8 bytes of preamble, four little-endian numbers and 8 reserved
// bytes. The reserved bytes are 0xAA rather than 0, so that copying them into the output would be
// noticed.
ByteVector block(unsigned int version, unsigned int size, unsigned int count, unsigned int flags) {
  return APE::Footer::preamble() + ByteVector::fromUInt(version, false) +
         ByteVector::fromUInt(size, false) + ByteVector::fromUInt(count, false) +
         ByteVector::fromUInt(flags, false) + ByteVector(8, '\xAA');
}
} // namespace

TEST(ApeFooter, RendersFooterAndHeaderWithVersion2000) {
  APE::Footer f;
  f.setTagSize(100);
  f.setItemCount(2);
  f.setHasHeader(true);
  const ByteVector expected = ByteVector("APETAGEX") + ByteVector("\xD0\x07\x00\x00", 4) +
                              ByteVector("\x64\x00\x00\x00", 4) + ByteVector("\x02\x00\x00\x00", 4);
  // Bit 31 says that the tag has a header. The header block adds bit 29, which marks the block
  // itself as the header, hence 0xA0.
  EXPECT_EQ(f.renderFooter(), expected + ByteVector("\x00\x00\x00\x80", 4) + ByteVector(8, 0));
  EXPECT_EQ(f.renderHeader(), expected + ByteVector("\x00\x00\x00\xA0", 4) + ByteVector(8, 0));
  // The tag size counts the items and the footer but not the header, so a header adds 32 to the
  // 100.
  EXPECT_EQ(f.totalTagSize(), 132u);

  f.setHasHeader(false);
  EXPECT_TRUE(f.renderHeader().isEmpty());
  EXPECT_EQ(f.totalTagSize(), f.tagSize());
}

TEST(ApeFooter, ParsesFieldsAndFlags) {
  // Bit 31 set means a header, bit 30 set means no footer, and bit 29 set means that this block is
  // the header.
  struct Case {
    unsigned int flags;
    bool hasHeader, hasFooter, isHeader;
  } cases[] = {{0x00000000, false, true, false},
               {0x40000000, false, false, false},
               {0x80000000, true, true, false},
               {0xA0000000, true, true, true},
               {0x1FFFFFFF, false, true, false}}; // other bits are ignored
  for (const Case &c : cases) {
    APE::Footer f(block(1000, 77, 3, c.flags));
    EXPECT_EQ(f.version(), 1000u);
    EXPECT_EQ(f.tagSize(), 77u);
    EXPECT_EQ(f.itemCount(), 3u);
    EXPECT_EQ(f.hasHeader(), c.hasHeader) << std::hex << c.flags;
    EXPECT_EQ(f.hasFooter(), c.hasFooter) << std::hex << c.flags;
    EXPECT_EQ(f.isHeaderBlock(), c.isHeader) << std::hex << c.flags;
    // Whatever was read, version 2000 is written and the reserved bytes are zero.
    EXPECT_EQ(f.renderFooter().mid(8, 4), ByteVector::fromUInt(2000, false));
    EXPECT_EQ(f.renderFooter().mid(24), ByteVector(8, 0));
  }
}

TEST(ApeFooter, ShortBlockKeepsPreviousValues) {
  APE::Footer f(block(2000, 64, 1, 0x80000000));
  // 31 bytes are one too few. The size, count and flags all differ from the first block's, so
  // taking over even one of them would fail a check below.
  f.setData(block(2000, 999, 9, 0).mid(0, 31));
  EXPECT_EQ(f.tagSize(), 64u);
  EXPECT_EQ(f.itemCount(), 1u);
  EXPECT_TRUE(f.hasHeader());
}
