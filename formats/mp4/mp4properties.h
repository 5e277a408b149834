// MP4::Properties: length, rates and channels of the first sound track of an MP4 file.
#ifndef ZEMBRA_MP4PROPERTIES_H
#define ZEMBRA_MP4PROPERTIES_H

#include "audioproperties.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {

class File;

namespace MP4 {

class Atoms;

/*!
 * Read from the first trak whose handler is "soun": the length from its mdhd (the movie's
 * mvhd when the track has none), sample rate and channels from the AudioSpecificConfig in
 * esds (AAC) or the ALAC magic cookie, the bitrate from esds or the cookie, or else from the
 * stream size (stsz) over the length. The length in milliseconds, the samples (the track's
 * duration when its timescale is the sample rate), bits per sample (ALAC's cookie; AAC has
 * none), the codec name ("AAC"; "HE-AAC" when the AudioSpecificConfig signals SBR or
 * PS; "ALAC") and lossless (ALAC) are those of AudioProperties.
 */
class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  enum Codec { Unknown = 0, AAC, ALAC };

  Properties(Zembra::File *file, const Atoms &atoms, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  //! The codec as a value (codec() gives its name: "AAC", "HE-AAC", "ALAC").
  Codec codecType() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;
  void read(Zembra::File *file, const Atoms &atoms);

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace MP4
} // namespace Zembra

#endif
