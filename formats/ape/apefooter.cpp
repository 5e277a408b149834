// APE::Footer: parsing and rendering of the 32-byte APE header and footer blocks.
#include "apefooter.h"

#include "apetagpieces.h"

#include <cstring>

namespace Zembra {
namespace APE {

namespace {
// Bits of the flags word at offset 20. The footer bit is inverted, so a word of 0 means a footer
// and no header.
const unsigned int HeaderFlag = 1u << 31;
const unsigned int NoFooterFlag = 1u << 30;
const unsigned int IsHeaderFlag = 1u << 29;

// Built byte by byte, so neither alignment nor the machine's byte order matters: D0 07 00 00 gives
// 2000. The top byte is cast first, as shifting 0x80 or more by 24 would overflow an int.
unsigned int littleUInt(const char *p) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<unsigned int>(u[3]) << 24);
}
} // namespace

class Footer::FooterPrivate {
public:
  unsigned int version = 0;
  bool hasFooter = true;
  bool hasHeader = false;
  bool isHeaderBlock = false;
  unsigned int itemCount = 0;
  unsigned int tagSize = 0;
};

Footer::Footer() : d(new FooterPrivate) {}

Footer::Footer(const ByteVector &data) : d(new FooterPrivate) {
  parse(data);
}

Footer::~Footer() {
  delete d;
}

// Each object owns its record, so the fields are copied, not the pointer, which both destructors
// would otherwise delete.
Footer::Footer(const Footer &other) : d(new FooterPrivate(*other.d)) {}

Footer &Footer::operator=(const Footer &other) {
  if (this != &other) *d = *other.d;
  return *this;
}

unsigned int Footer::version() const {
  return d->version;
}

bool Footer::hasHeader() const {
  return d->hasHeader;
}

void Footer::setHasHeader(bool hasHeader) {
  d->hasHeader = hasHeader;
}

bool Footer::hasFooter() const {
  return d->hasFooter;
}

bool Footer::isHeaderBlock() const {
  return d->isHeaderBlock;
}

unsigned int Footer::itemCount() const {
  return d->itemCount;
}

void Footer::setItemCount(unsigned int count) {
  d->itemCount = count;
}

unsigned int Footer::tagSize() const {
  return d->tagSize;
}

void Footer::setTagSize(unsigned int size) {
  d->tagSize = size;
}

unsigned int Footer::totalTagSize() const {
  // The size already counts the footer, so only a header adds a block: 100 becomes 132 with one.
  return d->hasHeader ? d->tagSize + blockSize() : d->tagSize;
}

unsigned int Footer::blockSize() {
  return 32;
}

ByteVector Footer::preamble() {
  return ByteVector("APETAGEX", 8);
}

void Footer::setData(const ByteVector &data) {
  parse(data);
}

ByteVector Footer::renderFooter() const {
  return render(false);
}

ByteVector Footer::renderHeader() const {
  if (!d->hasHeader) return ByteVector();
  return render(true);
}

void Footer::parse(const ByteVector &data) {
  // A short block leaves the fields alone: defaults in a new object, the earlier values after
  // setData().
  if (data.size() < blockSize()) return;

  const char *p = data.data();
  d->version = littleUInt(p + 8);
  d->tagSize = littleUInt(p + 12);
  d->itemCount = littleUInt(p + 16);

  const unsigned int flags = littleUInt(p + 20);
  d->hasHeader = (flags & HeaderFlag) != 0;
  d->hasFooter = (flags & NoFooterFlag) == 0;
  d->isHeaderBlock = (flags & IsHeaderFlag) != 0;
}

ByteVector Footer::render(bool isHeader) const {
  ByteVector v(blockSize(), 0);
  renderTo(v.data(), isHeader);
  return v;
}

// The caller provides room for 32 bytes. Unlike renderHeader(), this does not look at hasHeader
// before writing a header block.
void Footer::renderTo(char *out, bool isHeader) const {
  std::memcpy(out, "APETAGEX", 8);
  // Whatever version was read, the layout written is that of version 2.
  putLittle32(out + 8, 2000);
  putLittle32(out + 12, d->tagSize);
  putLittle32(out + 16, d->itemCount);
  // Built afresh from the fields, so the header and footer of one tag differ only in IsHeaderFlag.
  unsigned int flags = 0;
  if (d->hasHeader) flags |= HeaderFlag;
  if (isHeader) flags |= IsHeaderFlag;
  putLittle32(out + 20, flags);
  // Cleared here because a caller's buffer, unlike the one render() makes, may hold old bytes.
  std::memset(out + 24, 0, 8);
}

} // namespace APE
} // namespace Zembra
