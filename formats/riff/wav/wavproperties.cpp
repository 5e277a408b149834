// RIFF::WAV::Properties: reading WAVEFORMAT, WAVEFORMATEX and WAVEFORMATEXTENSIBLE.
#include "wavproperties.h"

#include <cstdio>

namespace Zembra {
namespace RIFF {
namespace WAV {

namespace {

enum Format {
  PCM = 0x0001,
  MSADPCM = 0x0002,
  Float = 0x0003,
  ALaw = 0x0006,
  MuLaw = 0x0007,
  IMAADPCM = 0x0011,
  GSM = 0x0031,
  MP2 = 0x0050,
  MP3 = 0x0055,
  Extensible = 0xFFFE
};

// The names of the formats known; null for another.
const char *knownName(int format) {
  switch (format) {
  case PCM:
    return "PCM";
  case MSADPCM:
    return "MS ADPCM";
  case Float:
    return "IEEE float";
  case ALaw:
    return "A-law";
  case MuLaw:
    return "mu-law";
  case IMAADPCM:
    return "IMA ADPCM";
  case GSM:
    return "GSM 6.10";
  case MP2:
    return "MP2";
  case MP3:
    return "MP3";
  default:
    return nullptr;
  }
}

String nameOf(int format) {
  if (const char *name = knownName(format)) return name;
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned int>(format) & 0xFFFF);
  return buf;
}

// The little-endian number of `width` bytes at `at` of a chunk body known to hold them, read
// where it lies.
unsigned int numberAt(const ByteVector &body, unsigned int at, unsigned int width) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(body.data()) + at;
  unsigned int r = 0;
  for (unsigned int i = width; i-- > 0;)
    r = r << 8 | p[i];
  return r;
}

} // namespace

class Properties::PropertiesPrivate {
public:
  int format = 0;
  int channels = 0;
  int sampleRate = 0;
  unsigned int bytesPerSecond = 0;
  int bitsPerSample = 0;
  long long frames = 0;
  long long milliseconds = 0;
  int bitrate = 0;
};

Properties::Properties(const ByteVector &fmt, long long dataLength, long long factSamples,
                       ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  if (fmt.size() < 16) return;
  int format = static_cast<int>(numberAt(fmt, 0, 2));
  d->channels = static_cast<int>(numberAt(fmt, 2, 2));
  const unsigned int rate = numberAt(fmt, 4, 4);
  d->sampleRate = rate > 0x7fffffffu ? 0 : static_cast<int>(rate);
  d->bytesPerSecond = numberAt(fmt, 8, 4);
  const unsigned int blockAlign = numberAt(fmt, 12, 2);
  d->bitsPerSample = static_cast<int>(numberAt(fmt, 14, 2));
  if (format == Extensible && fmt.size() >= 40) {
    const int valid = static_cast<int>(numberAt(fmt, 18, 2));
    if (valid) d->bitsPerSample = valid;
    format = static_cast<int>(numberAt(fmt, 24, 2));
  }
  d->format = format;

  if (dataLength < 0) dataLength = 0;
  if ((format == PCM || format == Float) && blockAlign)
    d->frames = dataLength / blockAlign;
  else if (factSamples >= 0)
    d->frames = factSamples;

  if (d->frames > 0 && d->sampleRate > 0)
    d->milliseconds = d->frames * 1000 / d->sampleRate;
  else if (d->bytesPerSecond)
    d->milliseconds = dataLength * 1000 / d->bytesPerSecond;

  // The stated byte rate is exact for every format; the audio over its length stands in when a
  // tool left it out.
  if (d->bytesPerSecond)
    d->bitrate = static_cast<int>((static_cast<long long>(d->bytesPerSecond) * 8 + 500) / 1000);
  else if (d->milliseconds > 0)
    d->bitrate = static_cast<int>(dataLength * 8 / d->milliseconds);

  setLengthInMilliseconds(d->milliseconds > 0x7fffffff ? 0x7fffffff
                                                       : static_cast<int>(d->milliseconds));
  setSamples(d->frames);
  setBitsPerSample(d->bitsPerSample);
  // A known name is kept as text, with no string made for it on every read.
  const char *known = d->format ? knownName(d->format) : nullptr;
  if (known)
    setCodec(known);
  else
    setCodec(codecName());
  setLossless(d->format == PCM || d->format == Float);
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return static_cast<int>(d->milliseconds / 1000);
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
long long Properties::sampleFrames() const {
  return d->frames;
}
int Properties::format() const {
  return d->format;
}
String Properties::codecName() const {
  return d->format ? nameOf(d->format) : String();
}

} // namespace WAV
} // namespace RIFF
} // namespace Zembra
