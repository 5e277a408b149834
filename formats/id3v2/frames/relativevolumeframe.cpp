// "RVA2": an identification text, then channel records of type, adjustment and peak.
#include "relativevolumeframe.h"

#include "zmap.h"

namespace Zembra {
namespace ID3v2 {

namespace {

// The defaults matter: a channel created by setting only its peak has an adjustment of 0, and one
// created by setting only its adjustment has no peak bytes.
struct ChannelData {
  short volumeAdjustment = 0;
  RelativeVolumeFrame::PeakVolume peakVolume;
};

} // namespace

class RelativeVolumeFrame::RelativeVolumeFramePrivate {
public:
  String identification;
  // Keyed by the type byte as read: a type the standard does not name is kept and written
  // back, but is no ChannelType value.
  Map<unsigned char, ChannelData> channels;
};

RelativeVolumeFrame::RelativeVolumeFrame(const ByteVector &data)
    : Frame(data), d(new RelativeVolumeFramePrivate) {
  setData(data);
}

RelativeVolumeFrame::RelativeVolumeFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new RelativeVolumeFramePrivate) {
  parseFields(fieldBytes(data));
}

RelativeVolumeFrame::~RelativeVolumeFrame() {
  // The frame is the sole owner of the record, as copying is deleted.
  delete d;
}

String RelativeVolumeFrame::toString() const {
  return d->identification;
}

String RelativeVolumeFrame::identification() const {
  return d->identification;
}
void RelativeVolumeFrame::setIdentification(const String &s) {
  d->identification = s;
}

List<RelativeVolumeFrame::ChannelType> RelativeVolumeFrame::channels() const {
  List<ChannelType> l;
  const Map<unsigned char, ChannelData> &m = d->channels;
  for (auto it = m.begin(); it != m.end(); ++it) {
    // Types above 8 are left out here, as the enum has no name for them, but they stay in the map
    // and are rendered.
    if (it->first <= Subwoofer) l.append(static_cast<ChannelType>(it->first));
  }
  return l;
}

RelativeVolumeFrame::ChannelType RelativeVolumeFrame::channelType() const {
  return MasterVolume;
}
void RelativeVolumeFrame::setChannelType(ChannelType) {}

short RelativeVolumeFrame::volumeAdjustmentRaw(ChannelType type) const {
  const Map<unsigned char, ChannelData> &m = d->channels;
  // Looked up with find() because operator[] would add the missing channel, and the next render
  // would write it.
  auto it = m.find(static_cast<unsigned char>(type));
  return it == m.end() ? 0 : it->second.volumeAdjustment;
}

void RelativeVolumeFrame::setVolumeAdjustmentRaw(short adjustment, ChannelType type) {
  d->channels[static_cast<unsigned char>(type)].volumeAdjustment = adjustment;
}

float RelativeVolumeFrame::volumeAdjustment(ChannelType type) const {
  // A raw value of 1024 is 2 dB, and -256 is -0.5 dB.
  return static_cast<float>(volumeAdjustmentRaw(type)) / 512.0f;
}

void RelativeVolumeFrame::setVolumeAdjustment(float adjustment, ChannelType type) {
  // The fraction is cut off toward zero: 1.5 dB gives 768, while 0.001 dB gives 0. A short covers
  // -64 dB to just under 64 dB, and callers must stay within that.
  setVolumeAdjustmentRaw(static_cast<short>(static_cast<int>(adjustment * 512.0f)), type);
}

RelativeVolumeFrame::PeakVolume RelativeVolumeFrame::peakVolume(ChannelType type) const {
  const Map<unsigned char, ChannelData> &m = d->channels;
  auto it = m.find(static_cast<unsigned char>(type));
  return it == m.end() ? PeakVolume() : it->second.peakVolume;
}

void RelativeVolumeFrame::setPeakVolume(const PeakVolume &peak, ChannelType type) {
  // The caller must keep bit count and bytes in step, 16 bits with 2 bytes for example, since
  // parseFields() finds the next record from the bit count.
  d->channels[static_cast<unsigned char>(type)].peakVolume = peak;
}

void RelativeVolumeFrame::parseFields(const ByteVector &data) {
  const int end = data.find(ByteVector(char(0)));
  // With no zero byte the whole data is the identification and no channel is read.
  if (end < 0) {
    d->identification = String(data, String::Latin1);
    return;
  }
  d->identification = String(data.mid(0, end), String::Latin1);
  unsigned int pos = static_cast<unsigned int>(end) + 1;
  // A record has at least 4 bytes: type, two of adjustment and the bit count. Fewer left at the
  // end are ignored.
  while (pos + 4 <= data.size()) {
    // A type that occurs twice shares one entry, so the later record wins.
    ChannelData &channel = d->channels[static_cast<unsigned char>(data[pos])];
    channel.volumeAdjustment = data.mid(pos + 1, 2).toShort(true);
    const unsigned char bits = static_cast<unsigned char>(data[pos + 3]);
    channel.peakVolume.bitsRepresentingPeak = bits;
    // Rounds up to whole bytes: 0 bits take none, 9 take 2 and 16 take 2, so a record with a
    // 16-bit peak moves pos on by 6.
    const unsigned int bytes = (static_cast<unsigned int>(bits) + 7) / 8;
    channel.peakVolume.peakVolume = data.mid(pos + 4, bytes);
    pos += 4 + bytes;
  }
}

ByteVector RelativeVolumeFrame::renderFields() const {
  ByteVector v = d->identification.data(String::Latin1);
  // Written even after an empty identification, because parseFields() looks for the channels
  // behind the first zero byte.
  v.append(char(0));
  const Map<unsigned char, ChannelData> &m = d->channels;
  for (auto it = m.begin(); it != m.end(); ++it) {
    v.append(static_cast<char>(it->first));
    v.append(ByteVector::fromShort(it->second.volumeAdjustment, true));
    v.append(static_cast<char>(it->second.peakVolume.bitsRepresentingPeak));
    v.append(it->second.peakVolume.peakVolume);
  }
  return v;
}

} // namespace ID3v2
} // namespace Zembra
