// ID3v2::Frame and Frame::Header: frame headers of versions 2.2 to 2.4, and the extraction of
// a frame's field bytes (group and encryption bytes, data length, unsynchronisation, zlib).
#include "id3v2frame.h"

#include "id3v2synchdata.h"
#include "zdebug.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <zlib.h>

namespace Zembra {
namespace ID3v2 {

namespace {

// Inflates a zlib stream that should give `expected` bytes. The output grows only as inflated
// bytes arrive, so a size field that merely claims a lot allocates nothing; a stream that
// inflates past the claim, is cut short or is damaged fails.
bool inflateField(const ByteVector &compressed, unsigned int expected, ByteVector *out) {
  if (compressed.isEmpty()) return false;
  z_stream stream = {};
  if (inflateInit(&stream) != Z_OK) return false;

  ByteVector buffer;
  unsigned int produced = 0;
  unsigned int capacity = expected < 65536 ? expected : 65536;
  if (capacity == 0) capacity = 1; // room to see whether the stream holds anything at all
  // Never more than expected + 1 bytes: one byte past the claim is enough to tell it false.
  const unsigned int limit = expected == 0xffffffffu ? expected : expected + 1;
  buffer.resize(capacity);

  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.data()));
  stream.avail_in = compressed.size();
  int status = Z_OK;
  while (status == Z_OK) {
    if (produced == buffer.size()) {
      if (buffer.size() >= limit) break;
      unsigned int grown = buffer.size() > limit / 2 ? limit : buffer.size() * 2;
      buffer.resize(grown);
    }
    stream.next_out = reinterpret_cast<Bytef *>(buffer.data() + produced);
    stream.avail_out = buffer.size() - produced;
    status = inflate(&stream, Z_NO_FLUSH);
    produced = buffer.size() - stream.avail_out;
    if (status == Z_BUF_ERROR && stream.avail_in == 0)
      break; // the input ran out before the end of the stream
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&stream);

  if (status != Z_STREAM_END || produced > expected) return false;
  buffer.resize(produced);
  *out = buffer;
  return true;
}

// Where each flag sits in the status and format bytes: versions 2.3 and 2.4 differ.
struct FlagBits {
  unsigned char tagAlter, fileAlter, readOnly, grouping, compression, encryption, unsync,
      dataLength;
};

const FlagBits &flagBits(unsigned int version) {
  static const FlagBits v3 = {0x80, 0x40, 0x20, 0x20, 0x80, 0x40, 0x00, 0x00};
  static const FlagBits v4 = {0x40, 0x20, 0x10, 0x40, 0x08, 0x04, 0x02, 0x01};
  return version == 3 ? v3 : v4;
}

} // namespace

Frame::Frame(const ByteVector &data) : header_(&ownHeader_) {
  ownHeader_.setData(data, 4u);
}

Frame::Frame(Header *header) : header_(header) {
  if (header && header->inPlace_) {
    ownHeader_.take(*header);
    header_ = &ownHeader_;
  }
}

Frame::~Frame() {
  if (header_ != &ownHeader_) delete header_;
}

void Frame::setText(const String &) {}

ByteVector Frame::frameID() const {
  return header_ ? header_->frameID() : ByteVector::null;
}

unsigned int Frame::size() const {
  return header_ ? header_->frameSize() : 0;
}

Frame::Header *Frame::header() const {
  return header_;
}

void Frame::setHeader(Header *header, bool deleteCurrent) {
  if (header == header_) return;
  if (deleteCurrent && header_ != &ownHeader_) delete header_;
  header_ = header;
}

ByteVector Frame::render() const {
  ByteVectorList pieces;
  renderPieces(pieces);
  return pieces.toByteVector(ByteVector());
}

void Frame::renderFieldPieces(ByteVectorList &pieces) const {
  pieces.append(renderFields());
}

unsigned int Frame::renderPieces(ByteVectorList &pieces) const {
  ByteVectorList fields;
  renderFieldPieces(fields);
  unsigned long long size = 0;
  for (const ByteVector &piece : fields)
    size += piece.size();
  if (!header_) {
    pieces.append(fields);
    return static_cast<unsigned int>(size);
  }
  header_->setFrameSize(static_cast<unsigned int>(size));
  pieces.append(header_->render());
  pieces.append(fields);
  return static_cast<unsigned int>(size) + Header::size(4);
}

int Frame::findTerminator(const char *p, unsigned int size, unsigned int from, String::Type t) {
  if (from >= size) return -1;
  if (t == String::Latin1 || t == String::UTF8) {
    const void *zero = std::memchr(p + from, 0, size - from);
    return zero ? static_cast<int>(static_cast<const char *>(zero) - p) : -1;
  }
  // UTF-16 text is half zero bytes: four characters at a time are tested for a zero one. A
  // word without one never shows one; a word that shows one is looked at character by
  // character.
  unsigned int i = from;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if ((w - 0x0001000100010001ull) & ~w & 0x8000800080008000ull) break;
  }
  for (; i + 2 <= size; i += 2) {
    if (p[i] == 0 && p[i + 1] == 0) return static_cast<int>(i);
  }
  return -1;
}

unsigned int Frame::headerSize(unsigned int version) {
  return Header::size(version);
}

ByteVector Frame::textTerminator(String::Type t) {
  if (t == String::UTF16 || t == String::UTF16BE) return ByteVector(2, 0);
  return ByteVector(1, 0);
}

void Frame::setData(const ByteVector &data) {
  if (header_)
    header_->setData(data, 4u);
  else
    header_ = new Header(data, 4u);
  parseFields(fieldBytes(data));
}

ByteVector Frame::fieldBytes(const ByteVector &frameData) const {
  if (!header_) return ByteVector();
  return fieldBytes(frameData, header_, nullptr);
}

ByteVector Frame::fieldBytes(const ByteVector &frameData, const Header *header, bool *ok) {
  if (ok) *ok = true;
  if (!header) return ByteVector();
  const unsigned int version = header->version();
  // Cut at the end of the data, and never into the next frame.
  ByteVector raw = frameData.mid(Header::size(version), header->frameSize());
  // Most frames carry no flag that adds or transforms bytes.
  if (version < 3 ||
      (!header->compression() && !header->encryption() && !header->groupingIdentity() &&
       !header->unsynchronisation() && !header->dataLengthIndicator()))
    return raw;

  unsigned int offset = 0;
  bool haveLength = false;
  unsigned int length = 0;
  if (version == 3) {
    // Version 2.3 adds the decompressed size, the encryption method and the group, in order.
    if (header->compression()) {
      length = raw.mid(0, 4).size() == 4 ? raw.mid(0, 4).toUInt(true) : 0;
      haveLength = true;
      offset += 4;
    }
    if (header->encryption()) offset += 1;
    if (header->groupingIdentity()) offset += 1;
  } else {
    // Version 2.4 unsynchronises everything after the frame header, then adds the group, the
    // encryption method and the data length, in order.
    if (header->unsynchronisation()) raw = decodeUnsynchronisation(raw);
    if (header->groupingIdentity()) offset += 1;
    if (header->encryption()) offset += 1;
    if (header->compression() || header->dataLengthIndicator()) {
      length = synchSafeToUInt(raw.mid(offset, 4));
      haveLength = true;
      offset += 4;
    }
  }

  ByteVector body = raw.mid(offset);
  if (header->encryption()) return body;
  if (header->compression()) {
    ByteVector inflated;
    if (inflateField(body, length, &inflated)) return inflated;
    if (ok) *ok = false;
    return body;
  }
  if (haveLength && length < body.size()) body = body.mid(0, length);
  return body;
}

// Frame::Header

Frame::Header::Header(const ByteVector &data, unsigned int version) {
  setData(data, version);
}

Frame::Header::Header(const ByteVector &data, bool synchSafeInts) {
  setData(data, synchSafeInts);
}

Frame::Header::~Header() = default;

void Frame::Header::take(Header &other) {
  frameID_ = std::move(other.frameID_);
  frameSize_ = other.frameSize_;
  version_ = other.version_;
  tagAlterPreservation_ = other.tagAlterPreservation_;
  fileAlterPreservation_ = other.fileAlterPreservation_;
  readOnly_ = other.readOnly_;
  groupingIdentity_ = other.groupingIdentity_;
  compression_ = other.compression_;
  encryption_ = other.encryption_;
  unsynchronisation_ = other.unsynchronisation_;
  dataLengthIndicator_ = other.dataLengthIndicator_;
  inPlace_ = false;
}

void Frame::Header::setData(const ByteVector &data, bool synchSafeInts) {
  setData(data, synchSafeInts ? 4u : 3u);
}

void Frame::Header::setData(const ByteVector &data, unsigned int version) {
  version_ = version;
  const unsigned int n = data.size();
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  if (version < 3) {
    if (n < 3) {
      ZEMBRA_DEBUG("You must at least specify a frame ID.");
      return;
    }
    frameID_ = data.mid(0, 3);
    frameSize_ = n > 5 ? (unsigned(p[3]) << 16) | (unsigned(p[4]) << 8) | unsigned(p[5]) : 0;
    return;
  }

  if (n < 4) {
    ZEMBRA_DEBUG("You must at least specify a frame ID.");
    return;
  }
  frameID_ = data.mid(0, 4);
  if (n <= 9) {
    frameSize_ = 0;
    return;
  }
  const FlagBits &bits = flagBits(version);
  const unsigned char status = p[8];
  const unsigned char format = p[9];
  // Version 2.4 sizes are synch-safe: seven bits a byte.
  const unsigned int mask = version == 3 ? 0xff : 0x7f;
  const unsigned int shift = version == 3 ? 8 : 7;
  frameSize_ = 0;
  for (int i = 4; i < 8; ++i)
    frameSize_ = (frameSize_ << shift) | (unsigned(p[i]) & mask);
  tagAlterPreservation_ = status & bits.tagAlter;
  fileAlterPreservation_ = status & bits.fileAlter;
  readOnly_ = status & bits.readOnly;
  groupingIdentity_ = format & bits.grouping;
  compression_ = format & bits.compression;
  encryption_ = format & bits.encryption;
  unsynchronisation_ = format & bits.unsync;
  dataLengthIndicator_ = format & bits.dataLength;
}

ByteVector Frame::Header::frameID() const {
  return frameID_;
}
void Frame::Header::setFrameID(const ByteVector &id) {
  frameID_ = id.mid(0, 4);
}
unsigned int Frame::Header::frameSize() const {
  return frameSize_;
}
void Frame::Header::setFrameSize(unsigned int size) {
  frameSize_ = size;
}
unsigned int Frame::Header::version() const {
  return version_;
}
bool Frame::Header::tagAlterPreservation() const {
  return tagAlterPreservation_;
}
void Frame::Header::setTagAlterPreservation(bool discard) {
  tagAlterPreservation_ = discard;
}
bool Frame::Header::fileAlterPreservation() const {
  return fileAlterPreservation_;
}
bool Frame::Header::readOnly() const {
  return readOnly_;
}
bool Frame::Header::groupingIdentity() const {
  return groupingIdentity_;
}
bool Frame::Header::compression() const {
  return compression_;
}
bool Frame::Header::encryption() const {
  return encryption_;
}
bool Frame::Header::unsynchronisation() const {
  return unsynchronisation_;
}
void Frame::Header::setUnsynchronisation(bool unsynchronised) {
  unsynchronisation_ = unsynchronised;
}
bool Frame::Header::dataLengthIndicator() const {
  return dataLengthIndicator_;
}

ByteVector Frame::Header::render() const {
  // One allocation: a save renders the header of every frame.
  ByteVector v(frameID_.size() + 6, 0);
  renderInto(v.data());
  return v;
}

unsigned int Frame::Header::renderInto(char *out) const {
  const unsigned int n = frameID_.size();
  if (n) std::memcpy(out, frameID_.data(), n);
  unsigned char *p = reinterpret_cast<unsigned char *>(out) + n;
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>((frameSize_ >> (7 * (3 - i))) & 0x7f);
  p[4] = p[5] = 0;
  return n + 6;
}

bool Frame::Header::plainFields(const unsigned char *head, unsigned int version) {
  // As fieldBytes() reads them: version 2.2 frames have no flags.
  if (version < 3) return true;
  const FlagBits &bits = flagBits(version);
  return !(head[9] & (bits.grouping | bits.compression | bits.encryption | bits.unsync |
                      bits.dataLength));
}

unsigned int Frame::Header::size() {
  return 10;
}

unsigned int Frame::Header::size(unsigned int version) {
  return version < 3 ? 6 : 10;
}

} // namespace ID3v2
} // namespace Zembra
