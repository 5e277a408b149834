// Ogg::File: packets across pages and the rewriting of the pages that hold replaced packets.
#include <gtest/gtest.h>

#include "oggpageheader.h"
#include "oggtestsupport.h"
#include "testsupport.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

using namespace Zembra;
using OggTest::PageLayout;
using OggTest::PiecesFile;
using OggTest::StreamFile;
using ZembraTest::ScratchFile;

namespace {

ByteVector streamOf(std::vector<PageLayout> specs) {
  ByteVector out;
  for (size_t i = 0; i < specs.size(); ++i) {
    specs[i].sequence = static_cast<unsigned int>(i);
    out.append(OggTest::buildPage(specs[i]));
  }
  return out;
}

PageLayout page(std::vector<ByteVector> pieces, bool continued = false, bool lastComplete = true,
              long long granule = 0, bool eos = false) {
  PageLayout s;
  s.pieces = std::move(pieces);
  s.continued = continued;
  s.lastComplete = lastComplete;
  s.granule = granule;
  s.eos = eos;
  return s;
}

ByteVector P(unsigned int size, unsigned int seed) {
  return OggTest::filler(size, seed);
}

std::vector<ByteVector> packetsOf(const std::string &path) {
  StreamFile f(path.c_str());
  std::vector<ByteVector> out;
  for (unsigned int i = 0;; ++i) {
    ByteVector p = f.packet(i);
    if (p.isNull()) break;
    out.push_back(p);
  }
  return out;
}

// The page without its sequence number and checksum.
ByteVector masked(const ByteVector &bytes, const OggTest::RawPage &p) {
  ByteVector v = bytes.mid(static_cast<unsigned int>(p.offset), static_cast<unsigned int>(p.size));
  for (int i = 18; i < 26; ++i)
    v[i] = 0;
  return v;
}

} // namespace

struct ReplaceCase {
  const char *name;
  std::vector<PageLayout> pages;
  std::vector<ByteVector> packets; // of the stream as built
  unsigned int index;
  ByteVector replacement;
  size_t firstChangedPage;
  size_t firstUntouchedPage; // pages from here on keep their bytes, apart from the numbering
};

void PrintTo(const ReplaceCase &c, std::ostream *os) {
  *os << c.name;
}

class ReplacePacket : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplacePacket, RewritesOnlyItsPages) {
  const ReplaceCase &c = GetParam();
  const ByteVector before = streamOf(c.pages);
  ScratchFile s = ScratchFile::withBytes(before, ".ogg");
  ASSERT_EQ(packetsOf(s.path()), c.packets);
  {
    StreamFile f(s.name());
    ASSERT_TRUE(f.setPacket(c.index, c.replacement));
    EXPECT_EQ(f.packet(c.index), c.replacement);
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_TRUE(OggTest::wellFormedStream(after));

  std::vector<ByteVector> expected = c.packets;
  expected[c.index] = c.replacement;
  EXPECT_EQ(packetsOf(s.path()), expected);

  // Pages before the rewritten ones are untouched; pages after it keep their bytes apart from
  // the sequence number and checksum, and their numbering continues from the new pages.
  const std::vector<OggTest::RawPage> oldPages = OggTest::walkPages(before);
  const std::vector<OggTest::RawPage> newPages = OggTest::walkPages(after);
  const long prefix = oldPages[c.firstChangedPage].offset;
  EXPECT_EQ(after.mid(0, static_cast<unsigned int>(prefix)),
            before.mid(0, static_cast<unsigned int>(prefix)));
  EXPECT_EQ(newPages.back().flags & 0x04, 0x04);
  const size_t tail = c.pages.size() - c.firstUntouchedPage;
  ASSERT_GE(newPages.size(), tail);
  for (size_t k = 0; k < tail; ++k) {
    const OggTest::RawPage &o = oldPages[c.firstUntouchedPage + k];
    const OggTest::RawPage &n = newPages[newPages.size() - tail + k];
    EXPECT_EQ(masked(after, n), masked(before, o)) << "page " << c.firstUntouchedPage + k;
    if (n.sequence == o.sequence) {
      EXPECT_EQ(after.mid(static_cast<unsigned int>(n.offset), 26),
                before.mid(static_cast<unsigned int>(o.offset), 26));
    }
  }
}

namespace {

// Identification page, a page with packets 1 and 2, audio pages.
std::vector<PageLayout> vorbisLike() {
  return {page({P(30, 0)}), page({P(100, 1), P(200, 2)}),
          page({P(50, 3), P(60, 4)}, false, true, 1000), page({P(70, 5)}, false, true, 2000, true)};
}

// Packet 2 begins on page 1 and ends on page 2, as a setup header after a long comment does.
std::vector<PageLayout> setupSpansPages() {
  return {page({P(30, 0)}), page({P(100, 1), P(510, 2).mid(0, 510)}, false, false),
          page({P(510, 2).mid(510), P(20, 3)}, true, true),
          page({P(70, 5)}, false, true, 2000, true)};
}

ByteVector setupPacket() {
  return P(510, 2).mid(0, 510);
}

// Packet 1 spans pages 1 to 3.
std::vector<PageLayout> packetOverThreePages() {
  const ByteVector big = P(255 * 5 + 40, 9);
  return {page({P(30, 0)}),
          page({big.mid(0, 510)}, false, false),
          page({big.mid(510, 765)}, true, false),
          page({big.mid(1275), P(10, 2)}, true, true),
          page({P(70, 5)}, false, true, 500),
          page({P(80, 6)}, false, true, 900, true)};
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Streams, ReplacePacket,
    ::testing::Values(ReplaceCase{"grow",
                                  vorbisLike(),
                                  {P(30, 0), P(100, 1), P(200, 2), P(50, 3), P(60, 4), P(70, 5)},
                                  1,
                                  P(400, 7),
                                  1,
                                  2},
                      ReplaceCase{"grow over several pages",
                                  vorbisLike(),
                                  {P(30, 0), P(100, 1), P(200, 2), P(50, 3), P(60, 4), P(70, 5)},
                                  1,
                                  P(200 * 1024, 7),
                                  1,
                                  2},
                      ReplaceCase{"shrink to nothing",
                                  vorbisLike(),
                                  {P(30, 0), P(100, 1), P(200, 2), P(50, 3), P(60, 4), P(70, 5)},
                                  1,
                                  ByteVector(""),
                                  1,
                                  2},
                      ReplaceCase{"page ends inside the next packet",
                                  setupSpansPages(),
                                  {P(30, 0), P(100, 1), P(510, 2), P(20, 3), P(70, 5)},
                                  1,
                                  P(150000, 7),
                                  1,
                                  2},
                      ReplaceCase{"packet over three pages",
                                  packetOverThreePages(),
                                  {P(30, 0), P(255 * 5 + 40, 9), P(10, 2), P(70, 5), P(80, 6)},
                                  1,
                                  P(3, 7),
                                  1,
                                  4},
                      ReplaceCase{"last packet of the stream",
                                  vorbisLike(),
                                  {P(30, 0), P(100, 1), P(200, 2), P(50, 3), P(60, 4), P(70, 5)},
                                  5,
                                  P(90000, 8),
                                  3,
                                  4}),
    [](const ::testing::TestParamInfo<ReplaceCase> &param) {
      return ZembraTest::caseName(param.param.name);
    });

// Changed pages 1, 2 and 5 are two runs; each changes the page count, and the pages between
// and after them are renumbered.
TEST(OggFile, SeveralRunsRenumberBetweenAndAfter) {
  std::vector<PageLayout> specs = {page({P(30, 0)}),
                                 page({P(40000, 1)}),
                                 page({P(40000, 2)}),
                                 page({P(10, 3)}, false, true, 10),
                                 page({P(10, 4)}, false, true, 20),
                                 page({P(20, 5)}, false, true, 30),
                                 page({P(10, 6)}, false, true, 40, true)};
  const ByteVector before = streamOf(specs);
  ScratchFile s = ScratchFile::withBytes(before, ".ogg");
  {
    StreamFile f(s.name());
    ASSERT_TRUE(f.setPacket(1, P(5, 11)));
    ASSERT_TRUE(f.setPacket(2, P(6, 12)));
    ASSERT_TRUE(f.setPacket(5, P(70000, 15)));
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_TRUE(OggTest::wellFormedStream(after));
  const std::vector<OggTest::RawPage> pages = OggTest::walkPages(after);
  ASSERT_EQ(pages.size(), 7u); // 1 + 1 + 2 + 2 + 1
  EXPECT_EQ(pages[2].granule, 10);
  EXPECT_EQ(pages[4].granule, -1); // no packet ends on the first page of the split packet
  EXPECT_EQ(pages[5].granule, 30);
  EXPECT_EQ(packetsOf(s.path()), (std::vector<ByteVector>{P(30, 0), P(5, 11), P(6, 12), P(10, 3),
                                                          P(10, 4), P(70000, 15), P(10, 6)}));
}

// After a save the same object reads the new layout and saves again.
TEST(OggFile, WorksOnAfterSave) {
  ScratchFile s = ScratchFile::withBytes(streamOf(setupSpansPages()), ".ogg");
  StreamFile f(s.name());
  const ByteVector sizes[] = {P(100000, 20), P(5, 21), P(70000, 22)};
  for (const ByteVector &data : sizes) {
    ASSERT_TRUE(f.setPacket(1, data));
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.packet(1), data);
    EXPECT_EQ(f.packet(2), setupPacket());
    EXPECT_EQ(f.packet(4), P(70, 5));
    EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
    ASSERT_NE(f.lastPageHeader(), nullptr);
    EXPECT_EQ(f.lastPageHeader()->granulePosition(), 2000);
    EXPECT_EQ(f.lastPageHeader()->pageSequenceNumber(),
              static_cast<int>(OggTest::walkPages(ZembraTest::readFile(s.path())).size()) - 1);
  }
  EXPECT_EQ(packetsOf(s.path()),
            (std::vector<ByteVector>{P(30, 0), P(70000, 22), setupPacket(), P(20, 3), P(70, 5)}));
}

// A later replacement of the same packet is the one written: a save that failed, then a new
// change, must not write the stale data.
TEST(OggFile, LaterReplacementWins) {
  ScratchFile s = ScratchFile::withBytes(streamOf(vorbisLike()), ".ogg");
  {
    StreamFile f(s.name());
    ASSERT_TRUE(f.setPacket(1, P(10, 30)));
    ASSERT_TRUE(f.setPacket(1, P(20, 31)));
    EXPECT_EQ(f.packet(1), P(20, 31));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(packetsOf(s.path())[1], P(20, 31));
}

TEST(OggFile, SaveWithoutChangesWritesNothing) {
  const ByteVector before = streamOf(vorbisLike());
  ScratchFile s = ScratchFile::withBytes(before, ".ogg");
  {
    StreamFile f(s.name());
    EXPECT_EQ(f.packet(3), P(50, 3));
    EXPECT_TRUE(f.save());
  }
  EXPECT_EQ(ZembraTest::readFile(s.path()), before);
}

TEST(OggFile, ReadOnlySaveFails) {
  const ByteVector before = streamOf(vorbisLike());
  ScratchFile s = ScratchFile::withBytes(before, ".ogg");
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        StreamFile f(s.name());
        bool ok = f.setPacket(1, P(999, 1)) && !f.save();
        ok = ok && err.text().find("Ogg::File::save() - Cannot save to a read only file.") !=
                       std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), before);
}

TEST(OggFile, StreamEndsAndDamage) {
  const std::vector<ByteVector> all = {P(30, 0), P(100, 1), P(200, 2),
                                       P(50, 3), P(60, 4),  P(70, 5)};

  // The end-of-stream page stops the reading although another page follows.
  std::vector<PageLayout> specs = vorbisLike();
  specs.push_back(page({P(5, 99)}));
  ScratchFile eos = ScratchFile::withBytes(streamOf(specs), ".ogg");
  EXPECT_EQ(packetsOf(eos.path()), all);
  {
    StreamFile f(eos.name());
    EXPECT_FALSE(f.setPacket(6, P(1, 1)));
    EXPECT_TRUE(f.packet(100).isNull());
    EXPECT_EQ(f.packet(0), all[0]); // still reads after a failed request
  }

  // Junk ahead of the first page is skipped; a last page cut short yields no packets of it.
  const ByteVector stream = streamOf(vorbisLike());
  ScratchFile cut =
      ScratchFile::withBytes(ByteVector("junk") + stream.mid(0, stream.size() - 20), ".ogg");
  EXPECT_EQ(packetsOf(cut.path()), std::vector<ByteVector>(all.begin(), all.begin() + 5));
  {
    StreamFile f(cut.name());
    ASSERT_NE(f.firstPageHeader(), nullptr);
    EXPECT_EQ(f.firstPageHeader()->pageSequenceNumber(), 0);
    EXPECT_FALSE(f.setPacket(5, P(1, 1)));
  }

  // A packet left unfinished by a truncated stream is not returned in part.
  std::vector<PageLayout> open = {page({P(30, 0)}), page({P(510, 1)}, false, false)};
  ScratchFile unfinished = ScratchFile::withBytes(streamOf(open), ".ogg");
  EXPECT_EQ(packetsOf(unfinished.path()), std::vector<ByteVector>{P(30, 0)});

  ScratchFile none = ScratchFile::withBytes(ByteVector(100, 'x'), ".ogg");
  StreamFile f(none.name());
  EXPECT_EQ(f.firstPageHeader(), nullptr);
  EXPECT_EQ(f.lastPageHeader(), nullptr);
  EXPECT_TRUE(f.packet(0).isNull());
}

namespace {

// Packet 1 over `fullPages` pages of `values` lacing values of 255 each, then a page with its
// last `tail` bytes and packet 2; `edit` changes the pages before they are numbered and built.
struct LongPacketCase {
  const char *name;
  unsigned int fullPages;
  unsigned int values;
  unsigned int tail;
  void (*edit)(std::vector<PageLayout> &pages);
  long cutAt; // bytes kept of the built stream, all when 0
};

void PrintTo(const LongPacketCase &c, std::ostream *os) {
  *os << c.name;
}

ByteVector longPacketStream(const LongPacketCase &c) {
  const ByteVector packet = P(c.fullPages * 255 * c.values + c.tail, 1);
  std::vector<PageLayout> pages = {page({P(30, 0)})};
  for (unsigned int i = 0; i < c.fullPages; ++i)
    pages.push_back(page({packet.mid(i * 255 * c.values, 255 * c.values)}, i > 0, false));
  pages.push_back(page({packet.mid(c.fullPages * 255 * c.values), P(40, 2)}, true));
  pages.push_back(page({P(70, 3)}, false, true, 2000, true));
  for (size_t i = 0; i < pages.size(); ++i)
    pages[i].sequence = static_cast<unsigned int>(i);
  if (c.edit) c.edit(pages);
  ByteVector out;
  for (const PageLayout &p : pages)
    out.append(OggTest::buildPage(p));
  return c.cutAt > 0 ? out.mid(0, static_cast<unsigned int>(c.cutAt)) : out;
}

} // namespace

class LongPacket : public ::testing::TestWithParam<LongPacketCase> {};

// However the end of a long packet is found, its pieces are those a walk over every page finds,
// and a packet that walk does not find is not found either; so are the packets after it.
TEST_P(LongPacket, PiecesAsTheWalkFindsThem) {
  ScratchFile s = ScratchFile::withBytes(longPacketStream(GetParam()), ".ogg");
  std::vector<ByteVector> walked;
  {
    StreamFile f(s.name());
    for (unsigned int i = 0; i < 3; ++i)
      walked.push_back(f.packet(i));
  }
  PiecesFile f(s.name());
  const ByteVector found = f.joined(1);
  EXPECT_EQ(found.isNull(), walked[1].isNull());
  EXPECT_EQ(found, walked[1]);
  EXPECT_EQ(f.packet(2), walked[2]);
  // The same where the file keeps the pages it went over, as the packets after it need.
  PiecesFile g(s.name());
  EXPECT_EQ(g.afterHeaders(1), walked[1]);
  EXPECT_EQ(g.packet(2), walked[2]);
  EXPECT_EQ(g.joined(1), walked[1]);
}

// A save after a walk over headers only (jumping over the long packet's full pages) writes what
// a save after reading every page writes, or fails where that one fails.
TEST_P(LongPacket, SaveAfterJumpsAsAfterTheWalk) {
  const ByteVector stream = longPacketStream(GetParam());
  for (unsigned int index = 1; index <= 2; ++index) {
    SCOPED_TRACE(index);
    const ByteVector replacement = P(500 * index, 20 + index);
    ScratchFile walked = ScratchFile::withBytes(stream, ".ogg");
    bool walkedSaved = false;
    {
      StreamFile f(walked.name());
      for (unsigned int i = 0; i < 3; ++i)
        f.packet(i);
      walkedSaved = f.setPacket(index, replacement) && f.save();
    }
    ScratchFile jumped = ScratchFile::withBytes(stream, ".ogg");
    bool jumpedSaved = false;
    {
      StreamFile f(jumped.name());
      jumpedSaved = f.setPacket(index, replacement) && f.save();
    }
    EXPECT_EQ(jumpedSaved, walkedSaved);
    EXPECT_EQ(ZembraTest::readFile(jumped.path()), ZembraTest::readFile(walked.path()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, LongPacket,
    ::testing::Values(
        LongPacketCase{"three_pages", 3, 16, 100, nullptr, 0},
        LongPacketCase{"forty_pages", 40, 16, 3000, nullptr, 0},
        LongPacketCase{"full_lacing_tables", 17, 255, 10, nullptr, 0},
        LongPacketCase{"ends_on_a_page_boundary", 9, 16, 0, nullptr, 0},
        LongPacketCase{"sequence_gap", 30, 16, 100,
                       [](std::vector<PageLayout> &p) {
                         for (size_t i = 7; i < p.size(); ++i)
                           ++p[i].sequence;
                       },
                       0},
        LongPacketCase{"end_of_stream_on_the_last_page", 30, 16, 100,
                       [](std::vector<PageLayout> &p) { p[31].eos = true; }, 0},
        LongPacketCase{"same_size_page_of_another_stream", 30, 16, 100,
                       [](std::vector<PageLayout> &p) {
                         PageLayout other = page({P(255 * 16, 9)}, false, false);
                         other.serial = 0x9999;
                         other.sequence = 5;
                         p.insert(p.begin() + 6, other);
                       },
                       0},
        LongPacketCase{"fewer_values_on_one_page", 30, 16, 100,
                       [](std::vector<PageLayout> &p) { p[9].pieces.front().resize(255 * 13); }, 0},
        LongPacketCase{"lacing_ends_the_packet_early", 30, 16, 100,
                       [](std::vector<PageLayout> &p) {
                         p[9].pieces.front().resize(255 * 16 - 1);
                         p[9].lastComplete = true;
                       },
                       0},
        LongPacketCase{"cut_inside_the_packet", 30, 16, 100, nullptr, 20 * 4123 + 100}),
    [](const ::testing::TestParamInfo<LongPacketCase> &param) {
      return std::string(param.param.name);
    });
