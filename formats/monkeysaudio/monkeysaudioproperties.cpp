// MonkeysAudio::Properties: decoding of the descriptor and header (3.98 and later) and of the
// older single header.
#include "monkeysaudioproperties.h"

#include "zbytevector.h"
#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MonkeysAudio {

namespace {

// Reads the header of a Monkey's Audio stream and derives sample count, length and bitrate from
// it. headerAt() turns either layout into one Header, whose valid flag tells a recognised header
// from other bytes. isHeader() needs only that flag, while readHeader() goes on to fill the
// private fields. A recognised header with unusable values still counts as one: its version is
// kept and the other private fields stay 0.
const unsigned int descriptorSize = 52;
const unsigned int headerSize = 24;
const unsigned int oldHeaderSize = 32;
// Larger descriptors exist (the excess is skipped); one this large is damage.
const unsigned int maxDescriptorSize = 65536;
const unsigned int maxChannels = 32;

unsigned int le16(const unsigned char *p) {
  return p[0] | (p[1] << 8);
}
// The top byte is made unsigned before the shift, since a value of 0x80 or more shifted by 24 does
// not fit an int.
unsigned int le32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

struct Header {
  bool valid = false;
  unsigned int version = 0;
  unsigned int compression = 0;
  unsigned int blocksPerFrame = 0;
  unsigned int finalFrameBlocks = 0;
  unsigned int totalFrames = 0;
  unsigned int bitsPerSample = 0;
  unsigned int channels = 0;
  unsigned int sampleRate = 0;
};

Header headerAt(Zembra::File *file, long start, long end) {
  Header h;
  if (!file || !file->isValid() || start < 0 || end - start < static_cast<long>(oldHeaderSize))
    return h;
  file->seek(start);
  const ByteVector first = file->readBlock(descriptorSize);
  // A read of 32 to 51 bytes is still enough for the older layout; the newer branch checks again
  // for all 52.
  if (first.size() < oldHeaderSize || std::memcmp(first.data(), "MAC ", 4) != 0) return h;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(first.data());
  h.version = le16(p + 4);

  if (h.version >= 3980) {
    const unsigned int descriptorBytes = le32(p + 8);
    // The upper limit is tested before the sum, which is therefore at most 65560 and cannot wrap.
    if (first.size() < descriptorSize || descriptorBytes < descriptorSize ||
        descriptorBytes > maxDescriptorSize ||
        end - start < static_cast<long>(descriptorBytes + headerSize))
      return h;
    file->seek(start + static_cast<long>(descriptorBytes));
    const ByteVector header = file->readBlock(headerSize);
    if (header.size() < headerSize) return h;
    const unsigned char *q = reinterpret_cast<const unsigned char *>(header.data());
    h.compression = le16(q);
    h.blocksPerFrame = le32(q + 4);
    h.finalFrameBlocks = le32(q + 8);
    h.totalFrames = le32(q + 12);
    h.bitsPerSample = le16(q + 16);
    h.channels = le16(q + 18);
    h.sampleRate = le32(q + 20);
  } else {
    h.compression = le16(p + 6);
    const unsigned int flags = le16(p + 8);
    h.channels = le16(p + 10);
    h.sampleRate = le32(p + 12);
    h.totalFrames = le32(p + 24);
    h.finalFrameBlocks = le32(p + 28);
    // The 8-bit flag wins over the 24-bit one: flags 0x09 give 8, 0x08 gives 24, and neither gives
    // 16.
    h.bitsPerSample = (flags & 0x01) ? 8 : (flags & 0x08) ? 24 : 16;
    // Not stored: the encoder's version and level decided it.
    if (h.version >= 3950)
      h.blocksPerFrame = 73728 * 4;
    else if (h.version >= 3900 || (h.version >= 3800 && h.compression == 4000))
      h.blocksPerFrame = 73728;
    else
      h.blocksPerFrame = 9216;
  }
  // Set last, so that the early returns above leave it false even when the version is already
  // filled in.
  h.valid = true;
  return h;
}

} // namespace

class Properties::PropertiesPrivate {
public:
  int length = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  int version = 0;
};

Properties::Properties(Zembra::File *file, long streamStart, long streamEnd, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  read(file, streamStart, streamEnd);
}

Properties::Properties(ReadStyle style) : AudioProperties(style), d(new PropertiesPrivate) {}

// The caller owns the result. It starts from the constructor that reads nothing, because the
// reading one drops the answer of readHeader().
Properties *Properties::readIfHeader(Zembra::File *file, long streamStart, long streamEnd,
                                     ReadStyle style) {
  Properties *properties = new Properties(style);
  if (properties->readHeader(file, streamStart, streamEnd)) return properties;
  delete properties;
  return nullptr;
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
int Properties::version() const {
  return d->version;
}

bool Properties::isHeader(Zembra::File *file, long streamStart, long streamEnd) {
  return headerAt(file, streamStart, streamEnd).valid;
}

void Properties::read(Zembra::File *file, long streamStart, long streamEnd) {
  readHeader(file, streamStart, streamEnd);
}

bool Properties::readHeader(Zembra::File *file, long streamStart, long streamEnd) {
  const Header h = headerAt(file, streamStart, streamEnd);
  if (!h.valid) return false;
  d->version = static_cast<int>(h.version);
  setCodec("Monkey's Audio");
  setLossless(true);
  // Past this check the frame count is at least 1, so totalFrames - 1 cannot wrap, and the sample
  // rate is a usable divisor.
  if (h.channels < 1 || h.channels > maxChannels || h.sampleRate == 0 || h.totalFrames == 0) {
    ZEMBRA_DEBUG("MonkeysAudio::Properties::readHeader() -- The header's format is not usable.");
    return true;
  }
  d->channels = static_cast<int>(h.channels);
  d->sampleRate = static_cast<int>(h.sampleRate > 0x7FFFFFFFu ? 0x7FFFFFFFu : h.sampleRate);
  setBitsPerSample(static_cast<int>(h.bitsPerSample));

  // Every frame but the last is full: 3 frames of 73728 blocks with 1000 in the last give 2 *
  // 73728 + 1000 = 148456 samples, 3 whole seconds at 44100 Hz. The cast makes the product 64 bits
  // wide.
  const unsigned long long samples =
      static_cast<unsigned long long>(h.totalFrames - 1) * h.blocksPerFrame + h.finalFrameBlocks;
  setSamples(static_cast<long long>(samples));
  // Without samples the duration would be 0, so length and bitrate stay 0 instead of being worked
  // out over no time.
  if (samples == 0) return true;
  setLengthFromSamples(samples, h.sampleRate);
  const unsigned long long seconds = samples / h.sampleRate;
  d->length = seconds > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(seconds);
  // Taken over the whole stream, headers included, and over fractional seconds: a stream shorter
  // than a second has length 0 but still a duration to divide by.
  d->bitrate = bitrateOver(static_cast<double>(streamEnd - streamStart),
                           static_cast<double>(samples) / h.sampleRate);
  return true;
}

} // namespace MonkeysAudio
} // namespace Zembra
