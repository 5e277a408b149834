// Ogg::File: the base of the formats carried in an Ogg stream. It reads packets across pages,
// records replaced packets and on save rewrites only the pages that hold them.
#ifndef ZEMBRA_OGGFILE_H
#define ZEMBRA_OGGFILE_H

#include "oggpageheader.h"
#include "zbytevector.h"
#include "zexport.h"

#include "zfile.h"
#include "zlist.h"
#include <utility>
#include <vector>

namespace Zembra {
namespace Ogg {

class Page;
class XiphComment;

class ZEMBRA_EXPORT File : public Zembra::File {
public:
  ~File() override;

  // The packet's bytes (a replaced packet in its new form), or ByteVector::null.
  ByteVector packet(unsigned int index);
  // Records new contents for the packet; written by save(). A second call for the same index
  // before a save replaces the first data, so a failed save never writes stale data later.
  // False when the packet is not in the stream.
  bool setPacket(unsigned int index, const ByteVector &data);
  // Packet contents in pieces (see oggpacketdata.h).
  struct PacketData;
  // The same with the packet in pieces: stretches of the file as it is are copied into the new
  // pages as they are written, never held whole.
  bool setPacket(unsigned int index, const PacketData &data);
  // Adds a packet right after the packet `index`, which must have been given new contents by
  // setPacket() (its pages are rewritten); written by save(). False otherwise.
  bool addPacketAfter(unsigned int index, const ByteVector &data);

  // The header of the first or last page of the followed stream (see acceptsStream()), or
  // null. The last page is the stream's last before the next link of a chained file. Owned by
  // the file and valid until the next save() that writes.
  const PageHeader *firstPageHeader();
  const PageHeader *lastPageHeader();

  // Writes the replaced packets. Later pages of the stream are renumbered when the rewritten
  // pages come out as a different number of pages.
  bool save() override;
  // The options change nothing this format writes: the same as save().
  using Zembra::File::save;

  // The pictures of the stream's Xiph comment (see XiphComment::pictures()); none for a
  // stream without one.
  PictureList pictures() const override;
  // XiphComment::setPictures() on the stream's comment, written by save(); false without one.
  bool setPictures(const PictureList &pictures) override;

protected:
  // Opens the file; the format classes parse it.
  explicit File(const char *file);
  // Whether save() gives every packet it rewrites pages of its own, as mappings whose header
  // packets each have a page require (FLAC); off by default.
  void setPacketPerPage(bool packetPerPage);

  // Where the packet lies in the file: its pieces (offset, length) in order, found from the
  // page headers without reading the packet. False for a packet not in the stream or replaced.
  bool packetPieces(unsigned int index, std::vector<std::pair<long, unsigned int>> &pieces);

  // Reads pages until every piece of the packet is known; false when it is not in the stream.
  // With `withData` false only their headers are read.
  bool findPacket(unsigned int index, bool withData = true);

  // The first `length` bytes of a packet whose page headers have been read, when they lie on
  // the page it begins on; null otherwise, and for a replaced packet.
  ByteVector packetHead(unsigned int index, unsigned int length);

  // The packet's size in bytes, found from the page headers (a replaced packet: its new size);
  // 0 for a packet not in the stream.
  long packetSize(unsigned int index);

  // The packet parsed as a Xiph comment block after its codec signature, or null when the packet
  // is not in the stream or does not begin with the signature. A large one (a picture in it,
  // mostly) is parsed where it lies in the file, so that large values are read only when asked
  // for.
  XiphComment *readXiphComment(unsigned int index, const ByteVector &signature);

  // Up to `length` bytes at `offset`, the position left alone: from the read windows near the
  // start of the file, where opening it has read already, else straight from the file, so that
  // a few bytes deep in a long packet do not bring a window of the file with them.
  ByteVector readAt(long offset, unsigned int length);

  // The bytes of the followed stream's pages from the page at `from` to the stream's last page,
  // other streams' pages among them left out; 0 when the stream has no last page.
  long long streamBytes(long from);

  // Whether a logical stream whose first packet is this is the one to follow. The file follows
  // the first stream, among those that begin the file, that a subclass accepts, and only its
  // pages: other streams multiplexed with it or chained after it are passed over and left as
  // they are. When none is accepted the stream of the first page is followed.
  virtual bool acceptsStream(const ByteVector &firstPacket) const;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  // With `withData` false only the header is read; the data is read when a packet needs it.
  bool nextPage(bool withData = true);
  // Forgets every page read, so that reading starts again from the file as it now is.
  void resetPages();
  // packetPieces() without its memory of the last answer.
  bool findPieces(unsigned int index, std::vector<std::pair<long, unsigned int>> &pieces);
  // From the full page at `offset` (`segments` lacing values, that sequence number), jumps
  // over the full pages after it: the pieces of the pages jumped over and landed on go to
  // `pieces`, or without it the pages themselves to the pages read (those jumped over taken as
  // alike), as pages of the packet `packetIndex`. The offset of the last full page landed on,
  // or -1 when the page the packet ends on was landed on too.
  long skipFullPages(long offset, unsigned int segments, unsigned int sequence,
                     std::vector<std::pair<long, unsigned int>> *pieces, int packetIndex);
  // A page of the followed stream at the end of the list, its pieces listed as the packets'.
  void addPage(Page *page, int packetIndex, bool withData, bool skipped);
  // The pages of a landing `pages` pages on from the one at `from` (with that sequence
  // number), the header read there at hand: those between taken as alike.
  void addLanding(long from, long pages, unsigned int sequence, unsigned int segments,
                  const char *header, unsigned int headerSize, int packetIndex);
  // Whether the pages skipFullPages() jumped over are full pages of the stream, as taken.
  bool checkSkippedPages();
  // Picks the stream to follow; the offset of its first page, or -1.
  long chooseStream();
  // Reads the page header at the offset into `buffer` (room for the largest header, 282
  // bytes): its fixed part and lacing values, `segments` of them expected. The bytes read,
  // fewer at the end of the file.
  unsigned int readPageHeader(long offset, unsigned int segments, char *buffer);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace Ogg
} // namespace Zembra

#endif
