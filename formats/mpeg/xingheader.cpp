// MPEG::XingHeader: decoding of the Xing, Info and VBRI frame and byte counts and of the LAME
// tag's encoder delay and padding.
#include "xingheader.h"

#include "mpegheaderfields.h"

#include "zdebug.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MPEG {

class XingHeader::XingHeaderPrivate : public XingFields {};

XingHeader::XingHeader(const ByteVector &data) : d(new XingHeaderPrivate) {
  parse(data);
}

XingHeader::~XingHeader() {
  delete d;
}

bool XingHeader::isValid() const {
  return d->isValid;
}

unsigned int XingHeader::totalFrames() const {
  return d->totalFrames;
}

unsigned int XingHeader::totalSize() const {
  return d->totalSize;
}

XingHeader::HeaderType XingHeader::type() const {
  return d->type;
}

int XingHeader::encoderDelay() const {
  return d->encoderDelay;
}

int XingHeader::encoderPadding() const {
  return d->encoderPadding;
}

namespace {

// Whether the four bytes at `offset` are `id`; every MP3 read looks for these blocks, so no
// vector is made to compare.
bool startsWith(const ByteVector &data, unsigned int offset, const char *id) {
  return data.size() >= 4 && offset <= data.size() - 4 &&
         std::memcmp(data.data() + offset, id, 4) == 0;
}

} // namespace

int XingHeader::offsetInFrame(Header::Version v, Header::ChannelMode c) {
  if (v == Header::Version1) return c == Header::SingleChannel ? 21 : 36;
  return c == Header::SingleChannel ? 13 : 21;
}

void XingHeader::parse(const ByteVector &data) {
  d->parse(data);
}

void XingFields::parse(const ByteVector &data) {
  if (startsWith(data, 0, "VBRI")) {
    parseVBRI(data);
    return;
  }
  // "Info" is what LAME writes into a constant-bitrate stream: the same block.
  const bool info = startsWith(data, 0, "Info");
  if (data.size() < 8 || !(info || startsWith(data, 0, "Xing"))) return;

  // The flag values of the Xing format: 0x01 frame count, 0x02 byte count, 0x04 table of
  // contents, 0x08 quality.
  const unsigned char flags = static_cast<unsigned char>(data[7]);
  if (!(flags & 0x01)) {
    ZEMBRA_DEBUG(
        "MPEG::XingHeader::parse() -- Xing header doesn't contain the total number of frames.");
    return;
  }
  if (!(flags & 0x02)) {
    ZEMBRA_DEBUG("MPEG::XingHeader::parse() -- Xing header doesn't contain the total stream size.");
    return;
  }

  totalFrames = data.mid(8, 4).toUInt(true);
  totalSize = data.mid(12, 4).toUInt(true);
  isValid = true;
  type = info ? XingHeader::Info : XingHeader::Xing;

  // The LAME tag follows the optional table of contents (100 bytes) and quality (4 bytes).
  parseLameTag(data, 16 + (flags & 0x04 ? 100 : 0) + (flags & 0x08 ? 4 : 0));
}

void XingFields::parseVBRI(const ByteVector &data) {
  // "VBRI", version (2 bytes), delay (2), quality (2), byte count (4), frame count (4), all
  // big-endian; the seek table that follows is not needed.
  if (data.size() < 18) return;
  totalSize = data.mid(10, 4).toUInt(true);
  totalFrames = data.mid(14, 4).toUInt(true);
  isValid = true;
  type = XingHeader::VBRI;
}

void XingFields::parseLameTag(const ByteVector &data, unsigned int offset) {
  // A 9-byte encoder name, then revision, lowpass, peak (4), two gains (2 each), flags and
  // bitrate before the 24 bits of delay and padding, 12 bits each.
  if (data.size() < offset + 24) return;
  bool known = false;
  for (const char *encoder : {"LAME", "L3.9", "Lavc", "Lavf", "GOGO"})
    known = known || startsWith(data, offset, encoder);
  if (!known) return;
  const unsigned int gapless = data.mid(offset + 21, 3).toUInt(true);
  encoderDelay = static_cast<int>(gapless >> 12);
  encoderPadding = static_cast<int>(gapless & 0xFFF);
}

} // namespace MPEG
} // namespace Zembra
