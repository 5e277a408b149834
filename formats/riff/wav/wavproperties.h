// RIFF::WAV::Properties: the audio values of a WAV file, from its "fmt " chunk, the size of its
// "data" chunk and the sample count of its "fact" chunk.
#ifndef ZEMBRA_WAVPROPERTIES_H
#define ZEMBRA_WAVPROPERTIES_H

#include "audioproperties.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace RIFF {
namespace WAV {

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  /*!
   * Also sets the values every format has: the milliseconds, samples (the sample frames),
   * bits per sample (WAVE_FORMAT_EXTENSIBLE's valid bits when set, else the container's),
   * the codec (codecName()) and lossless (PCM and IEEE float).
   *
   * `format`: the "fmt " body; `dataLength`: the bytes of audio; `factSamples`: the "fact"
   * chunk's sample count, or -1 without one. A body too short to hold the common fields (16
   * bytes) gives all values 0.
   */
  Properties(const ByteVector &format, long long dataLength, long long factSamples,
             ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  //! Sample frames: for PCM and float the audio bytes over the block alignment, else the
  //! "fact" count (0 without one).
  long long sampleFrames() const;
  //! The format code (1 PCM, 3 IEEE float, ...); for WAVE_FORMAT_EXTENSIBLE that of its
  //! sub-format.
  int format() const;
  //! "PCM", "IEEE float", "A-law", "mu-law", "MS ADPCM", "IMA ADPCM", "MP3", ..., or the code in
  //! hexadecimal ("0x0161") for the others.
  String codecName() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace WAV
} // namespace RIFF
} // namespace Zembra

#endif
