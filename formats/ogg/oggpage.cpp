// Ogg::Page: pages read from a file or built from packets, and the pagination of packets.
#include "oggpage.h"

#include "oggpageheaderrecord.h"

#include <vector>

#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <memory>

namespace Zembra {
namespace Ogg {

namespace {

// A page holds at most this many lacing values: the segment count is one byte.
const unsigned int maxLacingValues = 255;

} // namespace

// A page lives in one of two modes. Read from a file, it has `file` set and no packet list, and
// its body is fetched from the file on demand. Built from packets, it has a null `file`, an offset
// of -1 and its bytes in `packets`. packets(), size() and render() choose their path by these two
// members.
class Page::PagePrivate {
public:
  PagePrivate(Zembra::File *f, long offset) : file(f), fileOffset(offset), header(f, offset) {}
  // The header's record lies in this one: a page read costs one allocation, not two.
  PagePrivate(Zembra::File *f, long offset, const char *headerBytes, unsigned int length)
      : file(f), fileOffset(offset), header(&headerStorage, nullptr, f, offset, headerBytes, length) {}

  Zembra::File *file;
  long fileOffset;
  // Where the page's body begins, just behind its header. It stays 0 on a page built from packets.
  long packetOffset = 0;
  int dataSize = 0;
  // Must stay declared before `header`: members are constructed in this order, and the constructor
  // taking header bytes hands `header` a pointer to this storage.
  PageHeaderStorage headerStorage;
  PageHeader header;
  // Index within the stream of the first packet on this page, -1 until setFirstPacketIndex() is
  // called; containsPacket() counts from it.
  int firstPacketIndex = -1;
  // The packets of a page built from them; a page read from a file has no list at all.
  std::unique_ptr<ByteVectorList> packets;
};

Page::Page(Zembra::File *file, long pageOffset) : d(new PagePrivate(file, pageOffset)) {
  if (file) {
    d->packetOffset = pageOffset + d->header.size();
    d->dataSize = d->header.dataSize();
  }
}

// For a caller that has already read the header bytes. The body still comes from `file`, so
// `pageOffset` must be where those bytes lie.
Page::Page(Zembra::File *file, long pageOffset, const char *headerBytes, unsigned int length)
    : d(new PagePrivate(file, pageOffset, headerBytes, length)) {
  if (file) {
    d->packetOffset = pageOffset + d->header.size();
    d->dataSize = d->header.dataSize();
  }
}

// Makes exactly one page and splits nothing, so the packets must already fit; paginate() sees to
// that with plan().
Page::Page(const ByteVectorList &packets, unsigned int streamSerialNumber, int pageNumber,
           bool continuedPacket, bool lastPacketComplete, bool endOfStream)
    : d(new PagePrivate(nullptr, -1)) {
  // Page number 0 alone does not begin a stream: its first packet must also start here and not be
  // carried over.
  d->header.setBeginningOfStream(pageNumber == 0 && !continuedPacket);
  d->header.setEndOfStream(endOfStream);
  d->header.setContinuedPacket(continuedPacket);
  d->header.setLastPacketComplete(lastPacketComplete);
  d->header.setStreamSerialNumber(streamSerialNumber);
  d->header.setPageSequenceNumber(pageNumber);

  List<int> sizes;
  for (ByteVectorList::ConstIterator it = packets.begin(); it != packets.end(); ++it)
    sizes.append(static_cast<int>(it->size()));
  d->header.setPacketSizes(sizes);
  d->packets.reset(new ByteVectorList(packets));
}

Page::~Page() {
  delete d;
}

long Page::fileOffset() const {
  return d->fileOffset;
}

const PageHeader *Page::header() const {
  return &d->header;
}
PageHeader *Page::header() {
  return &d->header;
}

int Page::firstPacketIndex() const {
  return d->firstPacketIndex;
}
void Page::setFirstPacketIndex(int index) {
  d->firstPacketIndex = index;
}

int Page::packetCount() const {
  return static_cast<int>(d->header.packetCount());
}

// Packets are counted with their pieces, so a packet cut at either end of the page counts too.
// With first index 3 and three packets the page covers 3 to 5: packet 4 is complete, 3 only if not
// continued from the page before, 5 only if it finishes here. A page without packets has `last`
// below `first`, and every index is NotPresent.
Page::PacketPresence Page::containsPacket(int index) const {
  const int first = d->firstPacketIndex;
  const int last = first + packetCount() - 1;
  if (index < first || index > last) return NotPresent;

  int flags = NotPresent;
  if (index == first) flags |= FirstOnPage;
  if (index == last) flags |= LastOnPage;

  const bool continued = d->header.continuedPacket();
  const bool lastComplete = d->header.lastPacketComplete();
  // A lone packet touches both ends of the page, so both conditions must hold, while in the other
  // case each end is judged by itself.
  if (packetCount() == 1) {
    if (!continued && lastComplete) flags |= Complete;
  } else if ((index == first && !continued) || (index == last && lastComplete) ||
             (index != first && index != last)) {
    flags |= Complete;
  }
  return static_cast<PacketPresence>(flags);
}

ByteVectorList Page::packets() const {
  if (d->packets && !d->packets->isEmpty()) return *d->packets;

  ByteVectorList l;
  if (d->file && d->header.isValid()) {
    // One seek is enough, since the packets lie back to back and each read leaves the position at
    // the next. Nothing is kept: another call reads the file again, and the file's position is
    // moved.
    d->file->seek(d->packetOffset);
    for (unsigned int k = 0; k < d->header.packetCount(); ++k) {
      const unsigned int size = static_cast<unsigned int>(d->header.packetSize(k));
      const ByteVector block = d->file->readBlock(size);
      // A short read drops the packets already gathered too, so a caller gets all of the page's
      // packets or none.
      if (block.size() != size) {
        ZEMBRA_DEBUG("Ogg::Page::packets() -- the page's data runs past the end of the file.");
        return ByteVectorList();
      }
      l.append(block);
    }
  } else {
    ZEMBRA_DEBUG("Ogg::Page::packets() -- attempting to read packets from an invalid page.");
  }
  return l;
}

int Page::size() const {
  if (d->file) return d->header.size() + d->header.dataSize();
  // A page built from packets has no sizes read from a file: count what it renders.
  int total = static_cast<int>(d->header.render().size());
  if (d->packets) {
    for (ByteVectorList::ConstIterator it = d->packets->begin(); it != d->packets->end(); ++it)
      total += static_cast<int>(it->size());
  }
  return total;
}

ByteVector Page::render() const {
  ByteVector data = d->header.render();

  // For a page read from a file the body is copied in one block, without splitting it into
  // packets, behind a newly rendered header.
  if (!d->packets || d->packets->isEmpty()) {
    if (d->file) {
      d->file->seek(d->packetOffset);
      data.append(d->file->readBlock(static_cast<unsigned long>(d->dataSize)));
    } else {
      ZEMBRA_DEBUG("Ogg::Page::render() -- this page is empty!");
    }
  } else {
    for (ByteVectorList::ConstIterator it = d->packets->begin(); it != d->packets->end(); ++it)
      data.append(*it);
  }

  // The checksum covers header and body, so it can be computed only once all data is appended. It
  // then goes into bytes 22 to 25 of the page, low byte first.
  const ByteVector checksum = ByteVector::fromUInt(data.checksum(), false);
  char *p = data.data();
  for (int i = 0; i < 4; ++i)
    p[22 + i] = checksum[i];
  return data;
}

// Works on sizes alone and touches no packet data: each piece names a packet, an offset in it and
// a length, from which the caller fetches the bytes.
std::vector<Page::Plan> Page::plan(const std::vector<unsigned int> &sizes, int firstPage,
                                   bool continuedPacket, bool lastPacketComplete,
                                   bool endOfStream) {
  std::vector<Plan> pages;

  // Lacing values a packet takes; an unfinished last piece has no closing value.
  const size_t count = sizes.size();
  // A closed packet of 600 bytes takes 600 / 255 + 1 = 3 values (255, 255, 90), and one of 510
  // also takes 3 (255, 255, 0). An unfinished last piece of 510 takes 2, which relies on its
  // length being a multiple of 255.
  auto lacingFor = [&](size_t index, unsigned int size) {
    const bool closed = index + 1 < count || lastPacketComplete;
    return size / 255 + (closed ? 1 : 0);
  };

  unsigned long long totalSize = 0;
  unsigned long long totalLacing = 0;
  for (size_t i = 0; i < count; ++i) {
    totalSize += sizes[i];
    totalLacing += lacingFor(i, sizes[i]);
  }

  // The largest single closed packet to pass has 65024 bytes: 254 + 1 = 255 values. One byte more
  // needs 256 and goes on to the splitting below. An empty list passes as well and gives one page
  // without pieces.
  if (totalLacing <= maxLacingValues && count + totalSize <= 0xff00) {
    Plan page;
    page.number = firstPage;
    page.continued = continuedPacket;
    page.complete = lastPacketComplete;
    page.endOfStream = endOfStream;
    page.whole = true;
    page.lacing = static_cast<unsigned int>(totalLacing);
    for (size_t i = 0; i < count; ++i)
      page.pieces.push_back(Plan::Piece{i, 0, sizes[i]});
    page.anyPacketEnds = true;
    pages.push_back(page);
    return pages;
  }

  // Fill pages greedily up to 255 lacing values. A packet cut at a page end leaves only
  // values of 255 there; when that cut falls exactly on the packet's end, the closing value
  // (0) opens the next page as a continued, empty piece, as the Ogg framing requires.
  Plan page;
  page.number = firstPage;
  page.continued = continuedPacket;

  // Closes the current page and starts the next, numbered one higher and marked continued when the
  // closed one ended inside a packet. Only the call for the last page can set the end of stream.
  auto flush = [&](bool complete, bool last) {
    page.complete = complete;
    page.endOfStream = last && endOfStream;
    pages.push_back(page);
    const int next = page.number + 1;
    page = Plan();
    page.number = next;
    page.continued = !complete;
  };

  for (size_t i = 0; i < count; ++i) {
    const bool closed = i + 1 < count || lastPacketComplete;
    unsigned int offset = 0;
    unsigned int left = sizes[i];
    for (;;) {
      const unsigned int needed = lacingFor(i, left);
      if (page.lacing + needed <= maxLacingValues) {
        page.pieces.push_back(Plan::Piece{i, offset, left});
        page.lacing += needed;
        if (closed) page.anyPacketEnds = true;
        break;
      }
      const unsigned int room = maxLacingValues - page.lacing;
      // The page was filled exactly by packets that ended on it, as a cut always leaves a fresh
      // page behind. Hence it is closed as complete and the same packet is tried again on the
      // next.
      if (room == 0) {
        flush(true, false);
        continue;
      }
      // `left` cannot underflow: `needed` exceeds `room`, so at least `room` full segments remain.
      // A packet of 100000 bytes on an empty page needs 393 values, so 255 * 255 = 65025 bytes go
      // here and the other 34975 take 138 values on the next page.
      page.pieces.push_back(Plan::Piece{i, offset, room * 255});
      offset += room * 255;
      left -= room * 255;
      page.lacing += room;
      flush(false, false);
    }
  }
  // The page being filled is still pending here and holds at least one piece, because the loop
  // leaves each packet only after placing its end.
  flush(lastPacketComplete, true);
  return pages;
}

// The fixed part of an Ogg page header is 27 bytes, followed by one byte per lacing value: a page
// with one closed packet of 600 bytes takes 27 + 3 + 600 = 630.
long Page::Plan::size() const {
  long total = 27 + static_cast<long>(lacing);
  for (const Piece &piece : pieces)
    total += piece.length;
  return total;
}

// The pages are allocated here and belong to the caller.
List<Page *> Page::paginate(const ByteVectorList &packets, PaginationStrategy strategy,
                            unsigned int streamSerialNumber, int firstPage, bool continuedPacket,
                            bool lastPacketComplete, bool endOfStream) {
  std::vector<unsigned int> sizes;
  sizes.reserve(packets.size());
  for (ByteVectorList::ConstIterator it = packets.begin(); it != packets.end(); ++it)
    sizes.push_back(it->size());
  const std::vector<Plan> plans =
      plan(sizes, firstPage, continuedPacket, lastPacketComplete, endOfStream);

  List<Page *> pages;
  if (plans.size() == 1 && plans.front().whole) {
    pages.append(new Page(packets, streamSerialNumber, firstPage, continuedPacket,
                          lastPacketComplete, endOfStream));
    return pages;
  }
  // Packets that fit one page were handled above whatever the strategy. Spreading them over
  // several needs Repaginate; otherwise the list comes back empty, which a caller must check.
  if (strategy != Repaginate) {
    ZEMBRA_DEBUG("Ogg::Page::paginate() -- Sorry!  Repagination is not yet implemented.");
    return pages;
  }
  for (const Plan &p : plans) {
    ByteVectorList pagePackets;
    for (const Plan::Piece &piece : p.pieces)
      pagePackets.append(
          packets[static_cast<unsigned int>(piece.packet)].mid(piece.offset, piece.length));
    pages.append(p.page(pagePackets, streamSerialNumber));
  }
  return pages;
}

// `packets` holds the bytes of this plan's pieces, one entry per piece in the same order. The
// caller owns the new page.
Page *Page::Plan::page(const ByteVectorList &packets, unsigned int streamSerialNumber) const {
  Page *page = new Page(packets, streamSerialNumber, number, continued, complete, endOfStream);
  // No packet finishes on this page: the framing gives it no granule position.
  if (!anyPacketEnds) page->header()->setGranulePosition(-1);
  return page;
}

} // namespace Ogg
} // namespace Zembra
