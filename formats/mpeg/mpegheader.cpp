// MPEG::Header: decoding of the MPEG audio frame header.
#include "mpegheader.h"

#include "mpegheaderfields.h"

#include "zdebug.h"
#include "zrefcounter.h"
#include "zstring.h"

namespace Zembra {
namespace MPEG {

// Turns the four bytes of a frame header into plain fields held in a reference-counted record. The
// constructor creates the record and fills it through HeaderFields::parse(), the accessors read
// from it, and the last Header to let go deletes it. Callers check isValid() first, because a
// failed parse can leave some fields filled.
class Header::HeaderPrivate : public RefCounter, public HeaderFields {};

namespace {
// [version 1 or not][layer I, II, III][bitrate index]
const int bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// [version][sample rate index]
const int sampleRates[3][4] = {
    {44100, 48000, 32000, 0}, {22050, 24000, 16000, 0}, {11025, 12000, 8000, 0}};
} // namespace

Header::Header(const ByteVector &data) : d(new HeaderPrivate) {
  parse(data);
}

Header::Header(const Header &h) : d(h.d) {
  d->ref();
}

Header &Header::operator=(const Header &h) {
  // Also covers self-assignment: without this test, deref() could delete the very record about to
  // be taken over.
  if (d == h.d) return *this;
  if (d->deref()) delete d;
  d = h.d;
  d->ref();
  return *this;
}

Header::~Header() {
  if (d->deref()) delete d;
}

bool Header::isValid() const {
  return d->isValid;
}
Header::Version Header::version() const {
  return d->version;
}
int Header::layer() const {
  return d->layer;
}
bool Header::isProtected() const {
  return d->isProtected;
}
int Header::bitrate() const {
  return d->bitrate;
}
int Header::sampleRate() const {
  return d->sampleRate;
}
bool Header::isPadded() const {
  return d->isPadded;
}
Header::ChannelMode Header::channelMode() const {
  return d->channelMode;
}
bool Header::isCopyrighted() const {
  return d->isCopyrighted;
}
bool Header::isOriginal() const {
  return d->isOriginal;
}
int Header::frameLength() const {
  return d->frameLength;
}

void Header::parse(const ByteVector &data) {
  d->parse(data);
}

// Fields are stored as they are decoded and nothing is reset, so an early return relies on the
// defaults of a fresh object. For FF FB 90 64 the result is version 1, layer III, 128 kbit/s,
// 44100 Hz, no padding, joint stereo and a length of 417 bytes.
void HeaderFields::parse(const ByteVector &data) {
  // The cast matters where char is signed: a 0xFF byte would then compare as -1.
  if (data.size() < 4 || static_cast<unsigned char>(data[0]) != 0xFF) {
    ZEMBRA_DEBUG("MPEG::Header::parse() -- First byte did not mactch MPEG synch.");
    return;
  }

  const unsigned char *b = reinterpret_cast<const unsigned char *>(data.data());
  const unsigned int word =
      (unsigned(b[0]) << 24) | (unsigned(b[1]) << 16) | (unsigned(b[2]) << 8) | b[3];
  if ((word & 0x00E00000u) != 0x00E00000u) {
    ZEMBRA_DEBUG("MPEG::Header::parse() -- Second byte did not mactch MPEG synch.");
    return;
  }

  switch ((word >> 19) & 3) {
  case 0:
    version = Header::Version2_5;
    break;
  case 2:
    version = Header::Version2;
    break;
  default:
    version = Header::Version1;
    break;
  }

  switch ((word >> 17) & 3) {
  case 1:
    layer = 3;
    break;
  case 2:
    layer = 2;
    break;
  case 3:
    layer = 1;
    break;
  default:
    layer = 0;
    break;
  }

  // The bit is inverted: 0 means that a checksum is present.
  isProtected = ((word >> 16) & 1) == 0;

  const int row = version == Header::Version1 ? 0 : 1;
  // Layer 0 borrows the first column to keep the index from becoming -1.
  const int column = layer == 0 ? 0 : layer - 1;
  bitrate = bitrates[row][column][(word >> 12) & 0xF];

  // The enum's values serve as row numbers, so they must stay in step with the table.
  sampleRate = sampleRates[version][(word >> 10) & 3];
  // Leaving here also keeps the length formulas below from dividing by zero.
  if (sampleRate == 0) {
    ZEMBRA_DEBUG("MPEG::Header::parse() -- Invalid sample rate.");
    return;
  }

  isPadded = ((word >> 9) & 1) != 0;
  channelMode = static_cast<Header::ChannelMode>((word >> 6) & 3);
  isCopyrighted = ((word >> 3) & 1) != 0;
  isOriginal = ((word >> 2) & 1) != 0;

  // Frame lengths as ISO/IEC 11172-3 and 13818-3 define them. Layer I counts in 4-byte slots;
  // a Layer III frame of MPEG-2 and 2.5 holds one granule (576 samples), half of MPEG-1's.
  const int pad = isPadded ? 1 : 0;
  const long bitsPerSecond = bitrate * 1000L;
  switch (layer) {
  case 1:
    // The division must truncate to whole slots before the multiplication: 384 kbit/s at 44100 Hz
    // gives 104 slots, so 416 bytes, or 420 when padded.
    frameLength = static_cast<int>((12 * bitsPerSecond / sampleRate + pad) * 4);
    break;
  case 2:
    frameLength = static_cast<int>(144 * bitsPerSecond / sampleRate + pad);
    break;
  case 3:
    frameLength =
        static_cast<int>((version == Header::Version1 ? 144 : 72) * bitsPerSecond / sampleRate + pad);
    break;
  default:
    frameLength = 0;
    break;
  }
  // Free format: the length cannot be known from the header.
  if (bitrate == 0) frameLength = 0;

  // Set last, so every early return leaves it false.
  isValid = true;
}

} // namespace MPEG
} // namespace Zembra
