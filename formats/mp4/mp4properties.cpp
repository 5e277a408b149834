// MP4::Properties: the sound track's mdhd, sample description, esds or ALAC cookie, and stsz.
#include "mp4properties.h"

#include "mp4atom.h"
#include "zdebug.h"
#include "zfile.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace MP4 {

namespace {

// Boxes read whole for their values; larger ones are damaged or not what they claim.
const long maxDescriptionSize = 1 << 20;

// Gives the box from its own header on, so the offsets used on the result count the 8 header
// bytes. A missing atom gives an empty vector, which the size checks in read() then turn away.
ByteVector readAtom(Zembra::File *file, const Atom *a, long limit) {
  if (!a) return ByteVector();
  file->seek(a->offset);
  return file->readBlock(static_cast<unsigned long>(std::min(a->length, limit)));
}

// The children of a sample entry or full box, within `box` from `at`: type -> offset.
bool findChild(const ByteVector &box, unsigned int at, const char *type, unsigned int *found,
               unsigned int *size) {
  while (at + 8 <= box.size()) {
    const unsigned int s = readU32(box, at);
    // The minimum of 8 also keeps the loop moving, as a size of 0 would stay at the same child
    // forever. The subtraction cannot wrap, because the loop condition keeps `at` inside the box.
    if (s < 8 || s > box.size() - at) return false;
    if (std::memcmp(box.data() + at + 4, type, 4) == 0) {
      *found = at;
      *size = s;
      return true;
    }
    at += s;
  }
  return false;
}

// Takes bits from the highest of each byte down, across byte borders. Running out is remembered in
// m_short, so a caller can do several reads and check once at the end.
class BitReader {
public:
  explicit BitReader(const ByteVector &v) : m_data(v) {}
  unsigned int read(unsigned int bits) {
    unsigned int r = 0;
    for (unsigned int i = 0; i < bits; ++i) {
      const unsigned int byte = m_pos / 8;
      // The bits gathered so far are dropped and m_pos stays at the end, so later reads give 0
      // too.
      if (byte >= m_data.size()) {
        m_short = true;
        return 0;
      }
      const unsigned int bit =
          (static_cast<unsigned char>(m_data[static_cast<int>(byte)]) >> (7 - m_pos % 8)) & 1;
      r = r << 1 | bit;
      ++m_pos;
    }
    return r;
  }
  bool isShort() const { return m_short; }

private:
  // Const: reading a bit must not make the buffer its own.
  const ByteVector m_data;
  unsigned int m_pos = 0;
  bool m_short = false;
};

// Takes 4 bits, or 28 when index 15 says that the rate itself follows. Indexes 13 and 14 give 0,
// no known rate. Data that has run out reads as index 0, which is 96000, so check isShort() before
// using the result.
unsigned int sampleRateOf(BitReader &bits) {
  static const unsigned int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
  const unsigned int index = bits.read(4);
  if (index == 15) return bits.read(24);
  return index < 13 ? rates[index] : 0;
}

} // namespace

class Properties::PropertiesPrivate {
public:
  long long lengthMs = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  int bitsPerSample = 0;
  Codec codec = Unknown;
  bool sbr = false;
  unsigned int timescale = 0;
  unsigned long long duration = 0;
};

Properties::Properties(Zembra::File *file, const Atoms &atoms, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate) {
  read(file, atoms);
  setLengthInMilliseconds(static_cast<int>(d->lengthMs));
  setBitsPerSample(d->bitsPerSample);
  setCodec(d->codec == AAC ? (d->sbr ? "HE-AAC" : "AAC") : d->codec == ALAC ? "ALAC" : "");
  setLossless(d->codec == ALAC);
  // The duration counts samples only when one tick is one sample. With a timescale of 22050 and an
  // SBR output rate of 44100 the two differ, and no sample count is set.
  if (d->timescale > 0 && d->timescale == static_cast<unsigned int>(d->sampleRate))
    setSamples(static_cast<long long>(d->duration));
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return static_cast<int>(d->lengthMs / 1000);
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
Properties::Codec Properties::codecType() const {
  return d->codec;
}

void Properties::read(File *file, const Atoms &atoms) {
  const Atom *moov = atoms.find("moov");
  if (!moov) return;
  const Atom *track = nullptr;
  for (const Atom &trak : moov->children) {
    if (!isType(trak.type, "trak")) continue;
    // The handler type is at 16: 8 bytes of box header, 4 of version and flags, 4 more before it.
    // A trak without hdlr gives no bytes and is passed over.
    const ByteVector hdlr = readAtom(file, trak.path("mdia/hdlr"), 64);
    if (hdlr.size() >= 20 && hdlr.containsAt("soun", 16)) {
      track = &trak;
      break;
    }
  }

  // The length: the track's own time, or the movie's.
  const Atom *header = track ? track->path("mdia/mdhd") : nullptr;
  if (!header) header = moov->find("mvhd");
  const ByteVector h = readAtom(file, header, 64);
  if (h.size() >= 12) {
    const bool v1 = h[8] == 1;
    // Version 1 has 64-bit creation and modification times, which move the timescale from 20 to 28
    // and the duration from 24 to 32. mdhd and mvhd agree up to here.
    const unsigned int scale = readU32(h, v1 ? 28 : 20);
    unsigned long long duration = v1 ? readU64(h, 32) : readU32(h, 24);
    // All ones stands for an unknown duration.
    if ((!v1 && duration == 0xFFFFFFFFull) || (v1 && duration == ~0ULL)) duration = 0;
    // The movie's timescale says nothing about the track's samples, so these stay 0 when mvhd was
    // used.
    if (track && header == track->path("mdia/mdhd")) {
      d->timescale = scale;
      d->duration = duration;
    }
    if (scale > 0 && duration > 0) {
      // Seconds and remainder are scaled apart, so that the full duration is not multiplied by
      // 1000. 100000 ticks at 44100 give 2 * 1000 + 11800 * 1000 / 44100 = 2267 ms.
      const unsigned long long ms = duration / scale * 1000 + duration % scale * 1000 / scale;
      d->lengthMs = ms > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<long long>(ms);
    }
  }
  if (!track) return;

  const ByteVector stsd = readAtom(file, track->path("mdia/minf/stbl/stsd"), maxDescriptionSize);
  // The first sample entry: box header at 16, its payload at 24.
  if (stsd.size() >= 16 + 8 + 28) {
    const unsigned int entrySize = readU32(stsd, 16);
    const ByteVector entry = stsd.mid(16, entrySize < 8 ? 0 : entrySize);
    const ByteVector type = entry.mid(4, 4);
    if (entry.size() >= 36) {
      // Channels and rate from the sample entry are a first answer for whatever codec it is; the
      // esds or the cookie replaces them below.
      d->channels = static_cast<int>(readU16(entry, 8 + 16));
      // Bits per sample only where the codec has them (ALAC, below); AAC has none.
      d->sampleRate = static_cast<int>(readU16(entry, 8 + 24));
      const unsigned int version = readU16(entry, 8 + 8);
      // Child boxes start after the fixed fields, which the QuickTime versions 1 and 2 lengthen:
      // at 36, 52 or 72.
      const unsigned int children = 8 + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
      unsigned int at = 0, size = 0;
      if (type == "mp4a" && findChild(entry, children, "esds", &at, &size)) {
        d->codec = AAC;
        // The descriptors after the full box header.
        const ByteVector esds = entry.mid(at + 12, size - 12);
        unsigned int p = 0;
        unsigned int avgBitrate = 0;
        int depth = 0;
        // Descriptors 3 and 4 are entered by skipping just their fixed fields, so the next round
        // reads the first descriptor nested in them. Others are skipped whole by their length.
        while (p + 2 <= esds.size() && depth < 8) {
          const unsigned int tag = static_cast<unsigned char>(esds[static_cast<int>(p++)]);
          unsigned int len = 0;
          // A length has up to four bytes of 7 bits each, the high bit meaning that more follow:
          // 81 05 is 1 * 128 + 5 = 133.
          for (int i = 0; i < 4 && p < esds.size(); ++i) {
            const unsigned int b = static_cast<unsigned char>(esds[static_cast<int>(p++)]);
            len = len << 7 | (b & 0x7F);
            if (!(b & 0x80)) break;
          }
          if (len > esds.size() - p) break;
          if (tag == 0x03) {
            // Two bytes of ID come before the flags, which tell what optional fields follow: a
            // 2-byte ID, a URL with its length byte, a 2-byte clock reference.
            const unsigned int flags = readBE(esds, p + 2, 1);
            unsigned int skip = 3;
            if (flags & 0x80) skip += 2;
            if (flags & 0x40) skip += 1 + static_cast<unsigned int>(readBE(esds, p + skip, 1));
            if (flags & 0x20) skip += 2;
            p += skip;
            ++depth;
          } else if (tag == 0x04) {
            avgBitrate = readU32(esds, p + 9);
            p += 13;
            ++depth;
          } else if (tag == 0x05) {
            // The bytes 12 10 read as 00010, 0100, 0010: object type 2, rate index 4 (44100), 2
            // channels.
            BitReader bits(esds.mid(p, len));
            unsigned int aot = bits.read(5);
            if (aot == 31) aot = 32 + bits.read(6);
            const unsigned int rate = sampleRateOf(bits);
            const unsigned int config = bits.read(4);
            unsigned int outRate = rate;
            if (aot == 5 || aot == 29) {
              d->sbr = true;
              // With SBR or PS signalled, a second rate follows: that of the output, where the
              // first is the core's.
              outRate = sampleRateOf(bits);
            }
            // A config cut short leaves the sample entry's rate and channels in place, as does a
            // channel config of 0.
            if (!bits.isShort()) {
              if (outRate > 0) d->sampleRate = static_cast<int>(outRate);
              if (config >= 1 && config <= 6) d->channels = static_cast<int>(config);
              if (config == 7) d->channels = 8;
              // Parametric stereo makes two channels of one.
              if (aot == 29 && config == 1) d->channels = 2;
            }
            break;
          } else {
            p += len;
          }
        }
        // Rounded to the nearest kbit/s. A result of 0 leads to the estimate from stsz below.
        d->bitrate = static_cast<int>((avgBitrate + 500) / 1000);
      } else if (type == "alac" && findChild(entry, children, "alac", &at, &size) && size >= 36 &&
                 entry[static_cast<int>(at + 12 + 4)] == 0) {
        d->codec = ALAC;
        const unsigned int cookie = at + 12;
        d->bitsPerSample = static_cast<unsigned char>(entry[static_cast<int>(cookie + 5)]);
        d->channels = static_cast<unsigned char>(entry[static_cast<int>(cookie + 9)]);
        d->bitrate = static_cast<int>((readU32(entry, cookie + 16) + 500) / 1000);
        // This field has 32 bits, so it holds rates such as 96000 that the 16 bits read from the
        // sample entry cannot.
        d->sampleRate = static_cast<int>(readU32(entry, cookie + 20));
      }
    }
  }

  // No bitrate given: the stream's bytes over its length.
  if (d->bitrate == 0 && d->lengthMs > 0) {
    const ByteVector stsz = readAtom(file, track->path("mdia/minf/stbl/stsz"), 1L << 26);
    if (stsz.size() >= 20) {
      const unsigned long long each = readU32(stsz, 12);
      const unsigned long long count = readU32(stsz, 16);
      unsigned long long total = 0;
      // A size other than 0 is shared by all samples, and no table follows. Otherwise the table is
      // summed, but only if all its entries were read; if not, the total and the bitrate stay 0.
      if (each != 0) {
        total = each * count;
      } else if (count <= (stsz.size() - 20) / 4) {
        for (unsigned int i = 0; i < count; ++i)
          total += readU32(stsz, 20 + 4 * i);
      }
      // Bits per millisecond are kbit/s, and half the divisor is added to round: 1000000 bytes
      // over 62500 ms give 128.
      const unsigned long long kbps =
          (total * 8 + static_cast<unsigned long long>(d->lengthMs) / 2) /
          static_cast<unsigned long long>(d->lengthMs);
      d->bitrate = kbps > 0x7FFFFFFF ? 0 : static_cast<int>(kbps);
    }
  }
}

} // namespace MP4
} // namespace Zembra
