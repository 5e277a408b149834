// ID3v2::Header: parsing and rendering the 10-byte tag header.
#include "id3v2header.h"

#include "id3v2footer.h"
#include "id3v2synchdata.h"
#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace ID3v2 {

// Turns the first 10 bytes of a tag into fields and the fields back into 10 bytes. The constructor
// with data and setData() share parse(), which stores version and flags only once the four size
// bytes have passed. The setters change what render() and totalSize() give, so they have to run
// before either. kindAt() and kindName() work on bytes alone and touch no object.
Header::Header() = default;

Header::Header(const ByteVector &data) {
  parse(data);
}

Header::~Header() = default;

void Header::setData(const ByteVector &data) {
  parse(data);
}

int Header::majorVersion() const {
  return majorVersion_;
}
int Header::revisionNumber() const {
  return revisionNumber_;
}
bool Header::unsynchronisation() const {
  return unsynchronisation_;
}
bool Header::extendedHeader() const {
  return extendedHeader_;
}
bool Header::experimentalIndicator() const {
  return experimentalIndicator_;
}
bool Header::footerPresent() const {
  return footerPresent_;
}
unsigned int Header::tagSize() const {
  return tagSize_;
}
void Header::setTagSize(unsigned int size) {
  tagSize_ = size;
}
void Header::setUnsynchronisation(bool value) {
  unsynchronisation_ = value;
}
void Header::setExtendedHeader(bool value) {
  extendedHeader_ = value;
}
void Header::setFooterPresent(bool value) {
  footerPresent_ = value;
}

unsigned int Header::totalSize() const {
  return tagSize_ + size() + (footerPresent_ ? Footer::size() : 0);
}

unsigned int Header::size() {
  return 10;
}

ByteVector Header::tagIdentifier() {
  return ByteVector("ID3");
}

ByteVector Header::render() const {
  // Written in place: one allocation for every save.
  ByteVector v(10, 0);
  char *p = v.data();
  p[0] = 'I';
  p[1] = 'D';
  p[2] = '3';
  p[3] = 4;
  char flags = 0;
  if (unsynchronisation_) flags |= 0x80;
  if (extendedHeader_) flags |= 0x40;
  if (experimentalIndicator_) flags |= 0x20;
  if (footerPresent_) flags |= 0x10;
  // The revision, p[4], keeps the zero that the buffer was filled with.
  p[5] = flags;
  // Seven bits go into each byte: a size of 257 becomes 00 00 02 01. Bits above bit 27 are lost,
  // so the size must not exceed 0x0fffffff.
  for (int i = 0; i < 4; ++i)
    p[6 + i] = static_cast<char>((tagSize_ >> (21 - 7 * i)) & 0x7f);
  return v;
}

void Header::parse(const ByteVector &data) {
  if (data.size() < size()) return;
  for (int i = 6; i < 10; ++i) {
    // A bad size byte leaves version and flags as they were and sets the size to 0, at which
    // Tag::read() stops.
    if (static_cast<unsigned char>(data[i]) >= 128) {
      tagSize_ = 0;
      ZEMBRA_DEBUG("Zembra::ID3v2::Header::parse() - One of the size bytes in the id3v2 header "
                   "was greater than the allowed 128.");
      return;
    }
  }
  // A byte of 0x80 or more becomes negative here, and Tag::read() takes a negative version as 0.
  majorVersion_ = static_cast<signed char>(data[3]);
  revisionNumber_ = static_cast<signed char>(data[4]);
  const unsigned char flags = static_cast<unsigned char>(data[5]);
  unsynchronisation_ = flags & 0x80;
  extendedHeader_ = flags & 0x40;
  experimentalIndicator_ = flags & 0x20;
  footerPresent_ = flags & 0x10;
  tagSize_ = synchSafeToUInt(data.mid(6, 4));
}

String Header::kindAt(File *file, long offset) {
  file->seek(offset);
  return kindName(file->readBlock(4));
}

String Header::kindName(const ByteVector &data) {
  if (data.size() < 4 || !data.startsWith("ID3")) return String();
  return "ID3v2." + String::number(static_cast<unsigned char>(data[3]));
}

} // namespace ID3v2
} // namespace Zembra
