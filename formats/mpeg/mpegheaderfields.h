// MPEG::HeaderFields: the fields of an MPEG audio frame header, decoded in place. Every MP3 read
// decodes a few headers; Header keeps the same fields in its shared record.
#ifndef ZEMBRA_MPEGHEADERFIELDS_H
#define ZEMBRA_MPEGHEADERFIELDS_H

#include "mpegheader.h"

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

} // namespace MPEG
} // namespace Zembra

#endif
