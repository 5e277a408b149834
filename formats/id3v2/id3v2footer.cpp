// ID3v2::Footer: the closing copy of a version 2.4 tag header.
#include "id3v2footer.h"

#include "id3v2header.h"

namespace Zembra {
namespace ID3v2 {

Footer::Footer() = default;
Footer::~Footer() = default;

unsigned int Footer::size() {
  return 10;
}

ByteVector Footer::render(const Header *header) const {
  ByteVector v = header->render();
  v[0] = '3';
  v[1] = 'D';
  v[2] = 'I';
  return v;
}

} // namespace ID3v2
} // namespace Zembra
