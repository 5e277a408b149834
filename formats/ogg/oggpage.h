// Ogg::Page: one page of an Ogg stream, either lying in a file (its packets are read on demand)
// or built in memory from packets; paginate() turns packets into pages.
#ifndef ZEMBRA_OGGPAGE_H
#define ZEMBRA_OGGPAGE_H

#include "oggpageheader.h"
#include "zbytevectorlist.h"
#include "zexport.h"
#include "zlist.h"

#include <cstddef>
#include <vector>

namespace Zembra {

class File;

namespace Ogg {

class ZEMBRA_EXPORT Page {
public:
  // Bit flags; containsPacket() returns a combination.
  enum PacketPresence { NotPresent = 0, Complete = 1, FirstOnPage = 2, LastOnPage = 4 };

  // How paginate() lays packets out on pages.
  enum PaginationStrategy {
    // Every packet on one page; no page when they do not fit.
    SinglePage = 0,
    // As many pages as the packets need (one when they fit).
    Repaginate = 1
  };

  // A page that lies in the file at the offset; the header is read at once.
  Page(Zembra::File *file, long pageOffset);
  // The same with the header parsed from bytes already read at the offset (see PageHeader).
  Page(Zembra::File *file, long pageOffset, const char *headerBytes, unsigned int length);
  // A page built from packets. With lastPacketComplete false the last packet is a piece whose
  // size is a multiple of 255 and which continues on the next page.
  Page(const ByteVectorList &packets, unsigned int streamSerialNumber, int pageNumber,
       bool continuedPacket = false, bool lastPacketComplete = true, bool endOfStream = false);
  virtual ~Page();

  // -1 for a page built from packets.
  long fileOffset() const;
  const PageHeader *header() const;
  PageHeader *header();

  // Index within the logical stream of the first packet this page holds or continues.
  int firstPacketIndex() const;
  void setFirstPacketIndex(int index);

  // The number of packets or pieces on the page, and how a packet of the stream lies on it.
  int packetCount() const;
  PacketPresence containsPacket(int index) const;

  // The packets or packet pieces on the page; read from the file anew on every call.
  ByteVectorList packets() const;

  // Bytes of the whole page.
  int size() const;
  // The whole page with its checksum.
  ByteVector render() const;

  // New pages for the packets, numbered from firstPage; the caller owns them. With SinglePage
  // the list is empty when the packets do not fit on one page.
  static List<Page *> paginate(const ByteVectorList &packets, PaginationStrategy strategy,
                               unsigned int streamSerialNumber, int firstPage,
                               bool continuedPacket = false, bool lastPacketComplete = true,
                               bool endOfStream = false);

  // Where packets of these sizes go when paginated: one page when they fit, else as many as
  // they need, each with the pieces (packet, offset, length) it holds. The pages can then be
  // made one at a time, without all of the packets in memory.
  struct Plan {
    struct Piece {
      size_t packet;
      unsigned int offset;
      unsigned int length;
    };
    std::vector<Piece> pieces;
    int number = 0;
    bool continued = false;
    bool complete = true;
    bool endOfStream = false;
    bool anyPacketEnds = false;
    bool whole = false; // every packet on this one page
    unsigned int lacing = 0;
    // The bytes of the page rendered.
    long size() const;
    // The page with these bytes of its pieces; the caller owns it.
    Page *page(const ByteVectorList &packets, unsigned int streamSerialNumber) const;
  };
  static std::vector<Plan> plan(const std::vector<unsigned int> &sizes, int firstPage,
                                bool continuedPacket, bool lastPacketComplete, bool endOfStream);

private:
  Page(const Page &) = delete;
  Page &operator=(const Page &) = delete;

  class PagePrivate;
  PagePrivate *d;
};

} // namespace Ogg
} // namespace Zembra

#endif
