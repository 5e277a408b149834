// AudioProperties: the abstract base and the values every format records.
#include "audioproperties.h"

#include <cstring>

namespace Zembra {

// Keeps the technical values that a format class records through the protected setters, and
// returns them through the public getters. They live in one heap block, made by the constructor
// and freed by the destructor. The codec name has two homes, a String and a short text buffer;
// codecIsText says which one codec() reads, so each setCodec overload must set that flag.
class AudioProperties::AudioPropertiesPrivate {
public:
  int lengthInMilliseconds = 0;
  long long samples = 0;
  int bitsPerSample = 0;
  String codec;
  // A short name given as text: making a String of it on every read would cost an allocation.
  char codecText[16] = {};
  bool codecIsText = false;
  bool lossless = false;
};

AudioProperties::AudioProperties(ReadStyle) : d(new AudioPropertiesPrivate) {}
AudioProperties::~AudioProperties() {
  delete d;
}

int AudioProperties::lengthInMilliseconds() const {
  return d->lengthInMilliseconds;
}
long long AudioProperties::samples() const {
  return d->samples;
}
int AudioProperties::bitsPerSample() const {
  return d->bitsPerSample;
}
String AudioProperties::codec() const {
  return d->codecIsText ? String(d->codecText, String::Latin1) : d->codec;
}
bool AudioProperties::isLossless() const {
  return d->lossless;
}

void AudioProperties::setLengthInMilliseconds(int milliseconds) {
  d->lengthInMilliseconds = milliseconds > 0 ? milliseconds : 0;
}
void AudioProperties::setSamples(long long samples) {
  d->samples = samples > 0 ? samples : 0;
}
void AudioProperties::setBitsPerSample(int bits) {
  d->bitsPerSample = bits;
}
void AudioProperties::setCodec(const String &codec) {
  d->codec = codec;
  d->codecIsText = false;
}
void AudioProperties::setCodec(const char *codec) {
  const size_t n = codec ? std::strlen(codec) : 0;
  // The buffer has 16 bytes, so a name of up to 15 characters fits with its terminator; a longer
  // one takes the String overload, which clears codecIsText.
  if (n >= sizeof(d->codecText)) {
    setCodec(String(codec, String::Latin1));
    return;
  }
  if (n) std::memcpy(d->codecText, codec, n);
  d->codecText[n] = 0;
  d->codecIsText = true;
  d->codec = String();
}
void AudioProperties::setLossless(bool lossless) {
  d->lossless = lossless;
}

void AudioProperties::setLengthFromSamples(unsigned long long samples, unsigned int sampleRate) {
  if (sampleRate == 0) return;
  // Adding half the rate rounds to the nearest: 1,000,000 samples at 44,100 Hz give 1,000,022,050
  // / 44,100 = 22,676 ms.
  const unsigned long long ms = (samples * 1000 + sampleRate / 2) / sampleRate;
  // 2^31 ms is 24 days; a sample count claiming more is clamped, never wrapped.
  setLengthInMilliseconds(samples > (~0ull - sampleRate) / 1000 || ms > 0x7FFFFFFFull
                              ? 0x7FFFFFFF
                              : static_cast<int>(ms));
}

int AudioProperties::bitrateOver(double bytes, double seconds) {
  // The negated comparisons also catch NaN, which fails every ordering test.
  if (!(bytes > 0) || !(seconds > 0)) return 0;
  const double kbits = bytes * 8 / seconds / 1000;
  // Converting a double outside int's range is undefined, so the limit is tested first. 4,000,000
  // bytes over 250 s give 128.
  return kbits >= 2147483647.0 ? 0x7FFFFFFF : static_cast<int>(kbits);
}

} // namespace Zembra
