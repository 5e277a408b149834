// MPEG::Properties: length, bitrate, sample rate and channels of an MPEG audio stream, from
// its first and last frame headers and an optional Xing header.
#ifndef ZEMBRA_MPEGPROPERTIES_H
#define ZEMBRA_MPEGPROPERTIES_H

#include "audioproperties.h"
#include "mpegheader.h"
#include "xingheader.h"
#include "zexport.h"

namespace Zembra {
namespace MPEG {

class File;

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // Reads the file at once; the file is borrowed.
  Properties(File *file, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // Of the first frame.
  Header::Version version() const;
  int layer() const;
  Header::ChannelMode channelMode() const;
  bool isCopyrighted() const;
  bool isOriginal() const;

  // The header frame that gave the frame count: Xing, Info, VBRI, or Invalid when the length
  // is estimated from the stream's size.
  XingHeader::HeaderType headerType() const;
  // Samples the encoder added before and after the audio (LAME tag, for gapless playback).
  int encoderDelay() const;
  int encoderPadding() const;

private:
  void read();

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace MPEG
} // namespace Zembra

#endif
