// Ogg::Opus::File: finds the identification and comment headers in the first two packets and
// writes the comment header back on save.
#include "opusfile.h"

#include "oggpacketdata.h"
#include "xiphcommentpieces.h"

#include "zdebug.h"
#include "zpadding.h"
#include "zstring.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace Zembra {
namespace Ogg {
namespace Opus {

namespace {

const char *const commentSignature = "OpusTags";

// The same made once for every read. Only ever passed by reference: it is never copied, so
// files on several threads share it without touching its count.
const ByteVector &commentSignatureBytes() {
  static const ByteVector signature(commentSignature);
  return signature;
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
  // Data after the fields that is kept as it is (its first byte's lowest bit is set); any
  // other bytes there are padding.
  ByteVector binaryData;
  // The comment header's size in the file.
  unsigned int packetSize = 0;
  long audioOffset = -1;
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
  return firstPacket.startsWith("OpusHead");
}

long File::audioOffset() const {
  return d->audioOffset;
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  beginSave();
  // Without both headers there is no packet that may take the comment.
  if (!isValid() || !d->comment) {
    ZEMBRA_DEBUG("Ogg::Opus::File::save() -- the file has no Opus comment header to replace.");
    return failSave(SaveError::InvalidFile);
  }
  PacketData data;
  data.data.append(ByteVector(commentSignature));
  data.data.append(Ogg::XiphCommentPieces::render(*d->comment, false));
  if (!d->binaryData.isEmpty()) {
    data.data.append(d->binaryData);
  } else {
    // The header as it is in the file, padding included, is the room the fields have.
    const long padding = Padding::choose(data.data.size(), static_cast<long>(d->packetSize),
                                         length(), options.padding);
    if (padding > 0) data.data.append(ByteVector(static_cast<unsigned int>(padding), '\0'));
  }
  if (!setPacket(1, data)) return failSave(SaveError::InvalidFile);
  if (!Ogg::File::save()) return false;
  d->packetSize = static_cast<unsigned int>(data.data.size());
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  if (!Properties::isValidHeader(packet(0))) {
    ZEMBRA_DEBUG("Ogg::Opus::File::read() -- Could not find the Opus identification header.");
    setValid(false);
    return;
  }
  // Where the comment header lies tells its size and where the audio begins.
  std::vector<std::pair<long, unsigned int>> pieces;
  if (packetPieces(1, pieces) && !pieces.empty()) {
    unsigned long long size = 0;
    for (const auto &piece : pieces)
      size += piece.second;
    d->packetSize = static_cast<unsigned int>(std::min<unsigned long long>(size, ~0u));
    d->audioOffset = pieces.back().first + static_cast<long>(pieces.back().second);
  }
  d->comment = readXiphComment(1, commentSignatureBytes());
  if (!d->comment) {
    ZEMBRA_DEBUG("Ogg::Opus::File::read() -- Could not find the Opus comment header.");
    setValid(false);
    return;
  }
  // Padding (the usual case) is never read: its first byte tells. A header over several pages
  // leaves the bytes after its fields in the file; that byte is then read on its own.
  const unsigned int trailingSize = d->comment->trailingSize();
  if (trailingSize > 0) {
    ByteVector first;
    unsigned int skip = trailingSize <= d->packetSize ? d->packetSize - trailingSize : ~0u;
    if (pieces.size() < 2) skip = ~0u; // parsed in memory: the bytes are in hand
    for (const auto &piece : pieces) {
      if (skip < piece.second) {
        first = readAt(piece.first + static_cast<long>(skip), 1);
        break;
      }
      skip -= std::min(skip, piece.second);
    }
    if (first.isEmpty()) first = d->comment->trailingData();
    const ByteVector &kept = first; // read only: a shared buffer stays shared
    if (!kept.isEmpty() && (kept[0] & 1)) d->binaryData = d->comment->trailingData();
  }

  if (readProperties) d->properties = new Properties(this, propertiesStyle);
}

String File::formatName() const {
  return "Ogg Opus";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->comment) kinds.append("Xiph");
  return kinds;
}

} // namespace Opus
} // namespace Ogg
} // namespace Zembra
