// RIFF::AIFF::Properties: the audio values of an AIFF or AIFF-C file, from its "COMM" chunk and
// the size of its "SSND" chunk.
#ifndef ZEMBRA_AIFFPROPERTIES_H
#define ZEMBRA_AIFFPROPERTIES_H

#include "audioproperties.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace RIFF {
namespace AIFF {

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  /*!
   * Also sets the values every format has: the milliseconds, samples (the sample frames),
   * bits per sample (COMM's sample size; for compressed AIFF-C that of the decoded audio),
   * the codec (codecName()) and lossless (PCM and IEEE float).
   *
   * `common`: the "COMM" body (18 bytes for AIFF; AIFF-C adds the compression type and name);
   * `soundLength`: the bytes of the "SSND" body. A body too short, or a sample rate that is not
   * a finite positive number, gives all values 0.
   */
  Properties(const ByteVector &common, long long soundLength, bool aifc, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  //! The sample frames COMM states.
  long long sampleFrames() const;
  //! The AIFF-C compression type ("NONE", "sowt", "fl32", "ulaw", ...); "NONE" for AIFF.
  ByteVector compressionType() const;
  //! The AIFF-C compression name as stored ("not compressed"); empty for AIFF.
  String compressionName() const;
  //! "PCM", "IEEE float", "mu-law", "A-law", "IMA ADPCM", ..., or the compression type.
  String codecName() const;

  //! The value of an IEEE 754 80-bit extended number (10 bytes, big-endian); 0 for anything
  //! not finite or too short.
  static double readExtended(const ByteVector &data);

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra

#endif
