// FLAC::Properties: length, bitrate, sample rate, channels and sample width from the body of a
// STREAMINFO metadata block.
#ifndef ZEMBRA_FLACPROPERTIES_H
#define ZEMBRA_FLACPROPERTIES_H

#include "audioproperties.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace FLAC {

class File;

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // data: the STREAMINFO body; streamLength: the bytes of audio, for the bitrate.
  Properties(const ByteVector &data, long streamLength, ReadStyle style = Normal);
  Properties(File *file, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // Bits per sample.
  int sampleWidth() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read();

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace FLAC
} // namespace Zembra

#endif
