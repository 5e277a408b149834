// WavPack::Properties: length, bitrate, sample rate, channels, bits per sample and whether the
// stream is lossless, from the block headers of a WavPack 4 or 5 stream.
#ifndef ZEMBRA_WAVPACKPROPERTIES_H
#define ZEMBRA_WAVPACKPROPERTIES_H

#include "audioproperties.h"
#include "zexport.h"

namespace Zembra {

class File;

namespace WavPack {

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // Reads the blocks of the stream that fills [streamStart, streamEnd) of the borrowed file,
  // which is not kept.
  Properties(Zembra::File *file, long streamStart, long streamEnd, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // Bits of each sample as the encoder was given them (0 when unknown).
  int bitsPerSample() const;
  // Samples per channel; 0 when the stream does not say.
  unsigned long long sampleFrames() const;
  // False for a hybrid (lossy) stream.
  bool isLossless() const;
  // The stream version of the first block (0x402 to 0x410).
  int version() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read(Zembra::File *file, long streamStart, long streamEnd);

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace WavPack
} // namespace Zembra

#endif
