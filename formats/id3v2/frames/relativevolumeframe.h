// ID3v2::RelativeVolumeFrame: "RVA2", a volume adjustment per channel with optional peaks.
#ifndef ZEMBRA_RELATIVEVOLUMEFRAME_H
#define ZEMBRA_RELATIVEVOLUMEFRAME_H

#include "id3v2frame.h"
#include "zexport.h"
#include "zlist.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT RelativeVolumeFrame : public Frame {
public:
  // Numbered as the channel types of the ID3v2.4 standard.
  enum ChannelType {
    Other = 0x00,
    MasterVolume = 0x01,
    FrontRight = 0x02,
    FrontLeft = 0x03,
    BackRight = 0x04,
    BackLeft = 0x05,
    FrontCentre = 0x06,
    BackCentre = 0x07,
    Subwoofer = 0x08
  };

  // The peak volume of a channel: the number of bits and the bytes that hold it.
  struct PeakVolume {
    unsigned char bitsRepresentingPeak = 0; // the number of bits of the peak value
    ByteVector peakVolume;                  // the bytes that hold it, most significant first
  };

  // Parses a whole frame read as version 2.4, or takes the header (owned) and parses the data.
  explicit RelativeVolumeFrame(const ByteVector &data);
  RelativeVolumeFrame(const ByteVector &data, Header *h);
  ~RelativeVolumeFrame() override;

  // The identification.
  String toString() const override;

  // The identification that tells adjustments apart.
  String identification() const;
  void setIdentification(const String &s);

  // The channel types present, ascending.
  List<ChannelType> channels() const;

  // Left from a single-channel interface: always MasterVolume, and the setter does nothing.
  ChannelType channelType() const;
  void setChannelType(ChannelType t);

  // In units of 1/512 dB; 0 for an absent channel.
  short volumeAdjustmentRaw(ChannelType type = MasterVolume) const;
  void setVolumeAdjustmentRaw(short adjustment, ChannelType type = MasterVolume);

  // In decibels.
  float volumeAdjustment(ChannelType type = MasterVolume) const;
  void setVolumeAdjustment(float adjustment, ChannelType type = MasterVolume);

  // The peak volume of the channel type.
  PeakVolume peakVolume(ChannelType type = MasterVolume) const;
  void setPeakVolume(const PeakVolume &peak, ChannelType type = MasterVolume);

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  RelativeVolumeFrame(const RelativeVolumeFrame &) = delete;
  RelativeVolumeFrame &operator=(const RelativeVolumeFrame &) = delete;

  class RelativeVolumeFramePrivate;
  RelativeVolumeFramePrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
