// Vorbis::Properties: the identification header and the stream length from granule positions.
#include "vorbisproperties.h"

#include "oggpageheader.h"
#include "vorbisfile.h"
#include "zdebug.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace Vorbis {

namespace {
// What ByteVector::toUInt(false) gives for the four bytes, read in place.
unsigned int littleEndian32(const unsigned char *p) {
  // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more moved up 24
  // bits would not fit a signed int. Bytes 44 AC 00 00 give 0x44 + 0xAC * 256 = 44100.
  return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
         static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
}
} // namespace

// Every number starts at 0 and keeps that value when read() returns before reaching it.
class Properties::PropertiesPrivate {
public:
  // Borrowed: the destructor deletes only d, never the file.
  File *file = nullptr;
  ReadStyle style = Normal;
  int length = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  int vorbisVersion = 0;
  int bitrateMaximum = 0;
  int bitrateNominal = 0;
  int bitrateMinimum = 0;
};

Properties::Properties(File *file, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  d->file = file;
  d->style = style;
  // Must come after d->file is set, because read() returns at once on a null file.
  read();
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return d->length;
}

int Properties::bitrate() const {
  // Adding 0.5 before the cast rounds to nearest: 127500 gives 128. A nominal rate of -1 gives 0.
  return static_cast<int>(d->bitrate / 1000.0 + 0.5);
}

int Properties::sampleRate() const {
  return d->sampleRate;
}
int Properties::channels() const {
  return d->channels;
}
int Properties::vorbisVersion() const {
  return d->vorbisVersion;
}
int Properties::bitrateMaximum() const {
  return d->bitrateMaximum;
}
int Properties::bitrateNominal() const {
  return d->bitrateNominal;
}
int Properties::bitrateMinimum() const {
  return d->bitrateMinimum;
}

void Properties::read() {
  if (!d->file) return;

  const ByteVector data = d->file->packet(0);
  // A header cut short of its fixed fields is no identification header.
  if (data.size() < 28 || data[0] != 0x01 || std::memcmp(data.data() + 1, "vorbis", 6) != 0) {
    ZEMBRA_DEBUG("Vorbis::Properties::read() -- invalid Vorbis identification header");
    return;
  }

  // Points into data, which therefore has to outlive the reads below. The last of them ends at
  // byte 28, the minimum size checked above.
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data.data());
  d->vorbisVersion = static_cast<int>(littleEndian32(bytes + 7));
  d->channels = bytes[11];
  d->sampleRate = static_cast<int>(littleEndian32(bytes + 12));
  d->bitrateMaximum = static_cast<int>(littleEndian32(bytes + 16));
  d->bitrateNominal = static_cast<int>(littleEndian32(bytes + 20));
  d->bitrateMinimum = static_cast<int>(littleEndian32(bytes + 24));
  // The header's nominal figure stands in for a measured rate, so it is 0 when the header gives 0.
  d->bitrate = d->bitrateNominal;
  setCodec("Vorbis");

  const Ogg::PageHeader *first = d->file->firstPageHeader();
  const Ogg::PageHeader *last = d->file->lastPageHeader();
  // Returning here keeps the header fields already stored; only the length and sample count go
  // unset.
  if (!first || !last) {
    ZEMBRA_DEBUG("Vorbis::Properties::read() -- Could not find valid first and last Ogg pages.");
    return;
  }

  const long long start = first->granulePosition();
  const long long end = last->granulePosition();
  if (start >= 0 && end >= 0 && d->sampleRate > 0) {
    // A last granule position before the first is damage, not a negative length.
    if (end > start) {
      // Integer division drops the part second: 1000000 samples at 44100 Hz give 22.
      d->length = static_cast<int>((end - start) / d->sampleRate);
      setSamples(end - start);
      setLengthFromSamples(static_cast<unsigned long long>(end - start),
                           static_cast<unsigned int>(d->sampleRate));
    }
  } else {
    // A rate with its top bit set also ends here, being negative after the cast to int.
    ZEMBRA_DEBUG("Vorbis::Properties::read() -- Either the PCM values for the start or end of "
                 "this file was incorrect or the sample rate is zero.");
  }
}

} // namespace Vorbis
} // namespace Zembra
