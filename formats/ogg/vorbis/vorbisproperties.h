// Vorbis::Properties: length, bitrate, sample rate and channels from the identification header
// and the granule positions of the first and last pages.
#ifndef ZEMBRA_VORBISPROPERTIES_H
#define ZEMBRA_VORBISPROPERTIES_H

#include "audioproperties.h"
#include "zexport.h"

namespace Zembra {
namespace Vorbis {

class File;

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // Reads the properties from the file's identification header and last page.
  Properties(File *file, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  // The nominal bitrate rounded to kbit/s.
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // The Vorbis version from the identification header (0).
  int vorbisVersion() const;
  // Bits per second as the identification header gives them.
  int bitrateMaximum() const;
  int bitrateNominal() const;
  int bitrateMinimum() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read();

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace Vorbis
} // namespace Zembra

#endif
