// MPC::Properties: length, bitrate, sample rate and channels from a Musepack stream header of
// stream version 4 to 6 (no magic), 7 ("MP+") or 8 ("MPCK").
#ifndef ZEMBRA_MPCPROPERTIES_H
#define ZEMBRA_MPCPROPERTIES_H

#include "audioproperties.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace MPC {

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // data: the stream header ("MP+" ...), or for stream version 8 the "MPCK" magic followed by
  // the packets up to and including the stream header packet. streamLength: bytes of audio.
  Properties(const ByteVector &data, long streamLength, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // The stream version.
  int mpcVersion() const;

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read();
  void readSV8();
  bool readOldLayout(unsigned long long &frames, int &version, bool afterMagic);

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace MPC
} // namespace Zembra

#endif
