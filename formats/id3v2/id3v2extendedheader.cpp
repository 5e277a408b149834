// ID3v2::ExtendedHeader: the size of the block, to step over it.
#include "id3v2extendedheader.h"

#include "id3v2synchdata.h"

namespace Zembra {
namespace ID3v2 {

class ExtendedHeader::ExtendedHeaderPrivate {
public:
  unsigned int size = 0;
};

ExtendedHeader::ExtendedHeader() : d(new ExtendedHeaderPrivate) {}
ExtendedHeader::~ExtendedHeader() {
  delete d;
}

unsigned int ExtendedHeader::size() const {
  return d->size;
}

void ExtendedHeader::setData(const ByteVector &data, unsigned int version) {
  if (version == 3) {
    if (data.size() < 4) {
      d->size = 0;
      return;
    }
    // Version 2.3 does not count the 4 bytes of the size itself.
    const unsigned int body = data.mid(0, 4).toUInt(true);
    d->size = body > 0xffffffffu - 4 ? 0xffffffffu : body + 4;
  } else {
    d->size = synchSafeToUInt(data.mid(0, 4));
  }
}

} // namespace ID3v2
} // namespace Zembra
