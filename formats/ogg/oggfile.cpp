// Ogg::File: packets read across pages, and the in-place rewriting of the pages that hold
// replaced packets.
#include "oggfile.h"

#include "oggpacketdata.h"
#include "oggpage.h"
#include "oggpageheader.h"
#include "oggpageheaderrecord.h"
#include "xiphcomment.h"
#include "xiphcommentpieces.h"
#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zsplice.h"
#include "zstring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <vector>

namespace Zembra {
namespace Ogg {

namespace {

struct PageRange {
  int first;
  int last;
  int size() const { return last - first + 1; }
};

// Packets of a run up to this size have their new pages made before the save writes them.
const long pagesInHandSize = 1024 * 1024;

// The stretch at the start of the file that opening it reads anyway, and the size of a file
// read whole by its first read: page headers there are taken from what was read. Past it they
// are read alone, so that following a long packet reads its page headers and none of the
// bodies between them.
const long headBytes = 4 * 1024;
const long smallFileSize = 16 * 1024;

// The end of the file looked at first for the last page: one read of it.
const unsigned int tailSize = 4 * 1024;

// Comment headers at least this large are parsed from the file piece by piece.
const unsigned int largeCommentSize = 32 * 1024;

// `count` pages from `first` on, one after another, each of one unfinished piece over
// `segments` lacing values of 255.
struct UncheckedRun {
  long first;
  unsigned int count;
  unsigned int segments;
};

bool piecesOnPages(unsigned int serial, long start, const ByteVector &span,
                   const DeferredBytes::Pieces &pieces);
// Whether `bytes` begin with a full page of the stream with as many lacing values as `header`.
bool sameFullPage(const ByteVector &bytes, const PageHeader *header, unsigned int serial);

// The page marker, made once rather than for every search.
const ByteVector &pageMarker() {
  static const ByteVector marker("OggS");
  return marker;
}

} // namespace

class File::FilePrivate {
public:
  // Only what the members' own ends leave: the pages made in place and the last header.
  ~FilePrivate() {
    for (Page *p : pages)
      dropPage(p);
    dropLastHeader();
  }

  void clearPages() {
    for (Page *p : pages)
      dropPage(p);
    slotsUsed = 0;
    pages.clear();
    pageData.clear();
    head = ByteVector();
    haveHead = false;
    dropLastHeader();
    lastPageOffset = -1;
    packetToPages.clear();
    pastStreamStarts = false;
    currentPage = nullptr;
    currentPacketPage = nullptr;
    currentPackets.reset();
    piecesIndex = -1;
    pieces.clear();
    unchecked.clear();
    standIns.clear();
    jumpedPacket = -1;
  }

  // The stream followed; the pages of every other stream are passed over.
  unsigned int streamSerialNumber = 0;
  // A page of the followed stream past its first ones has been read: a stream that begins
  // after it starts the next link of a chained file, where the followed stream has ended.
  bool pastStreamStarts = false;
  // Every page read so far, in file order; owned.
  std::vector<Page *> pages;
  // The data of each page, taken on the walk that found it (views of the file's windows), so
  // that a packet spread over many pages is not read a second time.
  // `read` tells whether `bytes` hold the page's data yet: a walk over headers only leaves it
  // unread. `jumped`: a page jumped over, its header taken as alike and not read yet. One list
  // for all of it, so that a page costs no entries in other lists.
  struct PageData {
    ByteVector bytes;
    bool read = false;
    bool jumped = false;
  };
  std::vector<PageData> pageData;
  // Held in place with its record, once looked for: the lookup allocates nothing.
  alignas(PageHeader) unsigned char lastHeaderSpace[sizeof(PageHeader)];
  PageHeaderStorage lastHeaderRecord;
  unsigned char lastHeaderLacing[255];
  PageHeader *lastPageHeader = nullptr;
  void dropLastHeader() {
    if (lastPageHeader) lastPageHeader->~PageHeader();
    lastPageHeader = nullptr;
  }
  long lastPageOffset = -1;
  // More than one stream begins the file: their pages may lie among the followed stream's.
  bool multiplexed = false;
  // For each packet, the first and last index of the pages holding its pieces: a packet lies
  // on consecutive pages.
  std::vector<PageRange> packetToPages;
  // New contents by packet index; a later replacement of the same packet wins.
  std::map<unsigned int, Splice::Data> replacedPackets;
  // Packets added after a replaced one, by its index.
  std::map<unsigned int, ByteVector> addedPackets;
  // Rewritten packets get a page (or pages) each.
  bool packetPerPage = false;
  Page *currentPage = nullptr;
  Page *currentPacketPage = nullptr;
  // Made only for a page whose data could not be read whole.
  std::unique_ptr<ByteVectorList> currentPackets;
  // The pieces last found by packetPieces(): a format asks for its comment's twice.
  long piecesIndex = -1;
  std::vector<std::pair<long, unsigned int>> pieces;
  // Full pages of long packets taken as alike without their headers being read.
  std::vector<UncheckedRun> unchecked;
  // Whether the page at the index is one jumped over; with `forget` it is one no longer.
  bool wasSkipped(int pageIndex, bool forget = false) {
    PageData &data = pageData[static_cast<size_t>(pageIndex)];
    const bool was = data.jumped;
    if (forget) data.jumped = false;
    return was;
  }
  // The packet whose full pages the walk last jumped over: one run of jumps a packet.
  long jumpedPacket = -1;

  // Pages jumped over in one jump, all alike: their Page objects (null in `pages` until then)
  // are made only when a page is asked for, most opens never asking.
  struct StandInRun {
    size_t firstIndex; // in `pages`
    long count;
    long firstOffset;
    unsigned int firstSequence;
    unsigned int segments;
    int packetIndex;
    long step() const { return 27 + 256 * static_cast<long>(segments); }
  };
  std::vector<StandInRun> standIns;
  Zembra::File *file = nullptr;

  // The start of the file as the read window holding it has it (the whole of a small file):
  // the first pages' headers and data are views of it, with no read of the file each. Taken
  // when first needed and let go with the pages, before the file changes.
  ByteVector head;
  bool haveHead = false;
  const ByteVector &headView() {
    if (!haveHead) {
      haveHead = true;
      const long fileLength = file->length();
      file->seek(0);
      head = file->readBlock(static_cast<unsigned long>(fileLength <= smallFileSize ? fileLength
                                                                                     : headBytes));
    }
    return head;
  }
  // Whether the head holds the n bytes at offset.
  bool inHead(long offset, unsigned long n) {
    const ByteVector &h = headView();
    return offset >= 0 && n <= h.size() && static_cast<unsigned long>(offset) <= h.size() - n;
  }
  // seek(offset) and readBlock(n), the position left where they leave it.
  ByteVector read(long offset, unsigned long n) {
    if (inHead(offset, n)) {
      file->seek(offset + static_cast<long>(n));
      return head.mid(static_cast<unsigned int>(offset), static_cast<unsigned int>(n));
    }
    file->seek(offset);
    return file->readBlock(n);
  }

  // The first pages read lie here rather than apart: most opens read no more than these.
  static const unsigned int pageSlotCount = 6;
  struct PageSlot {
    alignas(Page) unsigned char bytes[sizeof(Page)];
  };
  PageSlot pageSlots[pageSlotCount];
  unsigned int slotsUsed = 0;
  Page *makePage(long offset, const char *header, unsigned int headerSize) {
    if (slotsUsed < pageSlotCount)
      return new (pageSlots[slotsUsed++].bytes) Page(file, offset, header, headerSize);
    return new Page(file, offset, header, headerSize);
  }
  // Ends a page made by makePage(); the slot of the last one made is free again.
  void dropPage(Page *p) {
    if (!p) return;
    const unsigned char *at = reinterpret_cast<const unsigned char *>(p);
    if (at >= pageSlots[0].bytes && at < pageSlots[pageSlotCount - 1].bytes + sizeof(Page)) {
      p->~Page();
      if (slotsUsed > 0 && at == pageSlots[slotsUsed - 1].bytes) --slotsUsed;
      return;
    }
    delete p;
  }

  // The run holding the page at the index, which is a stand-in not made yet.
  const StandInRun &standInRun(size_t pageIndex) const {
    auto at = std::upper_bound(
        standIns.begin(), standIns.end(), pageIndex,
        [](size_t index, const StandInRun &run) { return index < run.firstIndex; });
    return *(at - 1);
  }
  long pageOffset(size_t pageIndex) const {
    if (const Page *p = pages[pageIndex]) return p->fileOffset();
    const StandInRun &run = standInRun(pageIndex);
    return run.firstOffset + static_cast<long>(pageIndex - run.firstIndex) * run.step();
  }
  Page *page(size_t pageIndex) {
    Page *p = pages[pageIndex];
    return p ? p : makeStandIn(pageIndex);
  }
  Page *makeStandIn(size_t pageIndex);
};

// Out of the way of page(): most opens make none.
Page *File::FilePrivate::makeStandIn(size_t pageIndex) {
  const StandInRun &run = standInRun(pageIndex);
  const long k = static_cast<long>(pageIndex - run.firstIndex);
  // The page it was jumped from: one unfinished piece.
  unsigned char alike[27 + 255];
  std::memcpy(alike, "OggS", 4);
  alike[4] = 0;
  alike[5] = 0x01;
  std::memset(alike + 6, 0xff, 8);
  const unsigned int number = run.firstSequence + static_cast<unsigned int>(k);
  for (int i = 0; i < 4; ++i) {
    alike[14 + i] = static_cast<unsigned char>(streamSerialNumber >> (8 * i));
    alike[18 + i] = static_cast<unsigned char>(number >> (8 * i));
    alike[22 + i] = 0;
  }
  alike[26] = static_cast<unsigned char>(run.segments);
  std::memset(alike + 27, 0xff, run.segments);
  Page *p = makePage(run.firstOffset + k * run.step(), reinterpret_cast<const char *>(alike),
                     27 + run.segments);
  p->setFirstPacketIndex(run.packetIndex);
  pages[pageIndex] = p;
  return p;
}

namespace {

// One run of consecutive changed pages, rendered anew.
struct Rewrite {
  long offset = 0;       // where the run starts in the file
  long length = 0;       // bytes the run occupies now
  int firstSequence = 0; // sequence number of the run's first page as read
  int oldPageCount = 0;
  Splice::Data data; // the new pages, then the other streams' pages that lay among the old ones
  int newPageCount = 0;
};

// Plans the renumbering of the pages of the stream in [from, to) (to < 0: to the end of the
// stream) by `shift`: their sequence numbers and checksums. Pages of other streams are left
// alone.
bool renumberPages(Zembra::File *file, Splice &splice, unsigned int serial, long from, long to,
                   int shift) {
  long offset = from;
  const long fileLength = file->length();
  while (offset < fileLength && (to < 0 || offset < to)) {
    PageHeader header(file, offset);
    if (!header.isValid()) break;
    const long pageSize = static_cast<long>(header.size()) + header.dataSize();
    if (offset + pageSize > fileLength) break;
    if (header.streamSerialNumber() == serial) {
      file->seek(offset);
      ByteVector page = file->readBlock(static_cast<unsigned long>(pageSize));
      if (page.size() != static_cast<unsigned int>(pageSize)) return false;
      // Unsigned, as stored: the number wraps rather than overflows.
      const ByteVector number = ByteVector::fromUInt(
          static_cast<unsigned int>(header.pageSequenceNumber()) + static_cast<unsigned int>(shift),
          false);
      char *p = page.data();
      for (int i = 0; i < 4; ++i) {
        p[18 + i] = number[i];
        p[22 + i] = 0;
      }
      const ByteVector checksum = ByteVector::fromUInt(page.checksum(), false);
      for (int i = 0; i < 4; ++i)
        p[22 + i] = checksum[i];
      splice.replace(offset + 18, 8, page.mid(18, 8));
      if (header.endOfStream()) break;
    }
    offset += pageSize;
  }
  return true;
}

// `length` bytes from `from` of packet data, stretches of the file read from it.
ByteVector readData(Zembra::File *file, const Splice::Data &data, long from, long length) {
  ByteVectorList parts;
  long at = 0;
  for (const Splice::Data::Piece &piece : data.pieces()) {
    const long start = std::max(from, at);
    const long end = std::min(from + length, at + piece.length);
    if (start < end) {
      if (piece.kind == Splice::Data::Piece::Bytes) {
        parts.append(piece.bytes.mid(static_cast<unsigned int>(start - at),
                                     static_cast<unsigned int>(end - start)));
      } else if (piece.kind == Splice::Data::Piece::FileStretch) {
        file->seek(piece.offset + (start - at));
        parts.append(file->readBlock(static_cast<unsigned long>(end - start)));
        if (parts.back().size() != static_cast<unsigned int>(end - start)) return ByteVector::null;
      } else {
        return ByteVector::null; // packets are never made of made bytes
      }
    }
    at += piece.length;
  }
  if (parts.size() == 1) return parts.front();
  return parts.toByteVector(ByteVector());
}

// The new pages of a run as splice data: made now from packets in hand, else made one at a time
// when the save writes them.
Splice::Data makePages(Zembra::File *file, unsigned int serial,
                       const std::vector<Page::Plan> &plans,
                       const std::vector<Splice::Data> &packets, long long granule) {
  // Small packets in hand: the pages are made now. Others are made one page at a time as the
  // save writes them, so that a large packet is never held twice.
  bool inHand = true;
  long packetBytes = 0;
  for (const Splice::Data &p : packets) {
    inHand = inHand && p.isInHand();
    packetBytes += p.size();
  }
  inHand = inHand && packetBytes < pagesInHandSize;
  // A page ends with the last packet's granule position where a packet finishes on it.
  auto render = [serial, granule](const Page::Plan &plan, const ByteVectorList &pieces) {
    std::unique_ptr<Page> page(plan.page(pieces, serial));
    const bool packetEnds = page->packetCount() > 1 || page->header()->lastPacketComplete();
    page->header()->setGranulePosition(packetEnds ? granule : -1);
    return page->render();
  };
  if (inHand) {
    ByteVectorList rendered;
    for (const Page::Plan &plan : plans) {
      ByteVectorList pieces;
      for (const Page::Plan::Piece &piece : plan.pieces)
        pieces.append(packets[piece.packet].inHand().mid(piece.offset, piece.length));
      rendered.append(render(plan, pieces));
    }
    return Splice::Data(rendered.toByteVector(ByteVector()));
  }
  // The stretches of the old file the pages hand on unchanged, so that waiting values there
  // follow the save rather than being read before it.
  std::vector<Splice::Data::Carried> carried;
  long total = 0;
  for (const Page::Plan &plan : plans) {
    // The pieces follow the header and its lacing values.
    long at = total + 27 + static_cast<long>(plan.lacing);
    for (const Page::Plan::Piece &piece : plan.pieces) {
      const long from = piece.offset, to = from + piece.length;
      long start = 0;
      for (const Splice::Data::Piece &p : packets[piece.packet].pieces()) {
        const long a = std::max(from, start), b = std::min(to, start + p.length);
        if (a < b && p.kind == Splice::Data::Piece::FileStretch)
          carried.push_back({p.offset + (a - start), b - a, at + (a - from)});
        start += p.length;
      }
      at += piece.length;
    }
    total += plan.size();
  }
  Splice::Data out;
  out.appendMade(
      total,
      [file, plans, packets, render](const Splice::Data::Sink &sink) {
        for (const Page::Plan &plan : plans) {
          ByteVectorList pieces;
          for (const Page::Plan::Piece &piece : plan.pieces) {
            const ByteVector bytes =
                readData(file, packets[piece.packet], piece.offset, piece.length);
            if (bytes.size() != piece.length) return false;
            pieces.append(bytes);
          }
          const ByteVector page = render(plan, pieces);
          if (static_cast<long>(page.size()) != plan.size() || !sink(page.data(), page.size()))
            return false;
        }
        return true;
      },
      std::move(carried));
  return out;
}

} // namespace

File::File(const char *file) : Zembra::File(file), d(new FilePrivate) {
  d->file = this;
}

File::~File() {
  delete d;
}

ByteVector File::packet(unsigned int index) {
  std::map<unsigned int, Splice::Data>::const_iterator replaced = d->replacedPackets.find(index);
  if (replaced != d->replacedPackets.end())
    return readData(this, replaced->second, 0, replaced->second.size());

  if (!findPacket(index)) {
    ZEMBRA_DEBUG("Ogg::File::packet() -- Could not find the requested packet.");
    return ByteVector::null;
  }

  // The packet has one piece on each page it is listed on.
  auto pieceOn = [this, index](int pageIndex, ByteVector &out) {
    Page *page = d->page(static_cast<size_t>(pageIndex));
    const unsigned int piece = index - static_cast<unsigned int>(page->firstPacketIndex());
    const PageHeader *header = page->header();
    FilePrivate::PageData &data = d->pageData[static_cast<size_t>(pageIndex)];
    if (!data.read) {
      if (d->wasSkipped(pageIndex)) {
        // A page jumped over: its header is read with its data and must be the one taken.
        seek(page->fileOffset());
        const ByteVector whole = readBlock(static_cast<unsigned long>(page->size()));
        if (!sameFullPage(whole, header, d->streamSerialNumber)) return false;
        d->wasSkipped(pageIndex, true);
        data.bytes = whole.mid(static_cast<unsigned int>(header->size()));
      } else {
        data.bytes = d->read(page->fileOffset() + header->size(),
                             static_cast<unsigned long>(header->dataSize()));
      }
      data.read = true;
    }
    const ByteVector &pageData = data.bytes;
    if (pageData.size() == static_cast<unsigned int>(header->dataSize())) {
      // The pieces lie one after another in the page's data.
      if (piece >= header->packetCount()) return false;
      unsigned int offset = 0;
      for (unsigned int k = 0; k < piece; ++k)
        offset += static_cast<unsigned int>(header->packetSize(k));
      out = pageData.mid(offset, static_cast<unsigned int>(header->packetSize(piece)));
      return true;
    }
    if (d->currentPacketPage != page || !d->currentPackets) {
      d->currentPacketPage = page;
      d->currentPackets.reset(new ByteVectorList(page->packets()));
    }
    if (piece >= d->currentPackets->size()) return false;
    out = (*d->currentPackets)[piece];
    return true;
  };

  const PageRange onPages = d->packetToPages[index];
  ByteVector piece;
  if (onPages.size() == 1) {
    if (pieceOn(onPages.first, piece)) return piece;
    ZEMBRA_DEBUG("Ogg::File::packet() -- Could not find the requested packet.");
    return ByteVector::null;
  }
  // Pieces on several pages are joined once at the end.
  ByteVectorList pieces;
  for (int pageIndex = onPages.first; pageIndex <= onPages.last; ++pageIndex) {
    if (!pieceOn(pageIndex, piece)) {
      ZEMBRA_DEBUG("Ogg::File::packet() -- Could not find the requested packet.");
      return ByteVector::null;
    }
    pieces.append(piece);
  }
  return pieces.toByteVector(ByteVector());
}

bool File::setPacket(unsigned int index, const ByteVector &data) {
  return setPacket(index, PacketData{Splice::Data(data)});
}

bool File::setPacket(unsigned int index, const PacketData &packet) {
  const Splice::Data &data = packet.data;
  // Only where the packet lies is needed, not its bytes.
  if (!findPacket(index, false)) {
    ZEMBRA_DEBUG("Ogg::File::setPacket() -- Could not set the requested packet.");
    return false;
  }
  d->replacedPackets[index] = data;
  d->addedPackets.erase(index);
  return true;
}

void File::setPacketPerPage(bool packetPerPage) {
  d->packetPerPage = packetPerPage;
}

bool File::addPacketAfter(unsigned int index, const ByteVector &data) {
  if (!d->replacedPackets.count(index)) return false;
  d->addedPackets[index] = data;
  return true;
}

XiphComment *File::readXiphComment(unsigned int index, const ByteVector &signature) {
  // The signature first, from the packet's first page: a packet of another codec (the stream
  // of a file given the wrong name) is not followed over all its pages.
  if (!d->replacedPackets.count(index)) {
    while (d->packetToPages.size() <= index) {
      if (!nextPage(false)) return nullptr;
    }
    const ByteVector head = packetHead(index, signature.size());
    if (!head.isNull() && head != signature) return nullptr;
  }
  // A packet that ends on the one page it begins on is read whole: no list of pieces for it.
  bool onOnePage = false;
  if (!d->replacedPackets.count(index) && index < d->packetToPages.size()) {
    const PageRange onPages = d->packetToPages[index];
    const Page *last = d->page(static_cast<size_t>(onPages.last));
    onOnePage = onPages.first == onPages.last &&
                (last->firstPacketIndex() + last->packetCount() - 1 != static_cast<int>(index) ||
                 last->header()->lastPacketComplete());
  }
  std::vector<std::pair<long, unsigned int>> pieces;
  if (!onOnePage && packetPieces(index, pieces) && pieces.size() >= 2 &&
      pieces.front().second >= signature.size()) {
    unsigned long long total = 0;
    for (const auto &piece : pieces)
      total += piece.second;
    if (total >= largeCommentSize) {
      seek(pieces.front().first);
      if (readBlock(signature.size()) != signature) return nullptr;
      pieces.front().first += static_cast<long>(signature.size());
      pieces.front().second -= signature.size();
      if (d->unchecked.empty()) return new XiphComment(this, pieces);
      // Some of its pages were jumped over: a value's bytes are handed out only once the page
      // headers among them are found to be what was taken.
      const unsigned int serial = d->streamSerialNumber;
      return XiphCommentPieces::read(
          this, pieces,
          [serial](long start, const ByteVector &span, const DeferredBytes::Pieces &held) {
            return piecesOnPages(serial, start, span, held);
          });
    }
  }
  const ByteVector data = packet(index);
  if (!data.startsWith(signature)) return nullptr;
  return new XiphComment(data.mid(signature.size()));
}

ByteVector File::packetHead(unsigned int index, unsigned int length) {
  if (d->replacedPackets.count(index) || index >= d->packetToPages.size()) return ByteVector::null;
  const Page *page = d->page(static_cast<size_t>(d->packetToPages[index].first));
  const PageHeader *header = page->header();
  const unsigned int piece = index - static_cast<unsigned int>(page->firstPacketIndex());
  if (piece >= header->packetCount() ||
      static_cast<unsigned int>(header->packetSize(piece)) < length)
    return ByteVector::null;
  long offset = page->fileOffset() + header->size();
  for (unsigned int k = 0; k < piece; ++k)
    offset += header->packetSize(k);
  return d->read(offset, length);
}

long File::packetSize(unsigned int index) {
  std::map<unsigned int, Splice::Data>::const_iterator replaced = d->replacedPackets.find(index);
  if (replaced != d->replacedPackets.end()) return replaced->second.size();
  std::vector<std::pair<long, unsigned int>> pieces;
  if (!packetPieces(index, pieces)) return 0;
  long size = 0;
  for (const auto &piece : pieces)
    size += piece.second;
  return size;
}

bool File::acceptsStream(const ByteVector &) const {
  return true;
}

const PageHeader *File::firstPageHeader() {
  if (d->pages.empty() && !nextPage(false)) return nullptr;
  return d->pages.front()->header();
}

const PageHeader *File::lastPageHeader() {
  if (d->lastPageHeader) return d->lastPageHeader->isValid() ? &*d->lastPageHeader : nullptr;
  if (!firstPageHeader()) return nullptr;
  const long first = d->pages.front()->fileOffset();
  // Backwards from the end to the last page of the followed stream: the pages of a stream
  // chained after it are passed over. The end of the file first, from one read of it.
  const long fileLength = length();
  const long tailStart = std::max(first, fileLength - static_cast<long>(tailSize));
  seek(tailStart);
  const ByteVector tail = readBlock(static_cast<unsigned long>(fileLength - tailStart));
  const char *bytes = tail.data();
  for (size_t end = tail.size(); end >= 4;) {
    const void *found = memrchr(bytes, 'O', end - 3);
    if (!found) break;
    const size_t at = static_cast<size_t>(static_cast<const char *>(found) - bytes);
    end = at + 3; // the next candidate starts before this one
    if (std::memcmp(bytes + at, "OggS", 4) != 0) continue;
    d->dropLastHeader();
    const PageHeader &header = *(d->lastPageHeader = new (d->lastHeaderSpace)
                                     PageHeader(&d->lastHeaderRecord, d->lastHeaderLacing, this,
                                                tailStart + static_cast<long>(at), bytes + at,
                                                static_cast<unsigned int>(tail.size() - at)));
    if (header.isValid() && header.streamSerialNumber() == d->streamSerialNumber) {
      d->lastPageOffset = tailStart + static_cast<long>(at);
      return &header;
    }
  }
  for (long offset = tailStart > first ? rfind(pageMarker(), tailStart + 3) : -1; offset >= first;
       offset = offset > 0 ? rfind(pageMarker(), offset + 3) : -1) {
    d->dropLastHeader();
    const PageHeader &header =
        *(d->lastPageHeader = new (d->lastHeaderSpace) PageHeader(this, offset));
    if (header.isValid() && header.streamSerialNumber() == d->streamSerialNumber) {
      d->lastPageOffset = offset;
      return &header;
    }
  }
  d->dropLastHeader();
  d->lastPageHeader = new (d->lastHeaderSpace) PageHeader();
  return nullptr;
}

bool File::save() {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("Ogg::File::save() - Cannot save to a read only file.");
    return failSave(SaveError::ReadOnly);
  }
  if (d->replacedPackets.empty()) return true;

  // The pages that hold replaced packets, ascending.
  std::vector<int> changed;
  for (const auto &entry : d->replacedPackets) {
    if (!findPacket(entry.first, false)) {
      ZEMBRA_DEBUG("Ogg::File::save() -- a replaced packet is no longer in the stream.");
      return failSave(SaveError::InvalidFile);
    }
    const PageRange onPages = d->packetToPages[entry.first];
    for (int pageIndex = onPages.first; pageIndex <= onPages.last; ++pageIndex)
      changed.push_back(pageIndex);
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  // Values still in the file are copied from where the jumps put them: only if the pages
  // jumped over are what they were taken for.
  if (!checkSkippedPages()) {
    ZEMBRA_DEBUG("Ogg::File::save() -- the pages of a long packet are not what they seemed.");
    return failSave(SaveError::InvalidFile);
  }

  std::vector<std::vector<int>> runs;
  for (int pageIndex : changed) {
    if (runs.empty() || runs.back().back() + 1 != pageIndex) runs.emplace_back();
    runs.back().push_back(pageIndex);
  }

  // Build every run's new pages before touching the file, so that a run that cannot be
  // rendered leaves the file as it was. Sequence numbers follow the pages added or lost by the
  // runs before.
  std::vector<Rewrite> rewrites;
  int shift = 0;
  for (const std::vector<int> &run : runs) {
    const Page *firstPage = d->page(static_cast<size_t>(run.front()));
    const Page *lastPage = d->page(static_cast<size_t>(run.back()));
    const unsigned int firstIndex = static_cast<unsigned int>(firstPage->firstPacketIndex());
    const unsigned int lastIndex =
        static_cast<unsigned int>(lastPage->firstPacketIndex() + lastPage->packetCount() - 1);
    // A packet begun before the run or going on after it keeps its other pieces where they
    // are: only the piece on the run's end page is taken.
    const bool continued = d->packetToPages[firstIndex].first < run.front();
    const bool lastComplete = lastPage->header()->lastPacketComplete();

    std::vector<Splice::Data> packets;
    Rewrite rewrite;
    rewrite.offset = firstPage->fileOffset();
    rewrite.firstSequence = firstPage->header()->pageSequenceNumber();
    rewrite.oldPageCount = static_cast<int>(run.size());
    rewrite.length = lastPage->fileOffset() + lastPage->size() - rewrite.offset;
    // Pages of other streams among the run's pages go, unchanged and in their order, after the
    // run's new pages.
    ByteVectorList foreign;
    for (size_t k = 0; k + 1 < run.size(); ++k) {
      const Page *page = d->page(static_cast<size_t>(run[k]));
      const long end = page->fileOffset() + page->size();
      const long next = d->page(static_cast<size_t>(run[k + 1]))->fileOffset();
      if (next > end) {
        seek(end);
        const ByteVector between = readBlock(static_cast<unsigned long>(next - end));
        if (between.size() != static_cast<unsigned int>(next - end)) return false;
        foreign.append(between);
      }
    }

    for (unsigned int i = firstIndex; i <= lastIndex; ++i) {
      std::map<unsigned int, Splice::Data>::const_iterator replaced = d->replacedPackets.find(i);
      ByteVector data;
      if (i == firstIndex && continued) {
        const ByteVectorList pieces = firstPage->packets();
        if (pieces.isEmpty()) return failSave(SaveError::InvalidFile);
        data = pieces.front();
        if (i == lastIndex && !lastComplete && firstPage != lastPage) {
          // Cannot happen for a run built from whole packets; refuse rather than guess.
          return failSave(SaveError::InvalidFile);
        }
      } else if (i == lastIndex && !lastComplete) {
        const ByteVectorList pieces = lastPage->packets();
        if (pieces.isEmpty()) return failSave(SaveError::InvalidFile);
        data = pieces.back();
      } else if (replaced != d->replacedPackets.end()) {
        packets.push_back(replaced->second);
        const auto added = d->addedPackets.find(i);
        if (added != d->addedPackets.end()) packets.push_back(Splice::Data(added->second));
        continue;
      } else {
        data = packet(i);
        if (data.isNull()) return failSave(SaveError::InvalidFile);
      }
      packets.push_back(Splice::Data(data));
      const auto added = d->addedPackets.find(i);
      if (added != d->addedPackets.end()) packets.push_back(Splice::Data(added->second));
    }

    std::vector<unsigned int> sizes;
    for (const Splice::Data &p : packets) {
      if (p.size() > static_cast<long>(~0u >> 1)) return failSave(SaveError::TooLarge);
      sizes.push_back(static_cast<unsigned int>(p.size()));
    }
    const int firstNumber = static_cast<int>(static_cast<unsigned int>(rewrite.firstSequence) +
                                             static_cast<unsigned int>(shift));
    std::vector<Page::Plan> plans;
    if (d->packetPerPage) {
      for (size_t k = 0; k < sizes.size(); ++k) {
        const bool end = k + 1 == sizes.size();
        std::vector<Page::Plan> one = Page::plan(
            std::vector<unsigned int>(1, sizes[k]), firstNumber + static_cast<int>(plans.size()),
            k == 0 && continued, !end || lastComplete, end && lastPage->header()->endOfStream());
        for (Page::Plan &page : one) {
          for (Page::Plan::Piece &piece : page.pieces)
            piece.packet = k;
          plans.push_back(page);
        }
      }
    } else {
      plans = Page::plan(sizes, firstNumber, continued, lastComplete,
                         lastPage->header()->endOfStream());
    }
    if (plans.empty()) return failSave(SaveError::InvalidFile);

    const long long granule = lastPage->header()->granulePosition();
    rewrite.data = makePages(this, d->streamSerialNumber, plans, packets, granule);
    for (const ByteVector &between : foreign)
      rewrite.data.append(between);
    rewrite.newPageCount = static_cast<int>(plans.size());
    shift += rewrite.newPageCount - rewrite.oldPageCount;
    rewrites.push_back(rewrite);
  }

  // One splice of the runs and the renumbered pages between and after them, all at the
  // offsets they were read at.
  Splice splice;
  int runShift = 0;
  for (size_t r = 0; r < rewrites.size(); ++r) {
    const Rewrite &rewrite = rewrites[r];
    splice.replace(rewrite.offset, rewrite.length, rewrite.data);
    // Later pages move by the pages this run and the runs before it added or lost.
    runShift += rewrite.newPageCount - rewrite.oldPageCount;
    if (runShift != 0) {
      const long from = rewrite.offset + rewrite.length;
      const long to = r + 1 < rewrites.size() ? rewrites[r + 1].offset : -1;
      if (!renumberPages(this, splice, d->streamSerialNumber, from, to, runShift)) {
        ZEMBRA_DEBUG("Ogg::File::save() -- could not renumber the following pages.");
        return failSave(SaveError::IOError);
      }
    }
  }
  if (!applySplice(splice)) return false;

  // The pages read describe the old layout; read them again when next asked.
  resetPages();
  d->replacedPackets.clear();
  d->addedPackets.clear();
  return true;
}

namespace {

// What a walk along one packet needs of the page at `offset`, read as Page and PageHeader read
// it, with nothing kept: a long packet is followed over many pages without a Page for each.
struct PageGlance {
  bool valid = false;
  long size = 0;              // header and data
  unsigned int dataStart = 0; // from the page's start
  unsigned int firstPiece = 0;
  bool packetEnds = false; // the first piece finishes its packet
  bool beginningOfStream = false;
  bool endOfStream = false;
  bool continued = false;
  bool versionZero = false;
  unsigned int serial = 0;
  unsigned int sequence = 0;
  unsigned int segments = 0;
};

// The fixed part and the largest lacing table: a page's whole header in one piece.
const unsigned int largestPageHeader = 27 + 255;

PageGlance glance(const unsigned char *header, unsigned int available) {
  PageGlance g;
  if (available < 27 || std::memcmp(header, "OggS", 4) != 0) return g;
  const unsigned int segments = header[26];
  if (segments == 0 || available < 27 + segments) return g;
  const unsigned char *values = header + 27;
  // The first piece runs to the first value below 255; a page in the middle of a long packet
  // holds nothing else, so its run of 255s is skipped eight at a time.
  unsigned int i = 0;
  for (std::uint64_t eight; i + 8 <= segments; i += 8) {
    std::memcpy(&eight, values + i, 8);
    if (eight != ~static_cast<std::uint64_t>(0)) break;
  }
  while (i < segments && values[i] == 255)
    ++i;
  g.firstPiece = 255 * i;
  if (i < segments) {
    g.firstPiece += values[i++];
    g.packetEnds = true;
  }
  unsigned int dataSize = g.firstPiece;
  for (; i < segments; ++i)
    dataSize += values[i];
  g.valid = true;
  g.dataStart = 27 + segments;
  g.size = static_cast<long>(g.dataStart + dataSize);
  g.beginningOfStream = (header[5] & 0x02) != 0;
  g.endOfStream = (header[5] & 0x04) != 0;
  g.continued = (header[5] & 0x01) != 0;
  g.versionZero = header[4] == 0;
  g.serial = static_cast<unsigned int>(header[14]) | static_cast<unsigned int>(header[15]) << 8 |
             static_cast<unsigned int>(header[16]) << 16 |
             static_cast<unsigned int>(header[17]) << 24;
  g.sequence = static_cast<unsigned int>(header[18]) | static_cast<unsigned int>(header[19]) << 8 |
               static_cast<unsigned int>(header[20]) << 16 |
               static_cast<unsigned int>(header[21]) << 24;
  g.segments = segments;
  return g;
}

// A page in the middle of a long packet: nothing on it but one unfinished piece, every lacing
// value 255.
bool fullPage(const PageGlance &page) {
  return page.valid && !page.packetEnds && page.firstPiece == 255 * page.segments;
}

PageGlance glance(const ByteVector &bytes) {
  return glance(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

bool sameFullPage(const ByteVector &bytes, const PageHeader *header, unsigned int serial) {
  const PageGlance page = glance(bytes);
  return fullPage(page) && static_cast<int>(page.dataStart) == header->size() &&
         page.serial == serial && !page.endOfStream;
}

// Whether what lies between the pieces in `span` (read from `start`) is what a walk over the
// pages of the stream would have found: pages of other streams, then the header of the page
// that holds the next piece, at its start.
bool piecesOnPages(unsigned int serial, long start, const ByteVector &span,
                   const DeferredBytes::Pieces &pieces) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(span.data());
  for (size_t i = 1; i < pieces.size(); ++i) {
    long at = pieces[i - 1].first + static_cast<long>(pieces[i - 1].second) - start;
    const long end = pieces[i].first - start;
    const bool last = i + 1 == pieces.size();
    for (;;) {
      if (at < 0 || at >= end || end > static_cast<long>(span.size())) return false;
      const PageGlance page = glance(bytes + at, static_cast<unsigned int>(end - at));
      if (!page.valid) return false;
      if (page.serial != serial) {
        if (page.beginningOfStream) return false;
        at += page.size;
        continue;
      }
      if (at + static_cast<long>(page.dataStart) != end) return false;
      if (last ? page.firstPiece < pieces[i].second || (!page.packetEnds && page.endOfStream)
               : page.firstPiece != pieces[i].second || page.packetEnds || page.endOfStream)
        return false;
      break;
    }
  }
  return true;
}

} // namespace

bool File::packetPieces(unsigned int index, std::vector<std::pair<long, unsigned int>> &pieces) {
  pieces.clear();
  if (d->replacedPackets.count(index)) return false;
  if (d->piecesIndex == static_cast<long>(index)) {
    pieces = d->pieces;
    return true;
  }
  if (!findPieces(index, pieces)) return false;
  // A packet on one page is found again at once: only the pieces of a longer one are kept.
  if (pieces.size() > 1) {
    d->piecesIndex = index;
    d->pieces = pieces;
  }
  return true;
}

bool File::findPieces(unsigned int index, std::vector<std::pair<long, unsigned int>> &pieces) {
  while (d->packetToPages.size() <= index) {
    if (!nextPage(false)) return false;
  }
  const PageRange onPages = d->packetToPages[index];
  pieces.reserve(static_cast<size_t>(onPages.size()) + 1);
  for (int pageIndex = onPages.first; pageIndex <= onPages.last; ++pageIndex) {
    if (!d->pages[static_cast<size_t>(pageIndex)]) {
      // Stand-ins: all of their data is the packet's piece. Those of one run lie a step apart,
      // taken together.
      const FilePrivate::StandInRun &run = d->standInRun(static_cast<size_t>(pageIndex));
      const long runEnd = static_cast<long>(run.firstIndex) + run.count;
      const long step = run.step();
      long at =
          d->pageOffset(static_cast<size_t>(pageIndex)) + 27 + static_cast<long>(run.segments);
      for (; pageIndex < runEnd && pageIndex <= onPages.last &&
             !d->pages[static_cast<size_t>(pageIndex)];
           ++pageIndex, at += step)
        pieces.emplace_back(at, 255 * run.segments);
      --pageIndex;
      continue;
    }
    const Page *page = d->page(static_cast<size_t>(pageIndex));
    const PageHeader *header = page->header();
    const unsigned int piece = index - static_cast<unsigned int>(page->firstPacketIndex());
    if (piece >= header->packetCount()) return false;
    long offset = page->fileOffset() + header->size();
    for (unsigned int k = 0; k < piece; ++k)
      offset += header->packetSize(k);
    pieces.emplace_back(offset, static_cast<unsigned int>(header->packetSize(piece)));
  }
  // Unfinished on the last page read: the pages after it tell where it goes on, as findPacket
  // would find it, but they are only looked at, not kept.
  const Page *last = d->page(static_cast<size_t>(onPages.last));
  const int lastIndex = last->firstPacketIndex() + last->packetCount() - 1;
  if (lastIndex != static_cast<int>(index) || last->header()->lastPacketComplete()) return true;
  bool endOfStream = last->header()->endOfStream();
  long offset = last->fileOffset() + last->size();
  const long fileLength = length();
  // Only the page headers are read: the packet's bytes stay where they are.
  char buffer[largestPageHeader];
  pieces.reserve(pieces.size() + 16);
  unsigned int segments = static_cast<unsigned int>(last->header()->size() - 27);
  bool jumped = false;
  for (;;) {
    if (endOfStream) return false;
    const unsigned int got = readPageHeader(offset, segments, buffer);
    const PageGlance page = glance(reinterpret_cast<const unsigned char *>(buffer), got);
    if (!page.valid || offset + page.size > fileLength) return false;
    segments = page.dataStart - 27;
    if (page.serial != d->streamSerialNumber) {
      // Another stream's page, passed over; a stream beginning here is the next chain link.
      if (page.beginningOfStream) return false;
      offset += page.size;
      continue;
    }
    pieces.emplace_back(offset + static_cast<long>(page.dataStart), page.firstPiece);
    if (page.packetEnds) return true;
    endOfStream = page.endOfStream;
    // One run of jumps; where they stop short of the end the walk goes on from there.
    if (!jumped && !endOfStream && !d->multiplexed && page.versionZero && fullPage(page)) {
      jumped = true;
      const long skipped = skipFullPages(offset, page.segments, page.sequence, &pieces, 0);
      if (skipped < 0) return true;
      offset = skipped;
    }
    offset += page.size;
  }
}

long File::skipFullPages(long offset, unsigned int segments, unsigned int sequence,
                         std::vector<std::pair<long, unsigned int>> *pieces, int packetIndex) {
  // The writers fill every page of a long packet alike, so the page m pages on lies where m
  // such pages end. Only a header there that is the one expected (this stream, the sequence
  // number m on, a continued page) is taken; the pages before it are checked when their bytes
  // are used. Jumps double while they land and halve when they miss, down to the walk.
  const long step = 27 + 256 * static_cast<long>(segments);
  const long fileLength = length();
  char buffer[largestPageHeader];
  long at = offset;
  bool growing = true;
  for (long m = 2; m >= 2; m = growing ? 2 * m : m / 2) {
    if ((fileLength - at) / step < m) {
      growing = false;
      continue;
    }
    const long target = at + m * step;
    const PageGlance page = glance(reinterpret_cast<const unsigned char *>(buffer),
                                   readPageHeader(target, segments, buffer));
    const bool expected = page.valid && target + page.size <= fileLength &&
                          page.serial == d->streamSerialNumber && page.continued &&
                          page.versionZero &&
                          page.sequence == sequence + static_cast<unsigned int>(m);
    const bool full = expected && fullPage(page) && page.segments == segments && !page.endOfStream;
    if (!full && !(expected && page.packetEnds)) {
      growing = false;
      continue;
    }
    if (d->unchecked.empty()) d->unchecked.reserve(8);
    d->unchecked.push_back(UncheckedRun{at + step, static_cast<unsigned int>(m - 1), segments});
    if (pieces) {
      for (long k = 1; k < m; ++k)
        pieces->emplace_back(at + k * step + 27 + static_cast<long>(segments), 255 * segments);
      pieces->emplace_back(target + static_cast<long>(page.dataStart), page.firstPiece);
    } else {
      addLanding(at, m, sequence, segments, buffer, page.dataStart, packetIndex);
    }
    if (!full) return -1;
    at = target;
    sequence += static_cast<unsigned int>(m);
  }
  return at;
}

void File::addLanding(long from, long pages, unsigned int sequence, unsigned int segments,
                      const char *header, unsigned int headerSize, int packetIndex) {
  const long step = 27 + 256 * static_cast<long>(segments);
  if (pages > 1) {
    d->standIns.push_back(FilePrivate::StandInRun{d->pages.size(), pages - 1, from + step,
                                                  sequence + 1, segments, packetIndex});
    // Room for the run at once, still growing geometrically over many runs.
    auto roomFor = [pages](auto &list) {
      const size_t wanted = list.size() + static_cast<size_t>(pages);
      // A long packet is jumped over in a few runs of doubling length: room for several
      // pages at the first, so that each run does not move the lists again.
      if (list.capacity() < wanted)
        list.reserve(std::max({wanted, 2 * list.capacity(), static_cast<size_t>(64)}));
    };
    roomFor(d->pages);
    roomFor(d->pageData);
  }
  // Each stand-in holds one unfinished piece of the packet and is never read with its data.
  for (long k = 1; k < pages; ++k) {
    d->pageData.push_back(FilePrivate::PageData{ByteVector(), false, true});
    d->pages.push_back(nullptr);
    d->packetToPages[static_cast<size_t>(packetIndex)].last = static_cast<int>(d->pages.size()) - 1;
  }
  addPage(d->makePage(from + pages * step, header, headerSize), packetIndex, false, false);
}

bool File::checkSkippedPages() {
  // The headers still to be read, each with its lacing value count.
  std::vector<std::pair<long, unsigned int>> unread;
  for (const UncheckedRun &run : d->unchecked) {
    const long step = 27 + 256 * static_cast<long>(run.segments);
    for (unsigned int k = 0; k < run.count; ++k) {
      const long offset = run.first + static_cast<long>(k) * step;
      // What the walk over these pages would have needed of each of them.
      size_t lo = 0;
      for (size_t hi = d->pages.size(); lo < hi;) {
        const size_t mid = lo + (hi - lo) / 2;
        if (d->pageOffset(mid) < offset)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo < d->pages.size() && d->pageOffset(lo) == offset &&
          !d->wasSkipped(static_cast<int>(lo))) {
        const PageHeader *header = d->page(lo)->header();
        if (header->size() != static_cast<int>(27 + run.segments) ||
            header->dataSize() != static_cast<int>(255 * run.segments) ||
            header->lastPacketComplete() || header->endOfStream())
          return false;
        continue;
      }
      unread.emplace_back(offset, run.segments);
    }
  }
  std::sort(unread.begin(), unread.end());
  // The save copies these pages anyway: read a stretch of them at a time, not header by header.
  const long stretch = 256 * 1024;
  for (size_t i = 0; i < unread.size();) {
    const long start = unread[i].first;
    size_t j = i;
    while (j + 1 < unread.size() &&
           unread[j + 1].first + 27 + static_cast<long>(unread[j + 1].second) - start <= stretch)
      ++j;
    const long end = unread[j].first + 27 + static_cast<long>(unread[j].second);
    const ByteVector bytes = readDirect(start, static_cast<unsigned int>(end - start));
    if (bytes.size() != static_cast<unsigned int>(end - start)) return false;
    for (; i <= j; ++i) {
      const long at = unread[i].first - start;
      const PageGlance page = glance(reinterpret_cast<const unsigned char *>(bytes.data()) + at,
                                     static_cast<unsigned int>(end - unread[i].first));
      if (!fullPage(page) || page.segments != unread[i].second ||
          page.serial != d->streamSerialNumber || page.endOfStream)
        return false;
    }
  }
  d->unchecked.clear();
  return true;
}

ByteVector File::readAt(long offset, unsigned int length) {
  const long fileLength = this->length();
  if (fileLength <= smallFileSize || offset + static_cast<long>(length) <= headBytes) {
    const long position = tell();
    seek(offset);
    const ByteVector bytes = readBlock(length);
    seek(position);
    return bytes;
  }
  return readDirect(offset, length);
}

unsigned int File::readPageHeader(long offset, unsigned int segments, char *buffer) {
  const long fileLength = length();
  if (offset < 0 || offset >= fileLength) return 0;
  // Through the read windows where the bytes are at hand already, else straight from the file.
  const bool atHand = fileLength <= smallFileSize || offset + largestPageHeader <= headBytes;
  auto take = [this, atHand](long at, char *into, unsigned int n) -> unsigned int {
    // Near the start: straight from the head, the position left alone as readDirect leaves it.
    if (d->inHead(at, n)) {
      const ByteVector &head = d->head;
      std::memcpy(into, head.data() + at, n);
      return n;
    }
    if (!atHand) return readDirect(at, into, n);
    seek(at);
    const ByteVector bytes = readBlock(n);
    if (!bytes.isEmpty()) std::memcpy(into, bytes.data(), bytes.size());
    return bytes.size();
  };
  unsigned int got = take(offset, buffer, 27 + std::min(segments, 255u));
  // No page there (a jump that missed, mostly): the rest would not make one.
  if (got < 27 || std::memcmp(buffer, "OggS", 4) != 0) return got;
  const unsigned int wanted = 27 + static_cast<unsigned char>(buffer[26]);
  if (got < wanted && offset + static_cast<long>(got) < fileLength)
    got += take(offset + static_cast<long>(got), buffer + got, wanted - got);
  return got;
}

long long File::streamBytes(long from) {
  const PageHeader *last = lastPageHeader();
  if (!last || from < 0) return 0;
  const long end = d->lastPageOffset + last->size() + last->dataSize();
  if (!d->multiplexed) return end > from ? end - from : 0;
  long long total = 0;
  for (long offset = from; offset < end;) {
    // Every page of the rest of the file: read through the windows, in order.
    seek(offset);
    const PageGlance page = glance(readBlock(largestPageHeader));
    if (!page.valid) break;
    if (page.serial == d->streamSerialNumber) total += page.size;
    offset += page.size;
  }
  return total;
}

bool File::nextPage(bool withData) {
  long offset;
  int packetIndex;
  if (d->pages.empty()) {
    offset = chooseStream();
    if (offset < 0) return false;
    packetIndex = 0;
    // Reading a file wants its first few pages (the headers): room for them at once.
    d->pages.reserve(4);
    d->pageData.reserve(4);
    d->packetToPages.reserve(4);
  } else {
    // Built on the last page read, so that a failed call leaves nothing stale behind.
    const Page *last = d->pages.back();
    if (last->header()->endOfStream()) return false;
    packetIndex = last->firstPacketIndex() + last->packetCount();
    if (!last->header()->lastPacketComplete()) --packetIndex;
    offset = last->fileOffset() + last->size();
    // Only where a long packet lies is wanted: its full pages are jumped over, once.
    const PageHeader *header = last->header();
    const unsigned int segments = static_cast<unsigned int>(header->size() - 27);
    if (!withData && !d->multiplexed && d->jumpedPacket != packetIndex &&
        header->packetCount() == 1 && !header->lastPacketComplete() &&
        header->dataSize() == static_cast<int>(255 * segments)) {
      d->jumpedPacket = packetIndex;
      const size_t before = d->pages.size();
      skipFullPages(last->fileOffset(), segments,
                    static_cast<unsigned int>(header->pageSequenceNumber()), nullptr, packetIndex);
      if (d->pages.size() > before) return true;
    }
  }

  const long fileLength = length();
  // A stream's pages mostly have as many lacing values as the one before.
  unsigned int segments =
      d->pages.empty() ? 255u : static_cast<unsigned int>(d->pages.back()->header()->size() - 27);
  Page *page = nullptr;
  char buffer[largestPageHeader];
  for (;;) {
    const unsigned int got = readPageHeader(offset, segments, buffer);
    page = d->makePage(offset, buffer, got);
    if (page->header()->isValid())
      segments = static_cast<unsigned int>(page->header()->size() - 27);
    const PageHeader *header = page->header();
    const long size = page->size();
    const bool whole = header->isValid() && offset + size <= fileLength;
    const bool own = whole && header->streamSerialNumber() == d->streamSerialNumber;
    // A stream that begins once the followed one has gone on starts the next chain link. (A
    // link that reuses the serial number follows the end-of-stream page of the one before,
    // where the walk stops.)
    const bool nextLink = whole && !own && header->beginningOfStream() && d->pastStreamStarts;
    if (own) break;
    d->dropPage(page);
    if (!whole || nextLink) {
      d->currentPage = nullptr;
      return false;
    }
    // Another stream's page: the followed stream goes on after it.
    offset += size;
  }
  if (!d->pages.empty() || !page->header()->beginningOfStream()) d->pastStreamStarts = true;
  addPage(page, packetIndex, withData, false);
  return true;
}

void File::addPage(Page *page, int packetIndex, bool withData, bool skipped) {
  page->setFirstPacketIndex(packetIndex);
  if (withData) {
    d->pageData.push_back(FilePrivate::PageData{
        d->read(page->fileOffset() + page->header()->size(),
                static_cast<unsigned long>(page->header()->dataSize())),
        true});
  } else {
    d->pageData.emplace_back();
  }
  d->pageData.back().jumped = skipped;
  d->pages.push_back(page);
  d->currentPage = page;

  const int pageIndex = static_cast<int>(d->pages.size()) - 1;
  for (int k = 0; k < page->packetCount(); ++k) {
    const size_t index = static_cast<size_t>(packetIndex + k);
    // Pages come in order, so a packet seen before can only go on on this page.
    if (index < d->packetToPages.size())
      d->packetToPages[index].last = pageIndex;
    else
      d->packetToPages.push_back(PageRange{pageIndex, pageIndex});
  }
}

bool File::findPacket(unsigned int index, bool withData) {
  while (d->packetToPages.size() <= index) {
    if (!nextPage(withData)) return false;
  }
  // A packet that is unfinished on the last page read goes on on the next one.
  for (;;) {
    const Page *page = d->page(static_cast<size_t>(d->packetToPages[index].last));
    const int lastIndex = page->firstPacketIndex() + page->packetCount() - 1;
    if (lastIndex != static_cast<int>(index) || page->header()->lastPacketComplete()) return true;
    if (!nextPage(withData)) return false;
  }
}

void File::resetPages() {
  d->clearPages();
}

long File::chooseStream() {
  // Most files begin with their first page: no search for it.
  const long fileLength = length();
  const ByteVector start = d->read(0, 4);
  const long first =
      start.size() == 4 && std::memcmp(start.data(), "OggS", 4) == 0 ? 0 : find(pageMarker());
  if (first < 0) return -1;
  // Every stream of a link begins, one page each, before any of them goes on.
  char buffer[largestPageHeader];
  long chosen = -1;
  int streams = 0;
  for (long offset = first; offset < fileLength; ++streams) {
    const PageGlance page = glance(reinterpret_cast<const unsigned char *>(buffer),
                                   readPageHeader(offset, 255, buffer));
    if (!page.valid || !page.beginningOfStream) break;
    if (chosen < 0) {
      // The codec's signature lies in the first bytes of its first packet.
      if (acceptsStream(d->read(offset + static_cast<long>(page.dataStart),
                                std::min(page.firstPiece, 64u)))) {
        d->streamSerialNumber = page.serial;
        chosen = offset;
      }
    }
    offset += page.size;
  }
  d->multiplexed = streams > 1;
  if (chosen >= 0) return chosen;
  // The stream of the first page, whatever its header holds past the serial number.
  const unsigned int got = readPageHeader(first, 0, buffer);
  const unsigned char *fixed = reinterpret_cast<const unsigned char *>(buffer);
  d->streamSerialNumber = got < 27 ? 0
                                   : static_cast<unsigned int>(fixed[14]) |
                                         static_cast<unsigned int>(fixed[15]) << 8 |
                                         static_cast<unsigned int>(fixed[16]) << 16 |
                                         static_cast<unsigned int>(fixed[17]) << 24;
  return first;
}

PictureList File::pictures() const {
  const XiphComment *comment = dynamic_cast<const XiphComment *>(tag());
  return comment ? comment->pictures() : PictureList();
}

bool File::setPictures(const PictureList &pictures) {
  XiphComment *comment = dynamic_cast<XiphComment *>(tag());
  if (!comment) return false;
  comment->setPictures(pictures);
  return true;
}

} // namespace Ogg
} // namespace Zembra
