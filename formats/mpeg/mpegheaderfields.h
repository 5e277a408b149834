// MPEG::HeaderFields and MPEG::XingFields: the fields of an MPEG audio frame header and of the
// Xing, Info or VBRI block, decoded in place. Every MP3 read decodes a few headers and a block;
// Header and XingHeader keep the same fields in their records.
#ifndef ZEMBRA_MPEGHEADERFIELDS_H
#define ZEMBRA_MPEGHEADERFIELDS_H

#include "mpegheader.h"
#include "xingheader.h"

namespace Zembra {
namespace MPEG {

struct HeaderFields {
  bool isValid = false;
  Header::Version version = Header::Version1;
  int layer = 0;
  bool isProtected = false;
  int bitrate = 0;
  int sampleRate = 0;
  bool isPadded = false;
  Header::ChannelMode channelMode = Header::Stereo;
  bool isCopyrighted = false;
  bool isOriginal = false;
  int frameLength = 0;

  HeaderFields() = default;
  // Decodes the first four bytes; isValid tells whether they are a frame header.
  explicit HeaderFields(const ByteVector &data) { parse(data); }
  void parse(const ByteVector &data);
};

struct XingFields {
  unsigned int totalFrames = 0;
  unsigned int totalSize = 0;
  // Both counts are present.
  bool isValid = false;
  XingHeader::HeaderType type = XingHeader::Invalid;
  int encoderDelay = 0;
  int encoderPadding = 0;

  XingFields() = default;
  // The data starts at the "Xing", "Info" or "VBRI" bytes, as XingHeader's.
  explicit XingFields(const ByteVector &data) { parse(data); }
  void parse(const ByteVector &data);

private:
  void parseVBRI(const ByteVector &data);
  void parseLameTag(const ByteVector &data, unsigned int offset);
};

} // namespace MPEG
} // namespace Zembra

#endif
