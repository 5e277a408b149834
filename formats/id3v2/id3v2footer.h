// ID3v2::Footer: the copy of the header, identified by "3DI", that may close a 2.4 tag.
#ifndef ZEMBRA_ID3V2FOOTER_H
#define ZEMBRA_ID3V2FOOTER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

class Header;

class ZEMBRA_EXPORT Footer {
public:
  Footer();
  virtual ~Footer();

  // 10: the size of the footer.
  static unsigned int size();

  // The header's rendering with "3DI" in place of "ID3".
  ByteVector render(const Header *header) const;

private:
  Footer(const Footer &) = delete;
  Footer &operator=(const Footer &) = delete;
};

} // namespace ID3v2
} // namespace Zembra

#endif
