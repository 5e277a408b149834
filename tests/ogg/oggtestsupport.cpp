// Test helpers for Ogg streams.
#include <gtest/gtest.h>

#include "oggtestsupport.h"
#include "testsupport.h"

using Zembra::ByteVector;

namespace OggTest {

// A piece becomes one 255 for each full 255 bytes, then a closing value below 255: 300 bytes give
// 255, 45, while 510 give 255, 255, 0 and an empty piece a single 0.
ByteVector lacingFor(const PageLayout &layout) {
  ByteVector lacing;
  for (size_t i = 0; i < layout.pieces.size(); ++i) {
    unsigned int left = layout.pieces[i].size();
    while (left >= 255) {
      lacing.append(static_cast<char>(0xff));
      left -= 255;
    }
    // The closing 0 after an exact multiple of 255 is what ends the packet. When it is left out,
    // any remainder goes unrecorded, so an unfinished last piece must be a multiple of 255 bytes
    // long or the page holds more data than its lacing tells.
    if (i + 1 < layout.pieces.size() || layout.lastComplete) lacing.append(static_cast<char>(left));
  }
  return lacing;
}

ByteVector rawPage(unsigned char flags, long long granule, unsigned int serial,
                   unsigned int sequence, const ByteVector &lacing, const ByteVector &data) {
  ByteVector page("OggS");
  page.append(char(0));
  page.append(static_cast<char>(flags));
  page.append(ByteVector::fromLongLong(granule, false));
  page.append(ByteVector::fromUInt(serial, false));
  page.append(ByteVector::fromUInt(sequence, false));
  // The checksum field, bytes 22 to 25, stays zero while the checksum is computed over the whole
  // page, and is filled in afterwards.
  page.append(ByteVector(4, 0));
  // The count is a single byte, so a page can take at most 255 lacing values.
  page.append(static_cast<char>(lacing.size()));
  page.append(lacing);
  page.append(data);
  const ByteVector crc = ByteVector::fromUInt(page.checksum(), false);
  for (int i = 0; i < 4; ++i)
    page[22 + i] = crc[i];
  return page;
}

ByteVector buildPage(const PageLayout &layout) {
  ByteVector data;
  for (const ByteVector &piece : layout.pieces)
    data.append(piece);
  unsigned char flags = 0;
  if (layout.continued) flags |= 0x01;
  // Sequence number 0 alone marks the page as the beginning of its stream.
  if (layout.sequence == 0) flags |= 0x02;
  if (layout.eos) flags |= 0x04;
  return rawPage(flags, layout.granule, layout.serial, layout.sequence, lacingFor(layout), data);
}

ByteVector filler(unsigned int size, unsigned int seed) {
  ByteVector v(size, 0);
  // The same size and seed give the same bytes on each run; the unsigned arithmetic wraps by
  // design.
  unsigned int x = seed * 2654435761u + 1;
  for (unsigned int i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    v[static_cast<int>(i)] = static_cast<char>(x >> 16);
  }
  return v;
}

std::vector<RawPage> walkPages(const ByteVector &bytes, bool *complete) {
  std::vector<RawPage> pages;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
  const long total = bytes.size();
  long offset = 0;
  while (offset + 27 <= total && std::string(bytes.data() + offset, 4) == "OggS") {
    RawPage page;
    page.offset = offset;
    page.flags = p[offset + 5];
    page.granule = bytes.mid(static_cast<unsigned int>(offset) + 6, 8).toLongLong(false);
    page.serial = bytes.mid(static_cast<unsigned int>(offset) + 14, 4).toUInt(false);
    page.sequence = bytes.mid(static_cast<unsigned int>(offset) + 18, 4).toUInt(false);
    page.segments = p[offset + 26];
    // The lacing table must lie within the bytes before it is summed to get the data size.
    if (offset + 27 + page.segments > total) break;
    long dataSize = 0;
    for (unsigned int i = 0; i < page.segments; ++i)
      dataSize += p[offset + 27 + i];
    page.size = 27 + page.segments + dataSize;
    if (offset + page.size > total) break;
    ByteVector copy =
        bytes.mid(static_cast<unsigned int>(offset), static_cast<unsigned int>(page.size));
    copy.data(); // detach before zeroing the checksum
    const unsigned int stored = copy.mid(22, 4).toUInt(false);
    for (int i = 0; i < 4; ++i)
      copy[22 + i] = 0;
    // A wrong checksum is only recorded and the walk goes on, so callers have to look at
    // checksumOk themselves.
    page.checksumOk = copy.checksum() == stored;
    pages.push_back(page);
    offset += page.size;
  }
  // Empty input counts as complete, with no pages.
  if (complete) *complete = offset == total;
  return pages;
}

::testing::AssertionResult wellFormedStream(const ByteVector &bytes) {
  bool complete = false;
  const std::vector<RawPage> pages = walkPages(bytes, &complete);
  if (!complete) return ::testing::AssertionFailure() << "the pages do not cover the file";
  for (size_t i = 0; i < pages.size(); ++i) {
    if (!pages[i].checksumOk) return ::testing::AssertionFailure() << "bad checksum on page " << i;
    // Numbers are compared with the position in the file whatever the serial, so this suits files
    // of one stream only.
    if (pages[i].sequence != i)
      return ::testing::AssertionFailure()
             << "page " << i << " has sequence number " << pages[i].sequence;
    if (pages[i].segments == 0)
      return ::testing::AssertionFailure() << "page " << i << " has no segments";
  }
  return ::testing::AssertionSuccess();
}

bool haveTools(std::initializer_list<const char *> tools) {
  for (const char *t : tools)
    if (!ZembraTest::haveTool(t)) return false;
  return true;
}

std::string runOutput(const std::string &command) {
  std::string out;
  // A failure is recorded without stopping the test, and the output gathered so far is still
  // returned.
  EXPECT_EQ(ZembraTest::run(command, &out), 0) << command;
  return out;
}

std::string audioMd5(const std::string &path) {
  // The hash covers decoded samples, so it stays the same when a save changes only tags or page
  // layout.
  return runOutput("ffmpeg -v error -i " + ZembraTest::shellQuote(path) +
                   " -map 0:a -f md5 - 2>/dev/null");
}

} // namespace OggTest
