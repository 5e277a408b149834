// APE::Footer: the 32-byte block that frames an APE tag, serving as its header or its footer.
#ifndef ZEMBRA_APEFOOTER_H
#define ZEMBRA_APEFOOTER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace APE {

class ZEMBRA_EXPORT Footer {
public:
  Footer();
  explicit Footer(const ByteVector &data);
  virtual ~Footer();

  Footer(const Footer &other);
  Footer &operator=(const Footer &other);

  unsigned int version() const;

  bool hasHeader() const;
  void setHasHeader(bool hasHeader);
  bool hasFooter() const;
  bool isHeaderBlock() const;

  unsigned int itemCount() const;
  void setItemCount(unsigned int count);

  // The items plus the footer, without the header.
  unsigned int tagSize() const;
  void setTagSize(unsigned int size);
  // The bytes the whole tag occupies on disk, header included.
  unsigned int totalTagSize() const;

  static unsigned int blockSize();
  static ByteVector preamble();

  // Blocks shorter than 32 bytes are ignored; the preamble is not checked here.
  void setData(const ByteVector &data);
  ByteVector renderFooter() const;
  // Empty unless the tag has a header.
  ByteVector renderHeader() const;

protected:
  void parse(const ByteVector &data);
  ByteVector render(bool isHeader) const;

private:
  class FooterPrivate;
  FooterPrivate *d;
};

} // namespace APE
} // namespace Zembra

#endif
