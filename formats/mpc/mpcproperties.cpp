// MPC::Properties: decoding of the Musepack stream headers.
#include "mpcproperties.h"

#include "mpcpacketheader.h"

#include <cstring>

namespace Zembra {
namespace MPC {

namespace {

// "Musepack SV8": the usual one-digit versions without a number conversion and a join.
String codecName(int version) {
  if (version < 0 || version > 9) return "Musepack SV" + String::number(version);
  char name[] = "Musepack SV0";
  name[11] = static_cast<char>('0' + version);
  return String(name);
}

const unsigned int sampleRates[] = {44100, 48000, 37800, 32000};

int clampToInt(unsigned long long v) {
  return v > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(v);
}

} // namespace

class Properties::PropertiesPrivate {
public:
  PropertiesPrivate(const ByteVector &d, long l, ReadStyle s)
      : data(d), streamLength(l), style(s) {}
  ByteVector data;
  long streamLength;
  ReadStyle style;
  int version = 0;
  int length = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
};

Properties::Properties(const ByteVector &data, long streamLength, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate(data, streamLength, style)) {
  read();
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return d->length;
}
int Properties::bitrate() const {
  return d->bitrate;
}
int Properties::sampleRate() const {
  return d->sampleRate;
}
int Properties::channels() const {
  return d->channels;
}
int Properties::mpcVersion() const {
  return d->version;
}

void Properties::read() {
  if (PacketHeader::startsWithMagic(d->data)) {
    readSV8();
    return;
  }

  unsigned long long frames = 0;
  unsigned int sampleRate = 44100;
  int version = 0;
  // Through a const view: non-const access would copy the header's bytes first.
  const ByteVector &data = d->data;
  if (data.size() >= 12 && std::memcmp(data.data(), "MP+", 3) == 0) {
    version = data[3] & 0x0F;
    if (version < 7) {
      readOldLayout(frames, version, true);
    } else {
      frames = d->data.mid(4, 4).toUInt(false);
      sampleRate = sampleRates[(d->data.mid(8, 4).toUInt(false) >> 16) & 3];
    }
  } else if (!readOldLayout(frames, version, false)) {
    // Neither "MP+" nor the header of stream versions 4 to 6: no Musepack stream.
    return;
  }
  d->version = version;
  d->sampleRate = static_cast<int>(sampleRate);
  d->channels = 2;
  setCodec(codecName(version));

  // Every frame holds 1152 samples and the last 576 are the decoder's delay. Counted in 64 bits
  // so that very long streams do not wrap.
  const unsigned long long samples = frames > 0 ? frames * 1152 - 576 : 0;
  d->length = clampToInt((samples + sampleRate / 2) / sampleRate);
  setSamples(static_cast<long long>(samples));
  setLengthFromSamples(samples, sampleRate);

  if (d->bitrate == 0)
    d->bitrate = bitrateOver(static_cast<double>(d->streamLength),
                             static_cast<double>(samples) / sampleRate);
}

bool Properties::readOldLayout(unsigned long long &frames, int &version, bool afterMagic) {
  // Streams of versions 4 to 6 start with their header, no magic. It is read as a bit stream
  // over little-endian 32-bit words, high bits first: bitrate (9 bits), two stereo flags,
  // stream version (10), band and block size; then the frame count, 16 bits (the high half of
  // the second word) before version 5, else 32.
  if (d->data.size() < 8) return false;
  const unsigned int word = d->data.mid(0, 4).toUInt(false);
  const int streamVersion = static_cast<int>((word >> 11) & 0x3FF);
  if (!afterMagic && (streamVersion < 4 || streamVersion > 6)) return false;
  d->bitrate = static_cast<int>(word >> 23);
  version = streamVersion;
  const unsigned int second = d->data.mid(4, 4).toUInt(false);
  frames = version < 5 ? second >> 16 : second;
  // Up to version 5 the encoders wrote a last frame that does not decode.
  if (version < 6 && frames > 0) --frames;
  return true;
}

void Properties::readSV8() {
  // Packets follow the magic; the stream header packet gives the sample count and format.
  unsigned int offset = 4;
  while (offset < d->data.size()) {
    const PacketHeader packet = PacketHeader::parse(d->data, offset);
    if (!packet.valid || packet.size > d->data.size() - offset) return;
    if (packet.key == "SH") {
      const ByteVector body =
          d->data.mid(offset + packet.headerSize, packet.size - packet.headerSize);
      // CRC (4 bytes), stream version (1), sample count and beginning silence (variable).
      unsigned int pos = 5;
      unsigned long long samples = 0;
      unsigned long long silence = 0;
      if (body.size() < pos || !PacketHeader::readSize(body, pos, samples) ||
          !PacketHeader::readSize(body, pos, silence) || body.size() < pos + 2)
        return;
      d->version = static_cast<unsigned char>(body[4]);
      setCodec(codecName(d->version));
      const unsigned char b0 = static_cast<unsigned char>(body[pos]);
      const unsigned char b1 = static_cast<unsigned char>(body[pos + 1]);
      const unsigned int rateIndex = b0 >> 5;
      d->channels = (b1 >> 4) + 1;
      if (rateIndex >= 4) return;
      const unsigned int sampleRate = sampleRates[rateIndex];
      d->sampleRate = static_cast<int>(sampleRate);
      const unsigned long long audible = samples > silence ? samples - silence : 0;
      d->length = clampToInt((audible + sampleRate / 2) / sampleRate);
      setSamples(static_cast<long long>(audible));
      setLengthFromSamples(audible, sampleRate);
      d->bitrate = bitrateOver(static_cast<double>(d->streamLength),
                               static_cast<double>(audible) / sampleRate);
      return;
    }
    offset += packet.size;
  }
}

} // namespace MPC
} // namespace Zembra
