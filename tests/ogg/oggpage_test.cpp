// Ogg page headers, lacing, packet presence and pagination.
#include <gtest/gtest.h>

#include "oggpage.h"
#include "oggpageheader.h"
#include "oggtestsupport.h"
#include "testsupport.h"

#include <memory>
#include <vector>

using namespace Zembra;
using OggTest::PageLayout;
using ZembraTest::ScratchFile;

namespace {

// Comparing as std::vector lets the expectations be written as brace lists and makes a mismatch
// print its elements.
std::vector<int> toVector(const List<int> &l) {
  return std::vector<int>(l.begin(), l.end());
}

// Takes int so that the values can be written as 0 to 255; the cast to char keeps the bit pattern,
// so 255 is stored as byte 0xff.
ByteVector lacingBytes(std::initializer_list<int> values) {
  ByteVector v;
  for (int x : values)
    v.append(static_cast<char>(x));
  return v;
}

// Offset 26 holds the segment count, the lacing values follow.
ByteVector lacingOf(const ByteVector &page) {
  // The cast matters where char is signed: a full table of 255 segments would otherwise read as -1
  // and ask for a huge length.
  return page.mid(27, static_cast<unsigned char>(page[26]));
}

ByteVectorList listOf(std::initializer_list<ByteVector> items) {
  ByteVectorList l;
  for (const ByteVector &v : items)
    l.append(v);
  return l;
}

// The least that makes File concrete, so that page classes have something to read from. It offers
// no tag or properties, and save() reports failure without writing.
struct ReadFile : ::Zembra::File {
  explicit ReadFile(const char *name) : ::Zembra::File(name) {}
  Tag *tag() const override { return nullptr; }
  AudioProperties *audioProperties() const override { return nullptr; }
  bool save() override { return false; }
};

} // namespace

// A packet of n bytes takes n / 255 lacing values of 255, then one of n % 255, even when that is
// 0. An unfinished last packet has no closing value, so its size must be a multiple of 255 for the
// sizes to read back unchanged.
struct LacingCase {
  std::vector<unsigned int> sizes;
  // False when the last packet goes on beyond this page.
  bool lastComplete;
  // The segment table expected in the rendered page, without the count byte ahead of it.
  ByteVector lacing;
};

// Found by googletest through argument-dependent lookup, so it has to stay in the namespace of
// LacingCase. Sizes {100, 510} with lastComplete false print as "100 510 unfinished".
void PrintTo(const LacingCase &c, std::ostream *os) {
  for (unsigned int size : c.sizes)
    *os << size << ' ';
  *os << (c.lastComplete ? "complete" : "unfinished");
}

class LacingTest : public ::testing::TestWithParam<LacingCase> {};

// Rendering lays out the lacing values; reading them back gives the same packet sizes.
TEST_P(LacingTest, RendersAndReadsBack) {
  const LacingCase &c = GetParam();
  ByteVectorList packets;
  for (size_t i = 0; i < c.sizes.size(); ++i)
    packets.append(OggTest::filler(c.sizes[i], static_cast<unsigned int>(i)));
  Ogg::Page page(packets, 9, 3, false, c.lastComplete);
  const ByteVector rendered = page.render();
  EXPECT_EQ(lacingOf(rendered), c.lacing);
  // size() is worked out apart from the rendering here, so it has to agree with the bytes really
  // produced.
  EXPECT_EQ(page.size(), static_cast<int>(rendered.size()));

  ScratchFile s = ScratchFile::withBytes(rendered, ".ogg");
  ReadFile f(s.name());
  Ogg::PageHeader h(&f, 0);
  ASSERT_TRUE(h.isValid());
  EXPECT_EQ(toVector(h.packetSizes()), std::vector<int>(c.sizes.begin(), c.sizes.end()));
  ASSERT_EQ(h.packetCount(), c.sizes.size());
  for (unsigned int i = 0; i < h.packetCount(); ++i)
    EXPECT_EQ(h.packetSize(i), static_cast<int>(c.sizes[i]));
  EXPECT_EQ(h.lastPacketComplete(), c.lastComplete);
  // 27 fixed bytes and one byte per lacing value. For sizes {100, 510}, unfinished, that is 27 + 3
  // = 30, which is where the body starts.
  EXPECT_EQ(h.size(), 27 + static_cast<int>(c.lacing.size()));

  Ogg::Page read(&f, 0);
  EXPECT_EQ(read.packets(), packets);
  // Equal bytes include the checksum, so serial number, page number and flags must all survive the
  // round trip.
  EXPECT_EQ(read.render(), rendered);

  // Parsed from the bytes read already (the body after the header is ignored): the same.
  Ogg::PageHeader parsed(&f, 0, rendered.data(), rendered.size());
  ASSERT_TRUE(parsed.isValid());
  EXPECT_EQ(toVector(parsed.packetSizes()), toVector(h.packetSizes()));
  EXPECT_EQ(parsed.lastPacketComplete(), c.lastComplete);
  EXPECT_EQ(parsed.size(), h.size());
  EXPECT_EQ(parsed.dataSize(), h.dataSize());
  // The length given covers the header alone, so the packets have to come from the file at offset
  // 0 plus the header size.
  Ogg::Page fromBytes(&f, 0, rendered.data(), static_cast<unsigned int>(h.size()));
  EXPECT_EQ(fromBytes.packets(), packets);
  EXPECT_EQ(fromBytes.render(), rendered);
}

// The cases sit around the multiples of 255: a finished 255 needs a closing 0, and 500 becomes 255
// and 245. 255 * 255 bytes fill the table with 255 values and leave no room for a closing one, so
// that case has to be unfinished.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LacingTest,
    ::testing::Values(LacingCase{{255}, true, lacingBytes({255, 0})},
                      LacingCase{{0}, true, lacingBytes({0})},
                      LacingCase{{510}, true, lacingBytes({255, 255, 0})},
                      LacingCase{{520}, true, lacingBytes({255, 255, 10})},
                      LacingCase{{100, 510}, false, lacingBytes({100, 255, 255})},
                      LacingCase{{0, 3, 0}, true, lacingBytes({0, 3, 0})},
                      // As many pieces as a header keeps in itself, and more.
                      LacingCase{
                          {1, 2, 3, 4, 5, 6, 7, 8}, true, lacingBytes({1, 2, 3, 4, 5, 6, 7, 8})},
                      LacingCase{{1, 2, 3, 4, 5, 6, 7, 8, 9, 255},
                                 false,
                                 lacingBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 255})},
                      // Values summed eight at a time: a full page, and large values past it.
                      LacingCase{{255 * 255}, false, ByteVector(255, static_cast<char>(255))},
                      LacingCase{{254, 253, 252, 251, 250, 249, 248, 247, 246, 500},
                                 true,
                                 lacingBytes({254, 253, 252, 251, 250, 249, 248, 247, 246, 255,
                                              245})}));

TEST(PageHeader, InvalidHeaders) {
  const ByteVector good = OggTest::buildPage(PageLayout{{OggTest::filler(40, 1)}});
  // Each entry breaks one requirement: 20 bytes are fewer than the 27 fixed ones, the capture
  // pattern must be "OggS", the segment count must not be 0, and at 27 bytes the count promises a
  // lacing value that is not there.
  struct Case {
    const char *name;
    ByteVector bytes;
  } cases[] = {
      {"short", good.mid(0, 20)},
      {"no capture pattern", ByteVector("OggT") + good.mid(4)},
      {"no segments", OggTest::rawPage(0, 5, 1, 2, ByteVector(), ByteVector())},
      {"short segment table", good.mid(0, 27)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".ogg");
    ReadFile f(s.name());
    // Every case runs twice, read from the file here and parsed from bytes in memory below; both
    // ways must reject it and leave no packet sizes behind.
    Ogg::PageHeader h(&f, 0);
    EXPECT_FALSE(h.isValid());
    EXPECT_TRUE(h.packetSizes().isEmpty());
    Ogg::Page page(&f, 0);
    EXPECT_TRUE(page.packets().isEmpty());
    Ogg::PageHeader parsed(&f, 0, c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(parsed.isValid());
    EXPECT_TRUE(parsed.packetSizes().isEmpty());
  }
  // A header cut short in its lacing values is no header either.
  const ByteVector two = OggTest::buildPage(PageLayout{{OggTest::filler(300, 1)}});
  ScratchFile s = ScratchFile::withBytes(two, ".ogg");
  ReadFile f(s.name());
  // 300 bytes need the lacing values 255 and 45, so the header is 27 + 2 = 29 bytes long. At 28 it
  // is invalid although the file holds the whole page: the length passed in decides, and there is
  // no falling back to the file.
  EXPECT_TRUE(Ogg::PageHeader(&f, 0, two.data(), 29).isValid());
  EXPECT_FALSE(Ogg::PageHeader(&f, 0, two.data(), 28).isValid());
  EXPECT_FALSE(Ogg::PageHeader(&f, 0, nullptr, 0).isValid());
}

// A page whose lacing claims more data than the file holds gives no packets.
TEST(Page, DataPastEndOfFile) {
  // 600 bytes take three lacing values, so the page has 30 + 600 bytes and the cut leaves 590 of
  // the body. The header is still whole and valid, but packets() must come back empty instead of
  // holding a shortened packet.
  const ByteVector page = OggTest::buildPage(PageLayout{{OggTest::filler(600, 1)}});
  ScratchFile s = ScratchFile::withBytes(page.mid(0, page.size() - 10), ".ogg");
  ReadFile f(s.name());
  Ogg::Page p(&f, 0);
  EXPECT_TRUE(p.header()->isValid());
  EXPECT_TRUE(p.packets().isEmpty());
}

TEST(PageHeader, FlagsAndFields) {
  PageLayout layout{{OggTest::filler(10, 1), OggTest::filler(510, 2)}};
  layout.continued = true;
  layout.lastComplete = false;
  layout.eos = true;
  layout.granule = -1;
  layout.sequence = 7;
  // The top bit is set, so a serial number handled as signed would show up in the comparison
  // below.
  layout.serial = 0xdeadbeef;
  // First-page flag set although the sequence number is 7, plus bits 3-7 and a version byte.
  ByteVector bytes = OggTest::buildPage(layout);
  bytes[4] = 1;
  bytes[5] = static_cast<char>(bytes[5] | 0x02 | 0xf0);
  ScratchFile s = ScratchFile::withBytes(bytes, ".ogg");
  ReadFile f(s.name());
  Ogg::Page page(&f, 0);
  const Ogg::PageHeader *h = page.header();
  ASSERT_TRUE(h->isValid());
  EXPECT_TRUE(h->continuedPacket());
  EXPECT_TRUE(h->beginningOfStream());
  EXPECT_TRUE(h->endOfStream());
  EXPECT_FALSE(h->lastPacketComplete());
  EXPECT_EQ(h->granulePosition(), -1);
  EXPECT_EQ(h->streamSerialNumber(), 0xdeadbeefu);
  EXPECT_EQ(h->pageSequenceNumber(), 7);
  // 10 + 510. The unfinished 510 has the lacing values 255 and 255 with no closing 0, and still
  // counts as one packet of 510 bytes.
  EXPECT_EQ(h->dataSize(), 520);
  EXPECT_EQ(toVector(h->packetSizes()), (std::vector<int>{10, 510}));

  // Rendering writes version 0, clears the unknown bits and lets bit 1 follow the number.
  const ByteVector rendered = page.render();
  EXPECT_EQ(rendered[4], 0);
  // 0x01 for the continued packet plus 0x04 for the end of stream. The 0x02 that was read is
  // dropped because the page number is 7.
  EXPECT_EQ(static_cast<unsigned char>(rendered[5]), 0x05);
  EXPECT_EQ(rendered.mid(27), bytes.mid(27));
  // The checksum at bytes 22 to 25 is calculated with those four bytes set to 0, so they are
  // cleared in a copy before it is recalculated; it is stored little-endian.
  ByteVector zeroed = rendered;
  for (int i = 22; i < 26; ++i)
    zeroed[i] = 0;
  EXPECT_EQ(rendered.mid(22, 4).toUInt(false), zeroed.checksum());

  // The opposite case: page number 0 alone brings up the first-page bit, with no setter for the
  // flag called.
  Ogg::PageHeader fresh;
  fresh.setPageSequenceNumber(0);
  fresh.setPacketSizes(List<int>().append(1));
  fresh.setLastPacketComplete(true);
  EXPECT_EQ(static_cast<unsigned char>(fresh.render()[5]), 0x02);
}

// Every page of a real file renders back byte for byte.
TEST(Page, RenderReproducesEncoderPages) {
  const ByteVector bytes =
      ZembraTest::readFile(ZembraTest::dataPath("vorbis-stereo-44100-tagged.ogg"));
  const std::vector<OggTest::RawPage> raw = OggTest::walkPages(bytes);
  ASSERT_EQ(raw.size(), 3u);
  ReadFile f(ZembraTest::dataPath("vorbis-stereo-44100-tagged.ogg").c_str());
  for (const OggTest::RawPage &r : raw) {
    Ogg::Page page(&f, r.offset);
    EXPECT_EQ(page.size(), r.size);
    // The comparison covers the checksum as well, so the one calculated here must match what the
    // encoder wrote.
    EXPECT_EQ(page.render(),
              bytes.mid(static_cast<unsigned int>(r.offset), static_cast<unsigned int>(r.size)));
  }
}

// With the first packet index at 4, the pieces a, b and c are packets 4, 5 and 6, so 3 and 7 lie
// just outside. Packet 5 is complete whatever the two flags say, as it touches neither end. Packet
// 4 loses Complete when continued from the page before, packet 6 when it goes on to the next.
TEST(Page, ContainsPacket) {
  struct Case {
    bool continued;
    bool lastComplete;
    int index;
    int expected;
  } cases[] = {
      {false, true, 3, Ogg::Page::NotPresent},
      {false, true, 7, Ogg::Page::NotPresent},
      {true, false, 5, Ogg::Page::Complete},
      {false, true, 4, Ogg::Page::FirstOnPage | Ogg::Page::Complete},
      {true, true, 4, Ogg::Page::FirstOnPage},
      {false, true, 6, Ogg::Page::LastOnPage | Ogg::Page::Complete},
      {false, false, 6, Ogg::Page::LastOnPage},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.index);
    Ogg::Page page(listOf({"a", "b", "c"}), 1, 2, c.continued, c.lastComplete);
    page.setFirstPacketIndex(4);
    EXPECT_EQ(page.containsPacket(c.index), c.expected);
  }

  // A single piece that neither begins nor ends on the page is not complete.
  const int both = Ogg::Page::FirstOnPage | Ogg::Page::LastOnPage;
  struct Single {
    bool continued;
    bool lastComplete;
    int expected;
  } singles[] = {{false, false, both},
                 {true, true, both},
                 {true, false, both},
                 {false, true, both | Ogg::Page::Complete}};
  for (const Single &c : singles) {
    Ogg::Page page(listOf({"a"}), 1, 2, c.continued, c.lastComplete);
    page.setFirstPacketIndex(0);
    EXPECT_EQ(page.containsPacket(0), c.expected);
  }
}

namespace {

// Takes ownership of the raw pages that paginate() returns and deletes them even when an ASSERT
// leaves the test early. Keep one owner per list and pass it by reference, as renderAll() does.
struct OwnedPages {
  explicit OwnedPages(const List<Ogg::Page *> &l) : pages(l.begin(), l.end()) {}
  ~OwnedPages() {
    for (Ogg::Page *p : pages)
      delete p;
  }
  std::vector<Ogg::Page *> pages;
};

ByteVector renderAll(const OwnedPages &pages) {
  ByteVector out;
  for (Ogg::Page *p : pages.pages)
    out.append(p->render());
  return out;
}

} // namespace

TEST(Paginate, SinglePage) {
  struct Case {
    std::vector<unsigned int> sizes;
    // Whether the lacing values number at most 255: 30000 bytes take 118, so two such packets use
    // 236, while 40000 and 30000 need 157 + 118 = 275. An empty list fits too and still gives one
    // page.
    bool fits;
  } cases[] = {
      {{30000, 30000}, true},
      {{255 * 255 - 1}, true},
      {{255 * 255}, false},    // 256 lacing values
      {{40000, 30000}, false}, // over 255 lacing values
      {{}, true},
  };
  for (const Case &c : cases) {
    // The empty case has no first element to show, hence the 0.
    SCOPED_TRACE(c.sizes.empty() ? 0 : c.sizes[0]);
    ByteVectorList packets;
    for (unsigned int size : c.sizes)
      packets.append(ByteVector(size, 'x'));
    for (Ogg::Page::PaginationStrategy strategy : {Ogg::Page::SinglePage, Ogg::Page::Repaginate}) {
      // Has to exist before paginate() runs to catch its message, and is made anew for each
      // strategy so that an earlier refusal is not counted again.
      ZembraTest::StderrCapture err;
      OwnedPages pages(Ogg::Page::paginate(packets, strategy, 5, 1));
      const bool refused = err.text().find("Ogg::Page::paginate() -- Sorry!  Repagination is not "
                                           "yet implemented.") != std::string::npos;
      // A refusal is an empty list together with the message; Repaginate must split the same
      // packets without a message.
      if (!c.fits && strategy == Ogg::Page::SinglePage) {
        EXPECT_TRUE(pages.pages.empty());
        EXPECT_TRUE(refused);
        continue;
      }
      EXPECT_FALSE(refused);
      if (!c.fits) {
        EXPECT_GT(pages.pages.size(), 1u);
        continue;
      }
      ASSERT_EQ(pages.pages.size(), 1u);
      EXPECT_EQ(pages.pages.front()->packets(), packets);
    }
  }
}

// Repaginated packets fill pages of at most 255 lacing values, are numbered from the first
// page number on, and read back whole through an Ogg file.
TEST(Paginate, RepaginateSpreadsPackets) {
  struct Case {
    const char *name;
    std::vector<unsigned int> sizes;
    // Total lacing values divided by 255, rounded up. For {200000, 300, 5000} that is 785 + 2 + 20
    // = 807, hence 4 pages; 255 * 254 with its closing 0 fills the first page exactly, so 0 and 7
    // go to the second.
    size_t pages;
  } cases[] = {
      {"exactly 255 values of 255 end a page", {255 * 255}, 2},
      {"packet after a full page", {255 * 254, 0, 7}, 2},
      {"large then small", {200000, 300, 5000}, 4},
      {"many small packets", std::vector<unsigned int>(600, 3), 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ByteVectorList packets;
    // A different seed per packet, so that swapped or mixed-up packets do not compare equal.
    unsigned int seed = 0;
    for (unsigned int size : c.sizes)
      packets.append(OggTest::filler(size, seed++));
    OwnedPages pages(
        Ogg::Page::paginate(packets, Ogg::Page::Repaginate, 0x42, 0, false, true, true));
    ASSERT_EQ(pages.pages.size(), c.pages);
    const ByteVector stream = renderAll(pages);
    ASSERT_TRUE(OggTest::wellFormedStream(stream));
    const std::vector<OggTest::RawPage> raw = OggTest::walkPages(stream);
    for (size_t i = 0; i < raw.size(); ++i) {
      EXPECT_EQ(raw[i].serial, 0x42u);
      EXPECT_EQ((raw[i].flags & 0x04) != 0, i + 1 == raw.size()) << "end of stream on page " << i;
      // The continued flag must mirror the end of the page before. It is set after a full page of
      // 255s, but not when that page ends with a closing value, as in the case "packet after a
      // full page".
      EXPECT_EQ((raw[i].flags & 0x01) != 0,
                i > 0 && !pages.pages[i - 1]->header()->lastPacketComplete());
    }

    ScratchFile s = ScratchFile::withBytes(stream, ".ogg");
    OggTest::StreamFile f(s.name());
    for (unsigned int i = 0; i < packets.size(); ++i)
      ASSERT_EQ(f.packet(i), packets[i]) << "packet " << i;
    // isNull() tells the end of the stream from an empty packet, such as the one of size 0 above.
    EXPECT_TRUE(f.packet(packets.size()).isNull());
  }

  // The packet that ends exactly at the page end closes with a lone 0 on the next page.
  OwnedPages pages(
      Ogg::Page::paginate(listOf({ByteVector(255 * 255, 'x')}), Ogg::Page::Repaginate, 1, 0));
  ASSERT_EQ(pages.pages.size(), 2u);
  const ByteVector second = pages.pages[1]->render();
  EXPECT_EQ(lacingOf(second), lacingBytes({0}));
  EXPECT_EQ(static_cast<unsigned char>(second[5]) & 0x01, 0x01);
  // No packet ends on the first page, which a granule position of -1 marks.
  EXPECT_EQ(pages.pages[0]->header()->granulePosition(), -1);
}

// A trailing piece that goes on beyond the pages (last packet not complete) keeps whole
// 255-byte segments and no closing value.
TEST(Paginate, RepaginateUnfinishedLastPiece) {
  // 70000 bytes take 275 lacing values and the piece of 765 bytes takes 3. The first page holds
  // 255 of these 278, the second the other 23.
  ByteVectorList packets;
  packets.append(OggTest::filler(70000, 1));
  packets.append(OggTest::filler(255 * 3, 2));
  OwnedPages pages(Ogg::Page::paginate(packets, Ogg::Page::Repaginate, 1, 4, true, false));
  ASSERT_EQ(pages.pages.size(), 2u);
  EXPECT_TRUE(pages.pages[0]->header()->continuedPacket());
  EXPECT_FALSE(pages.pages[1]->header()->lastPacketComplete());
  const ByteVector last = pages.pages[1]->render();
  // The last entry of the segment table, at 27 + count - 1. A value of 255 there means that the
  // packet goes on.
  EXPECT_EQ(static_cast<unsigned char>(last[27 + static_cast<unsigned char>(last[26]) - 1]), 255);
  // The first packet is split between the pages, so the pieces are compared as one run of bytes,
  // regardless of where they are divided.
  ByteVector joined;
  for (Ogg::Page *p : pages.pages)
    for (const ByteVector &piece : p->packets())
      joined.append(piece);
  EXPECT_EQ(joined, packets[0] + packets[1]);
  EXPECT_EQ(pages.pages[0]->header()->pageSequenceNumber(), 4);
  EXPECT_EQ(pages.pages[1]->header()->pageSequenceNumber(), 5);
}
