// MPEG::Header: the 4-byte header that starts every MPEG audio frame.
#ifndef ZEMBRA_MPEGHEADER_H
#define ZEMBRA_MPEGHEADER_H

#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace MPEG {

class ZEMBRA_EXPORT Header {
public:
  // The MPEG version: 1, 2 or 2.5.
  enum Version { Version1 = 0, Version2 = 1, Version2_5 = 2 };
  // The channel mode of the frame.
  enum ChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, SingleChannel = 3 };

  // Parses the first four bytes.
  explicit Header(const ByteVector &data);
  // Copies share one record: a header never changes after parsing.
  Header(const Header &h);
  Header &operator=(const Header &h);
  virtual ~Header();

  // Whether the four bytes are a valid frame header; the MPEG version.
  bool isValid() const;
  Version version() const;
  // 1, 2 or 3; 0 for the reserved layer bits.
  int layer() const;
  // True when the frame carries a checksum.
  bool isProtected() const;
  int bitrate() const;    // kbit/s; 0 for free format and the bad index
  int sampleRate() const; // Hz
  bool isPadded() const;
  ChannelMode channelMode() const;
  bool isCopyrighted() const;
  bool isOriginal() const;
  // Bytes from this frame's header to the next one's.
  int frameLength() const;

private:
  void parse(const ByteVector &data);

  class HeaderPrivate;
  HeaderPrivate *d;
};

} // namespace MPEG
} // namespace Zembra

#endif
