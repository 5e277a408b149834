// Ogg::Opus::Properties: the identification header (OpusHead) and the length from the last
// granule position, less the pre-skip, at the 48 kHz every Opus stream decodes to.
#ifndef ZEMBRA_OPUSPROPERTIES_H
#define ZEMBRA_OPUSPROPERTIES_H

#include "audioproperties.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace Ogg {
namespace Opus {

class File;

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  Properties(File *file, ReadStyle style = Normal);
  ~Properties() override;

  // Whole seconds of audio after the pre-skip.
  int length() const override;
  // The stream's bytes after its header pages over the exact duration, in kbit/s (truncated).
  int bitrate() const override;
  // Always 48000 for a valid stream: Opus decodes at 48 kHz whatever the input was.
  int sampleRate() const override;
  int channels() const override;

  // Samples at 48 kHz after the pre-skip (the last granule position less the pre-skip); the
  // same as samples().
  long long sampleCount() const;
  // The rate of the audio the encoder was given, as the header states it (0: unknown).
  int inputSampleRate() const;
  // The header's version field (1 for the streams written today; 0 to 15 are read).
  int opusVersion() const;
  // Samples at 48 kHz the decoder discards at the start.
  int preSkip() const;
  // The gain to apply to the decoded output, in 1/256 dB (Q7.8).
  int outputGain() const;
  // 0 (mono or stereo), 1 (up to 7.1, Vorbis channel order), 255 (unordered), or another.
  int channelMappingFamily() const;

  // Whether the packet is an identification header: "OpusHead", a version of 0 to 15, at least
  // one channel and, for a mapping family other than 0, its whole channel mapping table.
  static bool isValidHeader(const ByteVector &packet);

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read(File *file);

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace Opus
} // namespace Ogg
} // namespace Zembra

#endif
