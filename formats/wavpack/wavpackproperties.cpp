// WavPack::Properties: decoding of the block headers and of the metadata sub-blocks that hold
// a custom sample rate and the channel count.
#include "wavpackproperties.h"

#include "zbytevector.h"
#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <algorithm>
#include <cstring>

namespace Zembra {
namespace WavPack {

namespace {

const unsigned int headerSize = 32;
// Larger blocks are not WavPack blocks (the format caps them at 1 MiB).
const unsigned int maxBlockSize = 1048576;
// Blocks without audio (metadata only) looked past before giving up on finding the format.
const int maxLeadingBlocks = 16;
// The sub-block headers are read this much at a time.
const unsigned int subBlockWindow = 1024;

const unsigned int sampleRates[] = {6000,  8000,  9600,  11025, 12000, 16000, 22050, 24000,
                                    32000, 44100, 48000, 64000, 88200, 96000, 192000};

// Flags.
const unsigned int bytesPerSampleMask = 3;
const unsigned int monoFlag = 1u << 2;
const unsigned int hybridFlag = 1u << 3;
const unsigned int floatData = 1u << 7;
const unsigned int shiftLsb = 13;
const unsigned int shiftMask = 0x1Fu << shiftLsb;
const unsigned int rateLsb = 23;
const unsigned int rateMask = 0xFu << rateLsb;
const unsigned int customRate = 15;
const unsigned int dsdFlag = 1u << 31;

// Metadata sub-block functions (the low six bits of the id).
const unsigned int idFunction = 0x3F;
const unsigned int idOddSize = 0x40;
const unsigned int idLarge = 0x80;
const unsigned int idChannelInfo = 0x0D;
const unsigned int idSampleRate = 0x27;

unsigned int le32(const unsigned char *p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

struct BlockHeader {
  bool valid = false;
  unsigned int blockSize = 0; // the whole block, header included
  unsigned int version = 0;
  bool totalKnown = false;
  unsigned long long totalSamples = 0;
  unsigned long long blockIndex = 0;
  unsigned int blockSamples = 0;
  unsigned int flags = 0;
};

BlockHeader parseHeader(const ByteVector &data) {
  BlockHeader h;
  if (data.size() < headerSize || std::memcmp(data.data(), "wvpk", 4) != 0) return h;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  const unsigned int ckSize = le32(p + 4);
  h.version = p[8] | (p[9] << 8);
  if (ckSize < headerSize - 8 || ckSize > maxBlockSize || h.version < 0x402 || h.version > 0x410)
    return h;
  h.blockSize = ckSize + 8;
  // 40-bit values: WavPack 5 keeps the upper 8 bits apart; the all-ones low word means an
  // unknown total whatever the upper byte holds, and each 4 G range skips it.
  const unsigned int totalLow = le32(p + 12);
  h.totalKnown = totalLow != 0xFFFFFFFFu;
  if (h.totalKnown)
    h.totalSamples = totalLow + (static_cast<unsigned long long>(p[11]) << 32) - p[11];
  h.blockIndex = le32(p + 16) + (static_cast<unsigned long long>(p[10]) << 32);
  h.blockSamples = le32(p + 20);
  h.flags = le32(p + 24);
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

void Properties::read(Zembra::File *file, long streamStart, long streamEnd) {
  if (!file || !file->isValid() || streamStart < 0 || streamEnd - streamStart < headerSize) return;

  // The first block with audio carries the format; blocks of metadata alone may come first.
  long offset = streamStart;
  BlockHeader first;
  for (int i = 0; i < maxLeadingBlocks && streamEnd - offset >= headerSize; ++i) {
    file->seek(offset);
    const BlockHeader h = parseHeader(file->readBlock(headerSize));
    if (!h.valid) break;
    if (h.blockSamples > 0) {
      first = h;
      break;
    }
    offset += h.blockSize;
  }
  if (!first.valid) {
    ZEMBRA_DEBUG("WavPack::Properties::read() -- No block with audio found.");
    return;
  }

  // The sub-blocks, as far as the block and the stream really reach.
  const long available = streamEnd - offset;
  const unsigned int blockBytes = available < static_cast<long>(first.blockSize)
                                      ? static_cast<unsigned int>(available)
                                      : first.blockSize;
  // The sub-blocks are walked by their headers; only the few bytes of those read here come in,
  // never the audio that fills most of the block.
  const long bodyAt = offset + headerSize;
  const long bodyReach = std::min<long>(static_cast<long>(blockBytes) - headerSize,
                                        std::max<long>(file->length() - bodyAt, 0));
  const unsigned int bodySize = bodyReach > 0 ? static_cast<unsigned int>(bodyReach) : 0;
  ByteVector window;
  unsigned int windowAt = 0;
  // `n` bytes of the body at `pos` (which the body holds), or null when they cannot be read.
  const auto bytesAt = [&](unsigned int pos, unsigned int n) -> const unsigned char * {
    if (pos < windowAt || pos - windowAt > window.size() || window.size() - (pos - windowAt) < n) {
      file->seek(bodyAt + pos);
      window = file->readBlock(std::max(n, std::min(bodySize - pos, subBlockWindow)));
      windowAt = pos;
      if (window.size() < n) return nullptr;
    }
    const ByteVector &w = window;
    return reinterpret_cast<const unsigned char *>(w.data()) + (pos - windowAt);
  };
  unsigned int customSampleRate = 0;
  int channelInfo = 0;
  for (unsigned int pos = 0; pos + 2 <= bodySize;) {
    const unsigned char *h = bytesAt(pos, 2);
    if (!h) break;
    const unsigned int id = h[0];
    unsigned int words = h[1];
    unsigned int dataPos = pos + 2;
    if (id & idLarge) {
      if (pos + 4 > bodySize) break;
      h = bytesAt(pos, 4);
      if (!h) break;
      words |= (h[2] << 8) | (h[3] << 16);
      dataPos = pos + 4;
    }
    const unsigned int stored = words * 2;
    const unsigned int size = (id & idOddSize) && stored > 0 ? stored - 1 : stored;
    if (stored > bodySize - dataPos) break;
    const unsigned int function = id & idFunction;
    if (function == idSampleRate && size >= 3) {
      const unsigned char *data = bytesAt(dataPos, size >= 4 ? 4 : 3);
      if (!data) break;
      customSampleRate = data[0] | (data[1] << 8) | (data[2] << 16);
      if (size >= 4) customSampleRate |= static_cast<unsigned int>(data[3] & 0x7F) << 24;
    } else if (function == idChannelInfo && size >= 1) {
      // The long form (WavPack 5) stores the count less one, with four more bits in the
      // third byte; the short form stores the count.
      const unsigned char *data = bytesAt(dataPos, size >= 6 ? 3 : 1);
      if (!data) break;
      channelInfo = size >= 6 ? ((data[0] | ((data[2] & 0xF) << 8)) + 1) : data[0];
    }
    pos = dataPos + stored;
  }

  d->version = static_cast<int>(first.version);
  setCodec("WavPack");
  setLossless(!(first.flags & hybridFlag));
  d->channels = channelInfo > 0 ? channelInfo : (first.flags & monoFlag) ? 1 : 2;
  if (first.flags & dsdFlag) {
    // One-bit audio: its rate and length are stored in units this reader does not decode.
    setBitsPerSample(1);
    return;
  }
  const int shift = static_cast<int>((first.flags & shiftMask) >> shiftLsb);
  const int bits = (first.flags & floatData)
                       ? 32
                       : static_cast<int>(((first.flags & bytesPerSampleMask) + 1) * 8) - shift;
  setBitsPerSample(bits > 0 ? bits : 0);
  const unsigned int rateIndex = (first.flags & rateMask) >> rateLsb;
  const unsigned int rate = rateIndex == customRate ? customSampleRate : sampleRates[rateIndex];
  d->sampleRate = static_cast<int>(rate);

  unsigned long long samples = 0;
  if (first.totalKnown && first.blockIndex == 0) {
    samples = first.totalSamples;
  } else {
    // An unknown total (a stream written to a pipe): the last block tells where the stream ends.
    const long tail = streamEnd - offset < static_cast<long>(maxBlockSize + 8)
                          ? streamEnd - offset
                          : static_cast<long>(maxBlockSize + 8);
    file->seek(streamEnd - tail);
    const ByteVector end = file->readBlock(static_cast<unsigned long>(tail));
    for (int pos = static_cast<int>(end.size()) - static_cast<int>(headerSize); pos >= 0; --pos) {
      if (end[pos] != 'w' || std::memcmp(end.data() + pos, "wvpk", 4) != 0) continue;
      const BlockHeader last = parseHeader(end.mid(static_cast<unsigned int>(pos), headerSize));
      if (!last.valid || last.blockIndex < first.blockIndex ||
          static_cast<unsigned long long>(pos) + last.blockSize > end.size())
        continue;
      samples = last.blockIndex + last.blockSamples - first.blockIndex;
      break;
    }
  }
  setSamples(static_cast<long long>(samples));
  if (rate == 0 || samples == 0) return;
  setLengthFromSamples(samples, rate);

  const unsigned long long seconds = samples / rate;
  d->length = seconds > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int>(seconds);
  d->bitrate = bitrateOver(static_cast<double>(streamEnd - streamStart),
                           static_cast<double>(samples) / rate);
}

} // namespace WavPack
} // namespace Zembra
