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

// Whether the data begins with the packet type byte and "vorbis", without building the
// signature.
bool hasSignature(const ByteVector &data, char type) {
  return data.size() >= 7 && data[0] == type && std::memcmp(data.data() + 1, "vorbis", 6) == 0;
}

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
  d->comment = readXiphComment(1, headerSignature(0x03));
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
