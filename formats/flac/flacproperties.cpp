// FLAC::Properties: decoding of the STREAMINFO fields that give the audio properties.
#include "flacproperties.h"

#include "flacfile.h"
#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace FLAC {

namespace {
// What ByteVector::toUInt(true) gives for the four bytes, read in place.
unsigned int bigEndian32(const unsigned char *p) {
  return static_cast<unsigned int>(p[0]) << 24 | static_cast<unsigned int>(p[1]) << 16 |
         static_cast<unsigned int>(p[2]) << 8 | p[3];
}
} // namespace

class Properties::PropertiesPrivate {
public:
  PropertiesPrivate(const ByteVector &d, long l, ReadStyle s)
      : data(d), streamLength(l), style(s) {}
  ByteVector data;
  long streamLength;
  ReadStyle style;
  int length = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int sampleWidth = 0;
  int channels = 0;
};

Properties::Properties(const ByteVector &data, long streamLength, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate(data, streamLength, style)) {
  read();
}

Properties::Properties(File *file, ReadStyle style)
    : AudioProperties(style),
      d(new PropertiesPrivate(file->streamInfoData(), file->streamLength(), style)) {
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
int Properties::sampleWidth() const {
  return d->sampleWidth;
}

void Properties::read() {
  if (d->data.size() < 18) {
    ZEMBRA_DEBUG("FLAC::Properties::read() - FLAC properties must contain at least 18 bytes.");
    return;
  }

  // Through a const view: the non-const data() would copy the block's bytes first.
  const ByteVector &data = d->data;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  const unsigned int flags = bigEndian32(p + 10);
  d->sampleRate = static_cast<int>(flags >> 12);
  d->channels = static_cast<int>(((flags >> 9) & 7) + 1);
  d->sampleWidth = static_cast<int>(((flags >> 4) & 31) + 1);

  setCodec("FLAC");
  setLossless(true);
  setBitsPerSample(d->sampleWidth);

  if (d->sampleRate > 0) {
    // The sample count is 36 bits wide: splitting it into 32-bit parts loses whole seconds.
    const unsigned long long samples =
        (static_cast<unsigned long long>(flags & 15) << 32) | bigEndian32(p + 14);
    const unsigned long long seconds = samples / static_cast<unsigned int>(d->sampleRate);
    d->length = seconds > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(seconds);
    setSamples(static_cast<long long>(samples));
    setLengthFromSamples(samples, static_cast<unsigned int>(d->sampleRate));

    // Over the exact duration: whole seconds overstate a short stream's bitrate by up to half,
    // and give none below one second.
    d->bitrate = bitrateOver(static_cast<double>(d->streamLength),
                             static_cast<double>(samples) / d->sampleRate);
  }
}

} // namespace FLAC
} // namespace Zembra
