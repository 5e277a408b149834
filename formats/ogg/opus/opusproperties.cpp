// Ogg::Opus::Properties: the identification header and the length from granule positions.
#include "opusproperties.h"

#include "oggpageheader.h"
#include "opusfile.h"
#include "zdebug.h"

#include <cstring>

namespace Zembra {
namespace Ogg {
namespace Opus {

namespace {

// Every Opus stream decodes at this rate; granule positions count its samples.
const int decodeRate = 48000;
// The fixed part of the identification header; the mapping table follows for families but 0.
const unsigned int headerSize = 19;

unsigned int littleEndian16(const unsigned char *p) {
  return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8;
}

unsigned int littleEndian32(const unsigned char *p) {
  return littleEndian16(p) | littleEndian16(p + 2) << 16;
}

} // namespace

class Properties::PropertiesPrivate {
public:
  ReadStyle style = Normal;
  long long samples = 0;
  int bitrate = 0;
  int channels = 0;
  int sampleRate = 0;
  int inputSampleRate = 0;
  int opusVersion = 0;
  int preSkip = 0;
  int outputGain = 0;
  int mappingFamily = 0;
};

Properties::Properties(File *file, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  d->style = style;
  read(file);
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return static_cast<int>(d->samples / decodeRate);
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

long long Properties::sampleCount() const {
  return d->samples;
}

int Properties::inputSampleRate() const {
  return d->inputSampleRate;
}

int Properties::opusVersion() const {
  return d->opusVersion;
}

int Properties::preSkip() const {
  return d->preSkip;
}

int Properties::outputGain() const {
  return d->outputGain;
}

int Properties::channelMappingFamily() const {
  return d->mappingFamily;
}

bool Properties::isValidHeader(const ByteVector &packet) {
  if (packet.size() < headerSize || std::memcmp(packet.data(), "OpusHead", 8) != 0) return false;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(packet.data());
  // A version's upper nibble marks an incompatible change; the lower one a compatible one.
  if (p[8] > 15 || p[9] == 0) return false;
  // Family 0 has no table; the others need the stream counts and a byte for each channel.
  return p[18] == 0 || packet.size() >= headerSize + 2 + p[9];
}

void Properties::read(File *file) {
  if (!file) return;
  const ByteVector data = file->packet(0);
  if (!isValidHeader(data)) {
    ZEMBRA_DEBUG("Ogg::Opus::Properties::read() -- invalid Opus identification header.");
    return;
  }
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  d->opusVersion = p[8];
  d->channels = p[9];
  d->preSkip = static_cast<int>(littleEndian16(p + 10));
  d->inputSampleRate = static_cast<int>(littleEndian32(p + 12));
  d->outputGain = static_cast<short>(littleEndian16(p + 16));
  d->mappingFamily = p[18];
  d->sampleRate = decodeRate;
  setCodec("Opus");

  const PageHeader *last = file->lastPageHeader();
  if (!last || last->granulePosition() < 0) {
    ZEMBRA_DEBUG("Ogg::Opus::Properties::read() -- Could not find the stream's last granule "
                 "position.");
    return;
  }
  // Pre-skip samples are counted in the granule but never played; a stream that ends within
  // them has no length.
  const long long end = last->granulePosition();
  if (end > d->preSkip) d->samples = end - d->preSkip;
  setSamples(d->samples);
  setLengthFromSamples(static_cast<unsigned long long>(d->samples), decodeRate);

  // The stream's own pages after its headers: not another stream's, nor a later chain link's.
  const long long audioBytes = file->streamBytes(file->audioOffset());
  d->bitrate =
      bitrateOver(static_cast<double>(audioBytes), static_cast<double>(d->samples) / decodeRate);
}

} // namespace Opus
} // namespace Ogg
} // namespace Zembra
