// Vorbis::File: finds the comment header in the second packet and writes it back on save.
#include "vorbisfile.h"

#include "zdebug.h"
#include "zpadding.h"
#include "zstring.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Zembra {
namespace Vorbis {

namespace {

// The packet type byte followed by "vorbis".
ByteVector headerSignature(char type) {
  ByteVector signature(type);
  signature.append("vorbis");
  return signature;
}

// Whether the data begins with the packet type byte and "vorbis", without building the
// signature.
bool hasSignature(const ByteVector &data, char type) {
  return data.size() >= 7 && data[0] == type && std::memcmp(data.data() + 1, "vorbis", 6) == 0;
}

// Comment headers at least this large are parsed from the file piece by piece.
const unsigned int largeCommentSize = 32 * 1024;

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

bool File::save() { return save(WriteOptions()); }

bool File::save(const WriteOptions &options) {
  beginSave();
  // Without a comment header there is no packet that may take one.
  if (!isValid() || !d->comment) {
    ZEMBRA_DEBUG("Vorbis::File::save() -- the file has no Vorbis comment header to replace.");
    return failSave(SaveError::InvalidFile);
  }
  ByteVector data = headerSignature(0x03);
  data.append(d->comment->render(true));
  // The packet as it is in the file, padding included, is the room the comment has.
  const ByteVector old = packet(1);
  const long padding = Padding::choose(static_cast<long>(data.size()), static_cast<long>(old.size()),
                                       length(), options.padding);
  if (padding > 0) data.append(ByteVector(static_cast<unsigned int>(padding), 0));
  if (!setPacket(1, data)) return failSave(SaveError::InvalidFile);
  return Ogg::File::save();
}

// A large comment header (a picture in it, mostly) is parsed where it lies, so that large
// values are read only when asked for; null for any other, which is read whole.
Ogg::XiphComment *File::readLargeComment() {
  std::vector<std::pair<long, unsigned int>> pieces;
  if (!packetPieces(1, pieces) || pieces.size() < 2 || pieces.front().second < 7) return nullptr;
  unsigned long long total = 0;
  for (const auto &piece : pieces)
    total += piece.second;
  if (total < largeCommentSize) return nullptr;
  seek(pieces.front().first);
  if (!hasSignature(readBlock(7), 0x03)) return nullptr;
  pieces.front().first += 7;
  pieces.front().second -= 7;
  return new Ogg::XiphComment(this, pieces);
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  d->comment = readLargeComment();
  if (!d->comment) {
    const ByteVector commentHeader = packet(1);
    if (!hasSignature(commentHeader, 0x03)) {
      ZEMBRA_DEBUG("Vorbis::File::read() - Could not find the Vorbis comment header.");
      setValid(false);
      return;
    }
    d->comment = new Ogg::XiphComment(commentHeader.mid(7));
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
