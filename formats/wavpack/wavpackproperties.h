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

  // Also set: the codec "WavPack"; lossless unless the stream is hybrid (lossy without its
  // correction file); the bits per sample as the encoder was given them; the samples.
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
