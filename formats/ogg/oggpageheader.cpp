// Ogg::PageHeader: reading and rendering the page header and its lacing values.
#include "oggpageheader.h"

#include "oggpageheaderrecord.h"

#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Zembra {
namespace Ogg {

namespace {
// The unsigned little-endian number in n bytes (what ByteVector::toUInt(false) and
// toLongLong(false) give for as many bytes), read in place.
unsigned long long littleEndian(const unsigned char *p, unsigned int n) {
  unsigned long long r = 0;
  for (unsigned int i = 0; i < n; ++i)
    r |= static_cast<unsigned long long>(p[i]) << (8 * i);
  return r;
}
} // namespace

PageHeader::PageHeader(Zembra::File *file, long pageOffset) : d(new PageHeaderPrivate) {
  d->file = file;
  d->fileOffset = pageOffset;
  if (file && pageOffset >= 0) read();
}

PageHeader::PageHeader(Zembra::File *file, long pageOffset, const char *bytes, unsigned int length)
    : d(new PageHeaderPrivate) {
  parseBytes(file, pageOffset, bytes, length);
}

PageHeader::PageHeader(PageHeaderStorage *storage, unsigned char *lacingRoom,
                       Zembra::File *file, long pageOffset, const char *bytes,
                       unsigned int length)
    : d(new (storage->bytes) PageHeaderPrivate) {
  d->inPlace = true;
  d->lacing = lacingRoom;
  parseBytes(file, pageOffset, bytes, length);
}

void PageHeader::parseBytes(Zembra::File *file, long pageOffset, const char *bytes,
                            unsigned int length) {
  d->file = file;
  d->fileOffset = pageOffset;
  if (!bytes || length < 27) {
    ZEMBRA_DEBUG("Ogg::PageHeader::read() -- error reading page header");
    return;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  parse(p, p + 27, length - 27);
}

PageHeader::~PageHeader() {
  if (d->inPlace)
    d->~PageHeaderPrivate();
  else
    delete d;
}

bool PageHeader::isValid() const {
  return d->isValid;
}

List<int> PageHeader::packetSizes() const {
  List<int> sizes;
  const int *s = d->sizes();
  for (unsigned int i = 0; i < d->sizeCount; ++i)
    sizes.append(s[i]);
  return sizes;
}
void PageHeader::setPacketSizes(const List<int> &sizes) {
  d->sizesKnown = true;
  d->setSizeCount(sizes.size());
  int *s = d->sizesToSet();
  for (List<int>::ConstIterator it = sizes.begin(); it != sizes.end(); ++it)
    *s++ = *it;
}
unsigned int PageHeader::packetCount() const {
  return d->count();
}
int PageHeader::packetSize(unsigned int index) const {
  return d->sizes()[index];
}

bool PageHeader::continuedPacket() const {
  return d->continuedPacket;
}
void PageHeader::setContinuedPacket(bool continued) {
  d->continuedPacket = continued;
}

bool PageHeader::lastPacketComplete() const {
  return d->lastPacketComplete;
}
void PageHeader::setLastPacketComplete(bool complete) {
  d->lastPacketComplete = complete;
}

bool PageHeader::beginningOfStream() const {
  return d->beginningOfStream;
}
void PageHeader::setBeginningOfStream(bool first) {
  d->beginningOfStream = first;
}

bool PageHeader::endOfStream() const {
  return d->endOfStream;
}
void PageHeader::setEndOfStream(bool last) {
  d->endOfStream = last;
}

long long PageHeader::granulePosition() const {
  return d->granulePosition;
}
void PageHeader::setGranulePosition(long long position) {
  d->granulePosition = position;
}

unsigned int PageHeader::streamSerialNumber() const {
  return d->streamSerialNumber;
}
void PageHeader::setStreamSerialNumber(unsigned int serial) {
  d->streamSerialNumber = serial;
}

int PageHeader::pageSequenceNumber() const {
  return d->pageSequenceNumber;
}
void PageHeader::setPageSequenceNumber(int number) {
  d->pageSequenceNumber = number;
}

int PageHeader::size() const {
  return d->size;
}
int PageHeader::dataSize() const {
  return d->dataSize;
}

ByteVector PageHeader::render() const {
  // Laid out in one buffer of its final size: the fixed part, then the lacing values.
  const unsigned int count = d->count();
  const int *sizes = d->sizes();
  unsigned int lacing = 0;
  for (unsigned int i = 0; i < count; ++i) {
    const int s = sizes[i] < 0 ? 0 : sizes[i];
    lacing += static_cast<unsigned int>(s / 255);
    // An unfinished last piece has no closing value: the packet goes on on the next page.
    if (i + 1 < count || d->lastPacketComplete) ++lacing;
  }
  ByteVector data(27 + lacing, 0);
  unsigned char *p = reinterpret_cast<unsigned char *>(data.data());
  std::memcpy(p, "OggS", 4);
  unsigned char flags = 0;
  if (d->continuedPacket) flags |= 0x01;
  if (d->pageSequenceNumber == 0) flags |= 0x02;
  if (d->endOfStream) flags |= 0x04;
  p[5] = flags;
  const unsigned long long granule = static_cast<unsigned long long>(d->granulePosition);
  for (int i = 0; i < 8; ++i)
    p[6 + i] = static_cast<unsigned char>(granule >> (8 * i));
  const unsigned int sequence = static_cast<unsigned int>(d->pageSequenceNumber);
  for (int i = 0; i < 4; ++i) {
    p[14 + i] = static_cast<unsigned char>(d->streamSerialNumber >> (8 * i));
    p[18 + i] = static_cast<unsigned char>(sequence >> (8 * i));
  }
  // The segment count is one byte: more values than a page holds wrap, as they always have.
  p[26] = static_cast<unsigned char>(lacing);
  unsigned char *at = p + 27;
  for (unsigned int i = 0; i < count; ++i) {
    const int s = sizes[i] < 0 ? 0 : sizes[i];
    std::memset(at, 0xff, static_cast<size_t>(s / 255));
    at += s / 255;
    if (i + 1 < count || d->lastPacketComplete) *at++ = static_cast<unsigned char>(s % 255);
  }
  return data;
}

void PageHeader::read() {
  d->file->seek(d->fileOffset);
  // The fixed part tells how many lacing values follow it.
  const ByteVector fixed = d->file->readBlock(27);
  if (fixed.size() != 27) {
    ZEMBRA_DEBUG("Ogg::PageHeader::read() -- error reading page header");
    return;
  }
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(fixed.data());
  const unsigned int segmentCount = bytes[26];
  if (segmentCount == 0 || std::memcmp(bytes, "OggS", 4) != 0) {
    parse(bytes, nullptr, 0);
    return;
  }
  const ByteVector lacing = d->file->readBlock(segmentCount);
  parse(bytes, reinterpret_cast<const unsigned char *>(lacing.data()), lacing.size());
}

void PageHeader::parse(const unsigned char *bytes, const unsigned char *values,
                       unsigned int available) {
  if (std::memcmp(bytes, "OggS", 4) != 0) {
    ZEMBRA_DEBUG("Ogg::PageHeader::read() -- error reading page header");
    return;
  }

  const unsigned char flags = bytes[5];
  d->continuedPacket = flags & 0x01;
  d->beginningOfStream = flags & 0x02;
  d->endOfStream = flags & 0x04;

  d->granulePosition = static_cast<long long>(littleEndian(bytes + 6, 8));
  d->streamSerialNumber = static_cast<unsigned int>(littleEndian(bytes + 14, 4));
  d->pageSequenceNumber = static_cast<int>(static_cast<unsigned int>(littleEndian(bytes + 18, 4)));

  const unsigned int segmentCount = bytes[26];
  if (segmentCount == 0 || available < segmentCount) return;

  d->size = static_cast<int>(27 + segmentCount);

  // Summed eight values at a time: pairs of bytes added in 16-bit lanes, then the lanes.
  unsigned int total = 0;
  unsigned int i = 0;
  for (std::uint64_t eight; i + 8 <= segmentCount; i += 8) {
    std::memcpy(&eight, values + i, 8);
    const std::uint64_t lanes = (eight & 0x00ff00ff00ff00ffULL) + ((eight >> 8) & 0x00ff00ff00ff00ffULL);
    total += static_cast<unsigned int>((lanes * 0x0001000100010001ULL) >> 48);
  }
  for (; i < segmentCount; ++i)
    total += values[i];
  d->dataSize = static_cast<int>(total);
  // An unfinished last piece (a last value of 255) goes on on the next page.
  d->lastPacketComplete = values[segmentCount - 1] < 255;
  if (d->lacing) {
    // The sizes wait until asked for.
    std::memcpy(d->lacing, values, segmentCount);
    d->sizesKnown = false;
  } else {
    d->takeSizes(values, segmentCount);
  }

  d->isValid = true;
}

void PageHeader::PageHeaderPrivate::takeSizes(const unsigned char *values,
                                              unsigned int count) const {
  // One pass into room for the most a page can hold (a size for each value), then kept.
  int found[255];
  unsigned int pieces = 0;
  int packetSize = 0;
  // A page in the middle of a long packet is all 255s: skipped eight at a time.
  unsigned int i = 0;
  for (std::uint64_t eight; i + 8 <= count; i += 8) {
    std::memcpy(&eight, values + i, 8);
    if (eight != ~static_cast<std::uint64_t>(0)) break;
  }
  packetSize = static_cast<int>(255 * i);
  for (; i < count; ++i) {
    const int value = values[i];
    packetSize += value;
    if (value < 255) {
      found[pieces++] = packetSize;
      packetSize = 0;
    }
  }
  if (packetSize > 0) found[pieces++] = packetSize;
  setSizeCount(pieces);
  std::memcpy(sizeCount > fewSizes ? manySizes.data() : few, found, pieces * sizeof(int));
  sizesKnown = true;
}


} // namespace Ogg
} // namespace Zembra
