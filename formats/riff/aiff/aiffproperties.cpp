// RIFF::AIFF::Properties: reading COMM, with its 80-bit sample rate.
#include "aiffproperties.h"

#include <cmath>

namespace Zembra {
namespace RIFF {
namespace AIFF {

namespace {

struct Codec {
  const char *type;
  const char *name;
  bool lossless;
};

// Both spellings of a type occur in real files.
const Codec codecs[] = {
    {"NONE", "PCM", true},        {"twos", "PCM", true},        {"sowt", "PCM", true},
    {"raw ", "PCM", true},        {"in24", "PCM", true},        {"in32", "PCM", true},
    {"fl32", "IEEE float", true}, {"FL32", "IEEE float", true}, {"fl64", "IEEE float", true},
    {"FL64", "IEEE float", true}, {"ulaw", "mu-law", false},    {"ULAW", "mu-law", false},
    {"alaw", "A-law", false},     {"ALAW", "A-law", false},     {"ima4", "IMA ADPCM", false},
    {"ACE2", "ACE 2:1", false},   {"ACE8", "ACE 8:3", false},   {"MAC3", "MACE 3:1", false},
    {"MAC6", "MACE 6:1", false},  {"GSM ", "GSM 6.10", false},  {"sdx2", "SDX2", false},
    {"QDM2", "QDesign 2", false}};

const Codec *codecOf(const ByteVector &type) {
  for (const Codec &c : codecs) {
    if (type == c.type) return &c;
  }
  return nullptr;
}

// The type of uncompressed AIFF, made once rather than for every file; never destroyed, as
// files may close late in the exit.
const ByteVector &uncompressedType() {
  static const ByteVector *const type = new ByteVector("NONE");
  return *type;
}

} // namespace

class Properties::PropertiesPrivate {
public:
  int channels = 0;
  long long frames = 0;
  int bitsPerSample = 0;
  int sampleRate = 0;
  long long milliseconds = 0;
  int bitrate = 0;
  ByteVector compressionType = uncompressedType();
  String compressionName;
};

double Properties::readExtended(const ByteVector &data) {
  if (data.size() < 10) return 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  const bool negative = p[0] & 0x80;
  const int exponent = ((p[0] & 0x7F) << 8) | p[1];
  unsigned long long mantissa = 0;
  for (int i = 2; i < 10; ++i)
    mantissa = mantissa << 8 | p[i];
  if (exponent == 0x7FFF) return 0;
  if (exponent == 0 && mantissa == 0) return 0;
  const double value = std::ldexp(static_cast<double>(mantissa), exponent - 16383 - 63);
  if (!std::isfinite(value)) return 0;
  return negative ? -value : value;
}

Properties::Properties(const ByteVector &comm, long long soundLength, bool aifc, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  if (comm.size() < 18) return;
  const double rate = readExtended(comm.mid(8, 10));
  if (!(rate >= 1) || rate > 0x7fffffff) return;
  d->channels = comm.mid(0, 2).toShort(true);
  if (d->channels < 0) d->channels = 0;
  d->frames = comm.mid(2, 4).toUInt(true);
  d->bitsPerSample = comm.mid(6, 2).toShort(true);
  if (d->bitsPerSample < 0) d->bitsPerSample = 0;
  d->sampleRate = static_cast<int>(rate + 0.5);
  if (aifc && comm.size() >= 22) {
    d->compressionType = comm.mid(18, 4);
    if (comm.size() >= 23) {
      const unsigned int n = static_cast<unsigned char>(comm[22]);
      d->compressionName = String(comm.mid(23, n), String::Latin1);
    }
  }

  const double seconds = static_cast<double>(d->frames) / rate;
  d->milliseconds = static_cast<long long>(seconds * 1000);
  if (soundLength < 0) soundLength = 0;
  const Codec *codec = codecOf(d->compressionType);
  const bool uncompressed = codec && codec->lossless;
  // Uncompressed audio has its rate from the format; compressed audio only from its size.
  double kbps = 0;
  if (uncompressed)
    kbps = rate * d->channels * d->bitsPerSample / 1000;
  else if (seconds > 0)
    kbps = static_cast<double>(soundLength) * 8 / seconds / 1000;
  // Values no real file has (a rate of 2^31 Hz over one frame) stay in range.
  d->bitrate = kbps < 0x7fffffff ? static_cast<int>(kbps + 0.5) : 0x7fffffff;

  setLengthInMilliseconds(d->milliseconds > 0x7fffffff ? 0x7fffffff
                                                       : static_cast<int>(d->milliseconds));
  setSamples(d->frames);
  setBitsPerSample(d->bitsPerSample);
  // A known codec's name is kept as text, with no string made for it on every read.
  if (codec)
    setCodec(codec->name);
  else
    setCodec(codecName());
  setLossless(uncompressed);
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
ByteVector Properties::compressionType() const {
  return d->compressionType;
}
String Properties::compressionName() const {
  return d->compressionName;
}
String Properties::codecName() const {
  if (!d->sampleRate) return String();
  const Codec *codec = codecOf(d->compressionType);
  return codec ? String(codec->name) : String(d->compressionType, String::Latin1);
}

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra
