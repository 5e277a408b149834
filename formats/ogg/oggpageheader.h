// Ogg::PageHeader: the fixed header of an Ogg page and its segment (lacing) table.
#ifndef ZEMBRA_OGGPAGEHEADER_H
#define ZEMBRA_OGGPAGEHEADER_H

#include "zbytevector.h"
#include "zexport.h"
#include "zlist.h"

namespace Zembra {

class File;

namespace Ogg {

class File;
class Page;
struct PageHeaderStorage;

class ZEMBRA_EXPORT PageHeader {
public:
  // With a file and an offset of 0 or more the header is read at once.
  explicit PageHeader(Zembra::File *file = nullptr, long pageOffset = -1);
  // The header of the page at the offset, parsed from `length` bytes already read there: its
  // fixed part and lacing values (more is ignored). Invalid, as a short read, when they fall
  // short.
  PageHeader(Zembra::File *file, long pageOffset, const char *bytes, unsigned int length);
  virtual ~PageHeader();

  // The header was read completely and correctly.
  bool isValid() const;

  // Sizes of the packets or packet pieces on the page, in order.
  List<int> packetSizes() const;
  void setPacketSizes(const List<int> &sizes);
  // Their number, and one of them (index below the number), without building a list.
  unsigned int packetCount() const;
  int packetSize(unsigned int index) const;

  // The first piece on the page continues a packet begun on an earlier page.
  bool continuedPacket() const;
  void setContinuedPacket(bool continued);

  // The last piece on the page ends its packet.
  bool lastPacketComplete() const;
  void setLastPacketComplete(bool complete);

  // The first page of the logical stream.
  bool beginningOfStream() const;
  void setBeginningOfStream(bool first);

  // The last page of the logical stream.
  bool endOfStream() const;
  void setEndOfStream(bool last);

  // The granule position: for Vorbis the sample count at the end of the page.
  long long granulePosition() const;
  void setGranulePosition(long long position);

  // The serial number of the logical stream.
  unsigned int streamSerialNumber() const;
  void setStreamSerialNumber(unsigned int serial);

  // The number of the page within its stream.
  int pageSequenceNumber() const;
  void setPageSequenceNumber(int number);

  // Bytes of the header as read: 27 plus the segment count.
  int size() const;
  // Bytes of packet data as read: the sum of the lacing values.
  int dataSize() const;

  // The header with a zero checksum field.
  ByteVector render() const;

private:
  // Pages and files hold the record in their own: the same as the constructor from bytes, the
  // record made in `storage`, which outlives the header, as does `lacingRoom` (room for 255
  // lacing values, or null), where the values wait until the packet sizes are asked for.
  friend class Page;
  friend class File;
  friend struct PageHeaderStorage;
  PageHeader(PageHeaderStorage *storage, unsigned char *lacingRoom, Zembra::File *file,
             long pageOffset, const char *bytes, unsigned int length);

  PageHeader(const PageHeader &) = delete;
  PageHeader &operator=(const PageHeader &) = delete;

  void read();
  // The header of the page at the offset from `length` bytes already read there.
  void parseBytes(Zembra::File *file, long pageOffset, const char *bytes, unsigned int length);
  // Parses the 27 bytes of the fixed part and the lacing values, `available` of them at hand.
  void parse(const unsigned char *fixed, const unsigned char *values, unsigned int available);

  class PageHeaderPrivate;
  PageHeaderPrivate *d;
};

} // namespace Ogg
} // namespace Zembra

#endif
