// APE::Footer: the 32-byte block that frames an APE tag, serving as its header or its footer.
#ifndef ZEMBRA_APEFOOTER_H
#define ZEMBRA_APEFOOTER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace APE {

class ZEMBRA_EXPORT Footer {
public:
  // An empty footer block, or one parsed from 32 bytes.
  Footer();
  explicit Footer(const ByteVector &data);
  virtual ~Footer();

  // A copy of the other block's fields.
  Footer(const Footer &other);
  Footer &operator=(const Footer &other);

  // The APE version field: 2000 for APEv2, 1000 for APEv1.
  unsigned int version() const;

  // Whether the tag has a header block, and setting it for rendering; whether it has a footer;
  // whether this block is the header.
  bool hasHeader() const;
  void setHasHeader(bool hasHeader);
  bool hasFooter() const;
  bool isHeaderBlock() const;

  // The number of items in the tag.
  unsigned int itemCount() const;
  void setItemCount(unsigned int count);

  // The items plus the footer, without the header.
  unsigned int tagSize() const;
  void setTagSize(unsigned int size);
  // The bytes the whole tag occupies on disk, header included.
  unsigned int totalTagSize() const;

  // 32: the size of a header or footer block.
  static unsigned int blockSize();
  // "APETAGEX", the first 8 bytes of the block.
  static ByteVector preamble();

  // Blocks shorter than 32 bytes are ignored; the preamble is not checked here.
  void setData(const ByteVector &data);
  ByteVector renderFooter() const;
  // Empty unless the tag has a header.
  ByteVector renderHeader() const;
  // The 32-byte block, as the header or as the footer, written at `out`.
  void renderTo(char *out, bool isHeader) const;

protected:
  // Reads the fields from a 32-byte block.
  void parse(const ByteVector &data);
  // The 32-byte block, as the header or as the footer.
  ByteVector render(bool isHeader) const;

private:
  class FooterPrivate;
  FooterPrivate *d;
};

} // namespace APE
} // namespace Zembra

#endif
