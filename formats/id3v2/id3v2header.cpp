// ID3v2::Header: parsing and rendering the 10-byte tag header.
#include "id3v2header.h"

#include "id3v2footer.h"
#include "id3v2synchdata.h"
#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace ID3v2 {

class Header::HeaderPrivate {
public:
  int majorVersion = 0;
  int revisionNumber = 0;
  bool unsynchronisation = false;
  bool extendedHeader = false;
  bool experimentalIndicator = false;
  bool footerPresent = false;
  unsigned int tagSize = 0;
};

Header::Header() : d(new HeaderPrivate) {}

Header::Header(const ByteVector &data) : d(new HeaderPrivate) {
  parse(data);
}

Header::~Header() {
  delete d;
}

void Header::setData(const ByteVector &data) {
  parse(data);
}

int Header::majorVersion() const {
  return d->majorVersion;
}
int Header::revisionNumber() const {
  return d->revisionNumber;
}
bool Header::unsynchronisation() const {
  return d->unsynchronisation;
}
bool Header::extendedHeader() const {
  return d->extendedHeader;
}
bool Header::experimentalIndicator() const {
  return d->experimentalIndicator;
}
bool Header::footerPresent() const {
  return d->footerPresent;
}
unsigned int Header::tagSize() const {
  return d->tagSize;
}
void Header::setTagSize(unsigned int size) {
  d->tagSize = size;
}
void Header::setUnsynchronisation(bool value) {
  d->unsynchronisation = value;
}
void Header::setExtendedHeader(bool value) {
  d->extendedHeader = value;
}
void Header::setFooterPresent(bool value) {
  d->footerPresent = value;
}

unsigned int Header::totalSize() const {
  return d->tagSize + size() + (d->footerPresent ? Footer::size() : 0);
}

unsigned int Header::size() {
  return 10;
}

ByteVector Header::tagIdentifier() {
  return ByteVector("ID3");
}

ByteVector Header::render() const {
  ByteVector v = tagIdentifier();
  v.append(char(4));
  v.append(char(0));
  char flags = 0;
  if (d->unsynchronisation) flags |= 0x80;
  if (d->extendedHeader) flags |= 0x40;
  if (d->experimentalIndicator) flags |= 0x20;
  if (d->footerPresent) flags |= 0x10;
  v.append(flags);
  v.append(synchSafeFromUInt(d->tagSize));
  return v;
}

void Header::parse(const ByteVector &data) {
  if (data.size() < size()) return;
  for (int i = 6; i < 10; ++i) {
    if (static_cast<unsigned char>(data[i]) >= 128) {
      d->tagSize = 0;
      ZEMBRA_DEBUG("Zembra::ID3v2::Header::parse() - One of the size bytes in the id3v2 header "
                   "was greater than the allowed 128.");
      return;
    }
  }
  d->majorVersion = static_cast<signed char>(data[3]);
  d->revisionNumber = static_cast<signed char>(data[4]);
  const unsigned char flags = static_cast<unsigned char>(data[5]);
  d->unsynchronisation = flags & 0x80;
  d->extendedHeader = flags & 0x40;
  d->experimentalIndicator = flags & 0x20;
  d->footerPresent = flags & 0x10;
  d->tagSize = synchSafeToUInt(data.mid(6, 4));
}

} // namespace ID3v2
} // namespace Zembra
