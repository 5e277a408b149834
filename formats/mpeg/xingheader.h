// MPEG::XingHeader: the Xing block that variable-bitrate encoders put in the first frame.
#ifndef ZEMBRA_XINGHEADER_H
#define ZEMBRA_XINGHEADER_H

#include "mpegheader.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace MPEG {

class ZEMBRA_EXPORT XingHeader {
public:
  // The data starts at the "Xing" bytes.
  explicit XingHeader(const ByteVector &data);
  virtual ~XingHeader();

  // True only when both the frame count and the byte count are present.
  bool isValid() const;
  unsigned int totalFrames() const;
  unsigned int totalSize() const;

  // Where the block starts, counted from the first byte of the frame header.
  static int offsetInFrame(Header::Version v, Header::ChannelMode c);

private:
  XingHeader(const XingHeader &) = delete;
  XingHeader &operator=(const XingHeader &) = delete;
  void parse(const ByteVector &data);

  class XingHeaderPrivate;
  XingHeaderPrivate *d;
};

} // namespace MPEG
} // namespace Zembra

#endif
