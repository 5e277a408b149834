// MPEG::XingHeader: the header frame that encoders put first in a stream: Xing (variable
// bitrate), Info (its constant-bitrate form) or VBRI (Fraunhofer), with LAME's gapless values.
#ifndef ZEMBRA_XINGHEADER_H
#define ZEMBRA_XINGHEADER_H

#include "mpegheader.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace MPEG {

class ZEMBRA_EXPORT XingHeader {
public:
  enum HeaderType { Invalid = 0, Xing = 1, Info = 2, VBRI = 3 };

  // The data starts at the "Xing", "Info" or "VBRI" bytes; for the LAME tag that may follow a
  // Xing or Info block, the data runs on to the end of the frame.
  explicit XingHeader(const ByteVector &data);
  virtual ~XingHeader();

  // True only when both the frame count and the byte count are present.
  bool isValid() const;
  unsigned int totalFrames() const;
  unsigned int totalSize() const;
  // Which header was read; Invalid when none.
  HeaderType type() const;
  // Samples the encoder added before and after the audio, from a LAME tag; 0 without one.
  int encoderDelay() const;
  int encoderPadding() const;

  // Where a Xing or Info block starts, counted from the first byte of the frame header.
  static int offsetInFrame(Header::Version v, Header::ChannelMode c);
  // Where a VBRI block starts: 32 bytes after the frame header, whatever the frame.
  static int vbriOffsetInFrame() { return 36; }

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
