// MPEG::XingHeader: decoding of the Xing block's frame and byte counts.
#include "xingheader.h"

#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace MPEG {

class XingHeader::XingHeaderPrivate {
public:
  unsigned int totalFrames = 0;
  unsigned int totalSize = 0;
  bool isValid = false;
};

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

int XingHeader::offsetInFrame(Header::Version v, Header::ChannelMode c) {
  if (v == Header::Version1) return c == Header::SingleChannel ? 21 : 36;
  return c == Header::SingleChannel ? 13 : 21;
}

void XingHeader::parse(const ByteVector &data) {
  if (data.size() < 8 || !data.startsWith("Xing")) return;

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

  d->totalFrames = data.mid(8, 4).toUInt(true);
  d->totalSize = data.mid(12, 4).toUInt(true);
  d->isValid = true;
}

} // namespace MPEG
} // namespace Zembra
