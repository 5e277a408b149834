// MPC::Properties: length, bitrate, sample rate and channels from a Musepack stream header of
// stream version 7 (and the older layouts) or 8.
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

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace MPC
} // namespace Zembra

#endif
