// ID3v2::Frame and Frame::Header: frame headers of versions 2.2 to 2.4, and the extraction of
// a frame's field bytes (group and encryption bytes, data length, unsynchronisation, zlib).
#include "id3v2frame.h"

#include "id3v2synchdata.h"
#include "zdebug.h"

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

} // namespace

class Frame::FramePrivate {
public:
  Header *header = nullptr;
};

Frame::Frame(const ByteVector &data) : d(new FramePrivate) {
  d->header = new Header(data, 4u);
}

Frame::Frame(Header *header) : d(new FramePrivate) {
  d->header = header;
}

Frame::~Frame() {
  delete d->header;
  delete d;
}

void Frame::setText(const String &) {}

ByteVector Frame::frameID() const {
  return d->header ? d->header->frameID() : ByteVector::null;
}

unsigned int Frame::size() const {
  return d->header ? d->header->frameSize() : 0;
}

Frame::Header *Frame::header() const {
  return d->header;
}

void Frame::setHeader(Header *header, bool deleteCurrent) {
  if (header == d->header) return;
  if (deleteCurrent) delete d->header;
  d->header = header;
}

ByteVector Frame::render() const {
  ByteVector fields = renderFields();
  if (!d->header) return fields;
  d->header->setFrameSize(fields.size());
  return d->header->render() + fields;
}

unsigned int Frame::headerSize(unsigned int version) {
  return Header::size(version);
}

ByteVector Frame::textTerminator(String::Type t) {
  if (t == String::UTF16 || t == String::UTF16BE) return ByteVector(2, 0);
  return ByteVector(1, 0);
}

void Frame::setData(const ByteVector &data) {
  if (d->header)
    d->header->setData(data, 4u);
  else
    d->header = new Header(data, 4u);
  parseFields(fieldBytes(data));
}

ByteVector Frame::fieldBytes(const ByteVector &frameData) const {
  if (!d->header) return ByteVector();
  return fieldBytes(frameData, d->header, nullptr);
}

ByteVector Frame::fieldBytes(const ByteVector &frameData, const Header *header, bool *ok) {
  if (ok) *ok = true;
  if (!header) return ByteVector();
  const unsigned int version = header->version();
  // Cut at the end of the data, and never into the next frame.
  ByteVector raw = frameData.mid(Header::size(version), header->frameSize());
  if (version < 3) return raw;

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

class Frame::Header::HeaderPrivate {
public:
  ByteVector frameID;
  unsigned int frameSize = 0;
  unsigned int version = 4;
  bool tagAlterPreservation = false;
  bool fileAlterPreservation = false;
  bool readOnly = false;
  bool groupingIdentity = false;
  bool compression = false;
  bool encryption = false;
  bool unsynchronisation = false;
  bool dataLengthIndicator = false;
};

Frame::Header::Header(const ByteVector &data, unsigned int version) : d(new HeaderPrivate) {
  setData(data, version);
}

Frame::Header::Header(const ByteVector &data, bool synchSafeInts) : d(new HeaderPrivate) {
  setData(data, synchSafeInts);
}

Frame::Header::~Header() {
  delete d;
}

void Frame::Header::setData(const ByteVector &data, bool synchSafeInts) {
  setData(data, synchSafeInts ? 4u : 3u);
}

void Frame::Header::setData(const ByteVector &data, unsigned int version) {
  d->version = version;
  if (version < 3) {
    if (data.size() < 3) {
      ZEMBRA_DEBUG("You must at least specify a frame ID.");
      return;
    }
    d->frameID = data.mid(0, 3);
    d->frameSize = data.size() > 5 ? data.mid(3, 3).toUInt(true) : 0;
    return;
  }

  if (data.size() < 4) {
    ZEMBRA_DEBUG("You must at least specify a frame ID.");
    return;
  }
  d->frameID = data.mid(0, 4);
  if (data.size() <= 9) {
    d->frameSize = 0;
    return;
  }
  const unsigned char status = static_cast<unsigned char>(data[8]);
  const unsigned char format = static_cast<unsigned char>(data[9]);
  if (version == 3) {
    d->frameSize = data.mid(4, 4).toUInt(true);
    d->tagAlterPreservation = status & 0x80;
    d->fileAlterPreservation = status & 0x40;
    d->readOnly = status & 0x20;
    d->compression = format & 0x80;
    d->encryption = format & 0x40;
    d->groupingIdentity = format & 0x20;
    d->unsynchronisation = false;
    d->dataLengthIndicator = false;
  } else {
    d->frameSize = synchSafeToUInt(data.mid(4, 4));
    d->tagAlterPreservation = status & 0x40;
    d->fileAlterPreservation = status & 0x20;
    d->readOnly = status & 0x10;
    d->groupingIdentity = format & 0x40;
    d->compression = format & 0x08;
    d->encryption = format & 0x04;
    d->unsynchronisation = format & 0x02;
    d->dataLengthIndicator = format & 0x01;
  }
}

ByteVector Frame::Header::frameID() const {
  return d->frameID;
}
void Frame::Header::setFrameID(const ByteVector &id) {
  d->frameID = id.mid(0, 4);
}
unsigned int Frame::Header::frameSize() const {
  return d->frameSize;
}
void Frame::Header::setFrameSize(unsigned int size) {
  d->frameSize = size;
}
unsigned int Frame::Header::version() const {
  return d->version;
}
bool Frame::Header::tagAlterPreservation() const {
  return d->tagAlterPreservation;
}
void Frame::Header::setTagAlterPreservation(bool discard) {
  d->tagAlterPreservation = discard;
}
bool Frame::Header::fileAlterPreservation() const {
  return d->fileAlterPreservation;
}
bool Frame::Header::readOnly() const {
  return d->readOnly;
}
bool Frame::Header::groupingIdentity() const {
  return d->groupingIdentity;
}
bool Frame::Header::compression() const {
  return d->compression;
}
bool Frame::Header::encryption() const {
  return d->encryption;
}
bool Frame::Header::unsynchronisation() const {
  return d->unsynchronisation;
}
void Frame::Header::setUnsynchronisation(bool unsynchronised) {
  d->unsynchronisation = unsynchronised;
}
bool Frame::Header::dataLengthIndicator() const {
  return d->dataLengthIndicator;
}

ByteVector Frame::Header::render() const {
  ByteVector v = d->frameID;
  v.append(synchSafeFromUInt(d->frameSize));
  v.append(ByteVector(2, 0));
  return v;
}

unsigned int Frame::Header::size() {
  return 10;
}

unsigned int Frame::Header::size(unsigned int version) {
  return version < 3 ? 6 : 10;
}

} // namespace ID3v2
} // namespace Zembra
