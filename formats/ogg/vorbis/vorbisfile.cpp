// Vorbis::File: finds the comment header in the second packet and writes it back on save.
#include "vorbisfile.h"

#include "oggpacketdata.h"
#include "xiphcommentpieces.h"

#include "zdebug.h"
#include "zpadding.h"
#include "zstring.h"

#include <cstring>

namespace Zembra {
namespace Vorbis {

namespace {

// The packet type byte followed by "vorbis".
ByteVector headerSignature(char type) {
  ByteVector signature(type);
  signature.append("vorbis");
  return signature;
}

// The comment header's signature, made once for every read. Only ever passed by reference:
// it is never copied, so files on several threads share it without touching its count.
const ByteVector &commentSignature() {
  static const ByteVector signature = headerSignature(0x03);
  return signature;
}

// Whether the data begins with the packet type byte and "vorbis", without building the
// signature.
bool hasSignature(const ByteVector &data, char type) {
  return data.size() >= 7 && data[0] == type && std::memcmp(data.data() + 1, "vorbis", 6) == 0;
}

// Whether the file begins with one stream alone, not Vorbis, whose second packet is no Vorbis
// comment header: an Ogg FLAC or Opus file named .ogg, read by its own reader once this one has
// failed. Told from the first bytes: its first page holding one packet, then a page of the same
// stream whose first packet begins there.
bool loneOtherStream(const ByteVector &head) {
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(head.data());
  const unsigned int size = head.size();
  auto at = [bytes, size](unsigned int pos, const char *pattern, unsigned int n) {
    return pos <= size && n <= size - pos && std::memcmp(bytes + pos, pattern, n) == 0;
  };
  if (size < 27 || !at(0, "OggS", 4) || !(bytes[5] & 2)) return false;
  // Where the page's data starts, its first piece's size and how many packets end on it.
  auto measure = [bytes, size](unsigned int pos, unsigned int &dataStart, unsigned int &firstPiece,
                               unsigned int &packets) {
    const unsigned int segments = bytes[pos + 26];
    dataStart = pos + 27 + segments;
    if (segments == 0 || dataStart > size) return false;
    firstPiece = 0;
    packets = 0;
    for (unsigned int i = 0; i < segments; ++i) {
      const unsigned int value = bytes[pos + 27 + i];
      if (packets == 0) firstPiece += value;
      if (value < 255) ++packets;
    }
    return true;
  };
  unsigned int data = 0, piece = 0, packets = 0;
  if (!measure(0, data, piece, packets) || packets != 1 || bytes[data - 1] == 255 ||
      at(data, "\x01vorbis", 7))
    return false;
  const unsigned int next = data + piece;
  if (next > size || size - next < 27 || !at(next, "OggS", 4) || (bytes[next + 5] & 3) ||
      std::memcmp(bytes + 14, bytes + next + 14, 4) != 0)
    return false;
  unsigned int nextData = 0, nextPiece = 0, nextPackets = 0;
  return measure(next, nextData, nextPiece, nextPackets) && nextPiece >= 7 &&
         nextData + 7 <= size && !at(nextData, "\x03vorbis", 7);
}

// The start of the file looked at for it.
const unsigned int headSize = 4096;

} // namespace

class File::FilePrivate {
public:
  ~FilePrivate() {
    delete comment;
    delete properties;
  }
  Ogg::XiphComment *comment = nullptr;
  Properties *properties = nullptr;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Ogg::File(file), d(new FilePrivate) {
  if (isOpen()) read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

Ogg::XiphComment *File::tag() const {
  return d->comment;
}

Properties *File::audioProperties() const {
  return d->properties;
}

bool File::acceptsStream(const ByteVector &firstPacket) const {
  return hasSignature(firstPacket, 0x01);
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  beginSave();
  // Without a comment header there is no packet that may take one.
  if (!isValid() || !d->comment) {
    ZEMBRA_DEBUG("Vorbis::File::save() -- the file has no Vorbis comment header to replace.");
    return failSave(SaveError::InvalidFile);
  }
  PacketData data;
  data.data.append(headerSignature(0x03));
  data.data.append(Ogg::XiphCommentPieces::render(*d->comment, true));
  // The packet as it is in the file, padding included, is the room the comment has.
  const long padding = Padding::choose(data.data.size(), packetSize(1), length(), options.padding);
  if (padding > 0) data.data.append(ByteVector(static_cast<unsigned int>(padding), 0));
  if (!setPacket(1, data)) return failSave(SaveError::InvalidFile);
  return Ogg::File::save();
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  // Such a file is given up at once rather than after its pages have been walked.
  seek(0);
  if (loneOtherStream(readBlock(headSize))) {
    ZEMBRA_DEBUG("Vorbis::File::read() - Could not find the Vorbis comment header.");
    setValid(false);
    return;
  }
  d->comment = readXiphComment(1, commentSignature());
  if (!d->comment) {
    ZEMBRA_DEBUG("Vorbis::File::read() - Could not find the Vorbis comment header.");
    setValid(false);
    return;
  }

  if (readProperties) d->properties = new Properties(this, propertiesStyle);
}

String File::formatName() const {
  return "Ogg Vorbis";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->comment) kinds.append("Xiph");
  return kinds;
}

} // namespace Vorbis
} // namespace Zembra
