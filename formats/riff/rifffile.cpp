// RIFF::File: the chunk walk and the whole-chunk saves shared by WAV and AIFF.
#include "rifffile.h"

#include "id3v2framefactory.h"
#include "id3v2header.h"
#include "id3v2tag.h"
#include "id3v2tagpieces.h"
#include "zdebug.h"
#include "zsplice.h"
#include "zstring.h"
#include "zwriteoptions.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace Zembra {
namespace RIFF {

namespace {

const unsigned int unknownSize = 0xffffffff;
// Real files have tens of chunks; a walk of more is stopped (and the file not written) rather
// than let a file of empty chunks fill the memory.
const size_t maxChunks = 10000;

// Whether four bytes can be a chunk identifier: printable ASCII, as every real one is.
bool isPlausibleID(const ByteVector &id) {
  if (id.size() != 4) return false;
  for (unsigned int i = 0; i < 4; ++i) {
    const unsigned char c = static_cast<unsigned char>(id[static_cast<int>(i)]);
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// Whether a chunk identifier is these four bytes, with no buffer made for them.
bool idIs(const ByteVector &id, const char *four) {
  return id.size() == 4 && std::memcmp(id.data(), four, 4) == 0;
}

bool isID3Chunk(const Chunk &c) {
  return idIs(c.id, "id3 ") || idIs(c.id, "ID3 ");
}

// The 4-byte size at `at` of a header known to hold it, read where it lies.
unsigned int sizeAt(const ByteVector &header, unsigned int at, bool bigEndian) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(header.data()) + at;
  return bigEndian ? (unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3])
                   : (unsigned(p[3]) << 24 | unsigned(p[2]) << 16 | unsigned(p[1]) << 8 | p[0]);
}

bool holdsAudio(const ByteVector &id) {
  return idIs(id, "data") || idIs(id, "SSND");
}

} // namespace

class File::FilePrivate {
public:
  explicit FilePrivate(Endianness e) : endianness(e) {}
  ~FilePrivate() { delete id3v2Tag; }

  Endianness endianness;
  ByteVector magic;
  ByteVector primaryMagic;
  ByteVector largeMagic;
  long long largeDataLength = -1;
  ByteVector formType;
  unsigned int declaredSize = 0;
  std::vector<Chunk> chunks;
  // Where the last chunk ends: chunks appended by a save go here, ahead of any stray bytes
  // after the container.
  long end = 12;
  bool complete = false;
  ID3v2::Tag *id3v2Tag = nullptr;
  long id3v2Index = -1;
  // Chunks a plan replaces with bytes in pieces (an ID3v2 chunk whose picture waits in the
  // file), by index; the plan holds a stand-in for them.
  std::map<size_t, Splice::Data> chunkPieces;
};

File::File(const char *file, Endianness endianness)
    : Zembra::File(file), d(new FilePrivate(endianness)) {}

File::~File() {
  delete d;
}

const std::vector<Chunk> &File::chunks() const {
  return d->chunks;
}

ByteVector File::formType() const {
  return d->formType;
}

ByteVector File::magic() const {
  return d->magic;
}

bool File::isLittleEndian() const {
  return d->endianness == LittleEndian;
}

bool File::isComplete() const {
  return d->complete;
}

const Chunk *File::chunk(const ByteVector &id) const {
  for (const Chunk &c : d->chunks) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

const Chunk *File::chunk(const char *id) const {
  const size_t n = std::strlen(id);
  for (const Chunk &c : d->chunks) {
    if (c.id.size() == n && std::memcmp(c.id.data(), id, n) == 0) return &c;
  }
  return nullptr;
}

ByteVector File::chunkData(const Chunk &c, unsigned int limit) {
  seek(c.dataOffset());
  const long long n = std::min<long long>(c.length, limit);
  return readBlock(static_cast<unsigned long>(n));
}

unsigned int File::toSize(const ByteVector &v) const {
  return v.toUInt(d->endianness == BigEndian);
}

ByteVector File::renderSize(unsigned int size) const {
  return ByteVector::fromUInt(size, d->endianness == BigEndian);
}

ByteVector File::renderChunk(const ByteVector &id, const ByteVector &data) const {
  ByteVector out = id;
  out.append(renderSize(data.size()));
  out.append(data);
  if (data.size() & 1) out.append('\0');
  return out;
}

bool File::readChunks(const ByteVector &magic, const ByteVector &largeMagic,
                      long long largeDataLength) {
  d->primaryMagic = magic;
  d->largeMagic = largeMagic;
  d->largeDataLength = largeDataLength;
  d->chunks.clear();
  d->complete = false;
  d->formType = ByteVector();
  d->end = 12;
  if (!isOpen()) return false;

  seek(0);
  const ByteVector header = readBlock(12);
  const ByteVector m = header.mid(0, 4);
  if (header.size() < 12 || (m != magic && (largeMagic.isEmpty() || m != largeMagic))) {
    setValid(false);
    return false;
  }
  d->magic = m;
  d->formType = header.mid(8, 4);
  d->declaredSize = sizeAt(header, 4, d->endianness == BigEndian);

  const long fileLength = length();
  const bool large = m != magic;
  // The stated end is only trusted to tell a chunk cut short from stray bytes after the
  // container (an ID3v1 tag a tagger appended, say), and only where the chunks end there.
  const long long containerEnd = large ? fileLength : 8 + static_cast<long long>(d->declaredSize);
  long pos = 12;
  bool complete = true;
  // Real files have a handful of chunks: one allocation for them.
  d->chunks.reserve(16);
  while (pos + 8 <= fileLength) {
    if (d->chunks.size() >= maxChunks) {
      ZEMBRA_DEBUG("RIFF::File::readChunks() -- Too many chunks; the rest is not walked.");
      complete = false;
      break;
    }
    seek(pos);
    const ByteVector h = readBlock(8);
    if (h.size() < 8) {
      complete = false;
      break;
    }
    Chunk c;
    c.id = h.mid(0, 4);
    c.size = sizeAt(h, 4, d->endianness == BigEndian);
    c.offset = pos;
    const long long available = static_cast<long long>(fileLength) - pos - 8;
    long long len = c.size;
    if (holdsAudio(c.id)) {
      // Streaming writers leave the size unknown (all ones, or 0 with the audio after it).
      if (large && c.size == unknownSize && largeDataLength >= 0 && idIs(c.id, "data")) {
        len = largeDataLength;
      } else if (c.size == unknownSize) {
        len = available;
      } else if (c.size == 0 && available > 0) {
        seek(pos + 8);
        if (!isPlausibleID(readBlock(4))) len = available;
      }
    }
    if (len > available) {
      // Where the walk meets the stated end exactly (or but for a last pad byte), what follows
      // is no chunk of the container.
      if (pos == containerEnd || pos == containerEnd + 1) break;
      len = available;
      complete = false;
    }
    c.length = len;
    long next = pos + 8 + static_cast<long>(len);
    c.padded = (len & 1) && next < fileLength;
    if (c.padded) ++next;
    d->chunks.push_back(std::move(c));
    if (!complete) break;
    pos = next;
  }
  d->end = d->chunks.empty() ? 12 : d->chunks.back().end();
  d->complete = complete;
  return true;
}

bool File::holdsID3v2Tag(const Chunk &c) {
  if (!isID3Chunk(c) || c.length < ID3v2::Header::size()) return false;
  const ByteVector head = chunkData(c, ID3v2::Header::size());
  if (!head.startsWith("ID3")) return false;
  // A tag that claims more than its chunk would be read from the chunks after it.
  const ID3v2::Header header(head);
  const int version = header.majorVersion();
  return header.tagSize() > 0 && header.totalSize() <= c.length && version >= 2 && version <= 4;
}

ID3v2::Tag *File::ID3v2Tag() const {
  return isValid() ? d->id3v2Tag : nullptr;
}

bool File::hasID3v2Tag() const {
  return d->id3v2Index >= 0;
}

PictureList File::pictures() const {
  return d->id3v2Tag && isValid() ? d->id3v2Tag->pictures() : PictureList();
}

bool File::setPictures(const PictureList &pictures) {
  if (!isValid() || !d->id3v2Tag) return false;
  d->id3v2Tag->setPictures(pictures);
  return true;
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->id3v2Index >= 0)
    kinds.append(
        ID3v2::Header::kindAt(this, d->chunks[static_cast<size_t>(d->id3v2Index)].dataOffset()));
  return kinds;
}

long File::id3v2Index() const {
  return d->id3v2Index;
}

void File::readID3v2Tag(const ID3v2::FrameFactory *factory) {
  delete d->id3v2Tag;
  d->id3v2Index = findID3v2Chunk();
  if (d->id3v2Index >= 0)
    d->id3v2Tag = new ID3v2::Tag(this, d->chunks[static_cast<size_t>(d->id3v2Index)].dataOffset(),
                                 factory ? factory : ID3v2::FrameFactory::instance());
  else
    d->id3v2Tag = new ID3v2::Tag();
}

long File::findID3v2Chunk() {
  for (size_t i = 0; i < d->chunks.size(); ++i) {
    if (holdsID3v2Tag(d->chunks[i])) return static_cast<long>(i);
  }
  return -1;
}

bool File::planID3v2(Plan &plan, const ByteVector &newID, const WriteOptions &options) {
  const ID3v2::Tag *tag = d->id3v2Tag;
  const long index = d->id3v2Index;
  if (!tag) return true;
  long written = -1;
  d->chunkPieces.clear();
  if (!tag->isEmpty()) {
    const long room =
        index >= 0 ? static_cast<long>(d->chunks[static_cast<size_t>(index)].length) : 0;
    long audio = 0;
    for (const Chunk &c : d->chunks) {
      if (holdsAudio(c.id)) audio = static_cast<long>(c.length);
    }
    written = index;
    for (size_t i = 0; i < d->chunks.size() && written < 0; ++i) {
      if (isID3Chunk(d->chunks[i])) written = static_cast<long>(i);
    }
    // The padding fills the chunk's room when the tag fits, so that nothing after it moves.
    Splice::Data data;
    if (!ID3v2::TagPieces::renderPadded(*tag, options.id3v2Version, room, audio, options.padding,
                                        written >= 0, &data) ||
        data.isEmpty())
      return false;
    if (written >= 0) {
      // The chunk in pieces: a picture still in the file is copied from there.
      const size_t at = static_cast<size_t>(written);
      Splice::Data chunk(d->chunks[at].id + renderSize(static_cast<unsigned int>(data.size())));
      chunk.append(data);
      if (data.size() & 1) chunk.append(ByteVector(1, '\0'));
      d->chunkPieces[at] = chunk;
      plan.replace(at, ByteVector(1, '\0'));
    } else {
      plan.append(renderChunk(newID, data.inHand()));
    }
  } else if (index >= 0) {
    written = index;
    plan.replace(static_cast<size_t>(index), ByteVector());
  }
  for (size_t i = 0; i < d->chunks.size(); ++i) {
    if (static_cast<long>(i) != written && holdsID3v2Tag(d->chunks[i]))
      plan.replace(i, ByteVector());
  }
  return true;
}

void File::planKeepingAudio(Plan &plan, size_t index, const ByteVector &bytes,
                            const ByteVector &fillerID) {
  bool audioAfter = false;
  for (size_t i = index + 1; i < d->chunks.size() && !audioAfter; ++i)
    audioAfter = holdsAudio(d->chunks[i].id);
  if (!audioAfter) {
    plan.replace(index, bytes);
    return;
  }
  size_t last = index;
  while (last + 1 < d->chunks.size() && d->chunks[last + 1].id == fillerID)
    ++last;
  const long room = d->chunks[last].end() - d->chunks[index].offset;
  const long rest = room - static_cast<long>(bytes.size());
  ByteVector replacement;
  if (rest == 0) {
    replacement = bytes;
  } else if (rest >= 8 && rest % 2 == 0) {
    replacement = bytes + renderChunk(fillerID, ByteVector(static_cast<unsigned int>(rest - 8), 0));
  } else {
    replacement = renderChunk(fillerID, ByteVector(static_cast<unsigned int>(room - 8), 0));
    plan.append(bytes);
  }
  plan.replace(index, replacement);
  for (size_t i = index + 1; i <= last; ++i)
    plan.replace(i, ByteVector());
}

void File::Plan::replace(size_t index, const ByteVector &data) {
  replaced.emplace_back(index, data);
}

void File::Plan::append(const ByteVector &data) {
  appended.append(data);
}

bool File::applyPlan(const Plan &plan, const char *caller) {
  (void)caller; // named only in diagnostics
  std::map<size_t, Splice::Data> chunkPieces;
  chunkPieces.swap(d->chunkPieces); // for this plan only
  if (readOnly()) {
    ZEMBRA_DEBUG(String(caller) + " -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid() || !d->complete) {
    ZEMBRA_DEBUG(String(caller) + " -- The chunks could not all be walked; nothing was written.");
    return failSave(SaveError::InvalidFile);
  }
  if (d->magic != d->primaryMagic) {
    ZEMBRA_DEBUG(String(caller) + " -- Files of this kind are only read.");
    return failSave(SaveError::InvalidFile);
  }

  Splice splice;
  std::vector<bool> touched(d->chunks.size(), false);
  for (const auto &r : plan.replaced) {
    if (r.first >= d->chunks.size() || touched[r.first]) return failSave(SaveError::InvalidFile);
    touched[r.first] = true;
    const Chunk &c = d->chunks[r.first];
    const auto pieces = chunkPieces.find(r.first);
    if (pieces != chunkPieces.end())
      splice.replace(c.offset, c.end() - c.offset, pieces->second);
    else
      splice.replace(c.offset, c.end() - c.offset, r.second);
  }
  if (!plan.appended.isEmpty()) {
    ByteVector data;
    // A last chunk whose pad byte the file lacks gets it, or the new chunks would be read one
    // byte off.
    if (!d->chunks.empty() && !touched.back()) {
      const Chunk &last = d->chunks.back();
      if ((last.length & 1) && !last.padded) data.append('\0');
    }
    data.append(plan.appended);
    splice.insert(d->end, data);
    // A chunk of unknown size that new chunks now follow needs its real size.
    for (size_t i = 0; i < d->chunks.size(); ++i) {
      const Chunk &c = d->chunks[i];
      if (touched[i] || c.size == c.length) continue;
      if (c.length > static_cast<long long>(unknownSize) - 1) {
        ZEMBRA_DEBUG(String(caller) + " -- The audio is too large for the container.");
        return failSave(SaveError::TooLarge);
      }
      splice.replace(c.offset + 4, 4, renderSize(static_cast<unsigned int>(c.length)));
    }
  }

  const long fileLength = length();
  // A stated size that covered stray bytes at the end keeps covering them.
  const long long statedEnd = 8 + static_cast<long long>(d->declaredSize);
  const long long newEnd =
      static_cast<long long>(statedEnd == fileLength ? fileLength : d->end) + splice.growth();
  if (newEnd - 8 > static_cast<long long>(unknownSize) - 1) {
    ZEMBRA_DEBUG(String(caller) + " -- The file would be too large for its container.");
    return failSave(SaveError::TooLarge);
  }
  // The container's size makes what it covers the file read: bytes appended after its old end
  // are read only once it is written, so it goes last, and a chunk at the end that grows in
  // place is written with it at once or not in place.
  splice.replace(4, 4, renderSize(static_cast<unsigned int>(newEnd - 8)), Splice::Phase::Commit);

  const bool ok = applySplice(splice);
  // Walked again either way: a failed save leaves the file as it was, a good one as written.
  readChunks(d->primaryMagic, d->largeMagic, d->largeDataLength);
  d->id3v2Index = findID3v2Chunk();
  if (!ok) ZEMBRA_DEBUG(String(caller) + " -- Writing the chunks failed.");
  return ok;
}

} // namespace RIFF
} // namespace Zembra
