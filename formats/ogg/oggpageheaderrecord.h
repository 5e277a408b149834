// Ogg::PageHeader's record, for the pages and files that hold it in their own records rather
// than apart. Not part of the installed interface.
#ifndef ZEMBRA_OGGPAGEHEADERRECORD_H
#define ZEMBRA_OGGPAGEHEADERRECORD_H

#include "oggpageheader.h"

#include <vector>

namespace Zembra {
namespace Ogg {

class PageHeader::PageHeaderPrivate {
public:
  Zembra::File *file = nullptr;
  long fileOffset = -1;
  bool isValid = false;
  // Made in storage its owner holds: the header ends its life but does not free it.
  bool inPlace = false;
  // The sizes below hold what `lacing` tells (see there).
  mutable bool sizesKnown = true;
  // The sizes of the pieces. Most pages hold one or two: those stay in the record, with no
  // allocation at all; only a page of many small packets spills into `manySizes`. A header
  // whose owner gives it room for its lacing values keeps them there and works the sizes out
  // only when they are asked for: the last page of a stream is read for its granule position
  // alone. Pages, of which a long packet has many, have no such room.
  static const unsigned int fewSizes = 8;
  mutable int few[fewSizes] = {};
  mutable std::vector<int> manySizes;
  mutable unsigned int sizeCount = 0;
  // Room for the lacing values (as many as size - 27), or null.
  unsigned char *lacing = nullptr;
  void setSizeCount(unsigned int n) const {
    sizeCount = n;
    if (n > fewSizes)
      manySizes.assign(n, 0);
    else
      manySizes.clear();
  }
  // The sizes from these lacing values.
  void takeSizes(const unsigned char *values, unsigned int count) const;
  // The sizes from the lacing values kept, once.
  void knowSizes() const { takeSizes(lacing, static_cast<unsigned int>(size - 27)); }
  int *sizesToSet() { return sizeCount > fewSizes ? manySizes.data() : few; }
  const int *sizes() const {
    if (!sizesKnown) knowSizes();
    return sizeCount > fewSizes ? manySizes.data() : few;
  }
  unsigned int count() const {
    if (!sizesKnown) knowSizes();
    return sizeCount;
  }
  bool continuedPacket = false;
  bool lastPacketComplete = false;
  bool beginningOfStream = false;
  bool endOfStream = false;
  long long granulePosition = 0;
  unsigned int streamSerialNumber = 0;
  int pageSequenceNumber = -1;
  int size = 0;
  int dataSize = 0;
};

// Room for a header's record in its owner's.
struct PageHeaderStorage {
  alignas(PageHeader::PageHeaderPrivate) unsigned char bytes[sizeof(PageHeader::PageHeaderPrivate)];
};

} // namespace Ogg
} // namespace Zembra

#endif
