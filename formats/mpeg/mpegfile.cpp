// MPEG::File: locating, reading, saving and stripping the ID3v2, APE and ID3v1 tags of an MPEG
// audio file, and the frame-sync searches behind its properties.
#include "mpegfile.h"

#include <cstring>

#include "apefooter.h"
#include "apetag.h"
#include "id3v1tag.h"
#include "id3v2framefactory.h"
#include "id3v2header.h"
#include "id3v2tag.h"
#include "lyrics3.h"
#include "mpegheader.h"
#include "mpegheaderfields.h"
#include "mpegtag.h"
#include "xingheader.h"
#include "zdebug.h"
#include "zpadding.h"
#include "zsplice.h"
#include "apetagpieces.h"
#include "id3v2tagpieces.h"
#include "zstring.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace MPEG {

class File::FilePrivate {
public:
  explicit FilePrivate(const ID3v2::FrameFactory *factory) : frameFactory(factory) {}
  ~FilePrivate() {
    delete id3v2Tag;
    delete id3v1Tag;
    delete apeTag;
    delete combinedTag;
    delete properties;
  }

  const ID3v2::FrameFactory *frameFactory;

  ID3v2::Tag *id3v2Tag = nullptr;
  long id3v2Location = -1;
  unsigned int id3v2SizeInFile = 0;

  APE::Tag *apeTag = nullptr;
  long apeLocation = -1;
  unsigned int apeSizeInFile = 0;

  ID3v1::Tag *id3v1Tag = nullptr;
  long id3v1Location = -1;

  MPEGTag *combinedTag = nullptr;

  bool hasID3v2 = false;
  bool hasID3v1 = false;
  bool hasAPE = false;

  Properties *properties = nullptr;

  // Where the audio ends, kept while read() runs: the tags at the end stay put until then.
  long audioEndWhileReading = -1;
  // The first sync pair behind the ID3v2 tag (-1: none), kept the same way; -2 until known.
  long firstFrameWhileReading = -2;

  // While read() runs: the blocks the searches for the first and the last frame read, where
  // the frame checks and the properties find the few bytes they look at.
  bool reading = false;
  struct Block {
    long offset = -1;
    ByteVector bytes;
  };
  Block firstBlock, lastBlock;
};

namespace {
const long ID3v1Size = 128;
const long BlockSize = 1024;

// The first index i at or after `from` with a sync pair at i, i + 1 inside the block, or -1.
int findSync(const ByteVector &block, unsigned int from = 0) {
  const unsigned int size = block.size();
  const char *p = block.data();
  for (unsigned int i = from; i + 1 < size; ++i) {
    const void *hit = std::memchr(p + i, 0xFF, size - 1 - i);
    if (!hit) return -1;
    i = static_cast<unsigned int>(static_cast<const char *>(hit) - p);
    if (File::isSecondSyncByte(p[i + 1])) return static_cast<int>(i);
  }
  return -1;
}

// The first "ID3" in the n bytes at p, or -1.
int findTagIdentifier(const char *p, unsigned int n) {
  for (unsigned int i = 0; i + 3 <= n; ++i) {
    const void *hit = std::memchr(p + i, 'I', n - 2 - i);
    if (!hit) return -1;
    i = static_cast<unsigned int>(static_cast<const char *>(hit) - p);
    if (p[i + 1] == 'D' && p[i + 2] == '3') return static_cast<int>(i);
  }
  return -1;
}

// The four bytes of a frame header that could start a frame: no reserved version, layer,
// bitrate or sample rate. Checked on the raw bits, so that the many sync pairs in other data
// are turned down without a header parse (and its diagnostics) each.
bool isFrameHeader(const ByteVector &h) {
  if (h.size() < 4 || static_cast<unsigned char>(h[0]) != 0xFF) return false;
  const unsigned char b1 = static_cast<unsigned char>(h[1]);
  const unsigned char b2 = static_cast<unsigned char>(h[2]);
  return (b1 & 0xE0) == 0xE0 && ((b1 >> 3) & 3) != 1 && ((b1 >> 1) & 3) != 0 && (b2 >> 4) != 15 &&
         ((b2 >> 2) & 3) != 3;
}

// Whether a frame header at `offset` starts real audio rather than a chance sync pair: the
// next frame follows it with the same version, layer and sample rate, or it carries the
// header a VBR or LAME encoder puts in the first frame ("Xing", "Info", or "VBRI" at 36).
template <typename BytesAt> bool isConfirmedFrame(BytesAt &&bytesAt, long offset, long end) {
  const ByteVector bytes = bytesAt(offset, 4);
  if (!isFrameHeader(bytes)) return false;
  const HeaderFields header(bytes);

  const long next = offset + header.frameLength;
  if (header.frameLength > 0 && next + 4 <= end) {
    const ByteVector following = bytesAt(next, 4);
    if (isFrameHeader(following) && (following[1] & 0x1E) == (bytes[1] & 0x1E) &&
        (following[2] & 0x0C) == (bytes[2] & 0x0C))
      return true;
  }

  const ByteVector xing =
      bytesAt(offset + XingHeader::offsetInFrame(header.version, header.channelMode), 4);
  if (xing == "Xing" || xing == "Info") return true;
  return bytesAt(offset + 36, 4) == "VBRI";
}
} // namespace

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle style)
    : Zembra::File(file), d(new FilePrivate(ID3v2::FrameFactory::instance())) {
  read(readProperties, style);
}

File::File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties,
           AudioProperties::ReadStyle style)
    : Zembra::File(file),
      d(new FilePrivate(frameFactory ? frameFactory : ID3v2::FrameFactory::instance())) {
  read(readProperties, style);
}

File::~File() {
  delete d;
}

Zembra::Tag *File::tag() const {
  return d->combinedTag;
}

Properties *File::audioProperties() const {
  return d->properties;
}

bool File::save() {
  return save(AllTags, true);
}

bool File::save(int tags) {
  return save(tags, true);
}

ID3v2::Tag *File::id3v2Tag(bool create) {
  if (!d->id3v2Tag && create) d->id3v2Tag = new ID3v2::Tag();
  return d->id3v2Tag;
}

ID3v1::Tag *File::id3v1Tag(bool create) {
  if (!d->id3v1Tag && create) d->id3v1Tag = new ID3v1::Tag();
  return d->id3v1Tag;
}

APE::Tag *File::apeTag(bool create) {
  if (!d->apeTag && create) d->apeTag = new APE::Tag();
  return d->apeTag;
}

File::TagSlots File::tagSlots() const {
  return {&d->id3v2Tag, &d->apeTag, &d->id3v1Tag};
}

void File::setID3v2FrameFactory(const ID3v2::FrameFactory *factory) {
  d->frameFactory = factory ? factory : ID3v2::FrameFactory::instance();
}

bool File::isSecondSyncByte(char byte) {
  const unsigned char b = static_cast<unsigned char>(byte);
  return b != 0xFF && (b & 0xE0) == 0xE0;
}

void File::read(bool readProperties, AudioProperties::ReadStyle style) {
  if (!isOpen()) return;
  d->reading = true;

  d->combinedTag = new MPEGTag(this);

  d->id3v2Location = findID3v2();
  if (d->id3v2Location >= 0) {
    d->id3v2Tag = new ID3v2::Tag(this, d->id3v2Location, d->frameFactory);
    d->id3v2SizeInFile = d->id3v2Tag->header()->totalSize();
    if (d->id3v2Tag->header()->tagSize() > 0) {
      d->hasID3v2 = true;
    } else {
      delete d->id3v2Tag;
      d->id3v2Tag = nullptr;
      d->id3v2Location = -1;
      d->id3v2SizeInFile = 0;
    }
  }

  d->id3v1Location = findID3v1();
  if (d->id3v1Location >= 0) {
    d->id3v1Tag = new ID3v1::Tag(this, d->id3v1Location);
    d->hasID3v1 = true;
  }

  long lyricsStart = -2;
  const long footerOffset = findAPE(lyricsStart);
  if (footerOffset >= 0) {
    d->apeTag = new APE::Tag(this, footerOffset);
    locateAPE(footerOffset);
    d->hasAPE = true;
  }

  // Without an APE tag, the search for it already looked for a Lyrics3v2 block where the audio
  // would end.
  if (!d->hasAPE && lyricsStart >= -1)
    d->audioEndWhileReading = lyricsStart >= 0 ? lyricsStart
                              : d->hasID3v1    ? d->id3v1Location
                                               : length();
  else
    d->audioEndWhileReading = audioEnd();
  // A damaged ID3v2 size must not reach over the tags at the end: only the bytes before them
  // are the ID3v2 tag's to replace or remove.
  if (d->hasID3v2) {
    const long end = d->audioEndWhileReading;
    if (end >= d->id3v2Location && d->id3v2Location + static_cast<long>(d->id3v2SizeInFile) > end)
      d->id3v2SizeInFile = static_cast<unsigned int>(end - d->id3v2Location);
  }

  // Another kind of file under an .mp3 name, or an empty one, holds no frame the stream
  // confirms: it is no MPEG file, and nothing is written to it.
  if (!hasConfirmedFrame()) {
    ZEMBRA_DEBUG("MPEG::File::read() -- No MPEG frame found; not an MPEG audio file.");
    setValid(false);
  }

  if (readProperties) d->properties = new Properties(this, style);
  d->audioEndWhileReading = -1;
  d->firstFrameWhileReading = -2;
  d->reading = false;
  d->firstBlock = FilePrivate::Block();
  d->lastBlock = FilePrivate::Block();
}

bool File::hasConfirmedFrame() {
  const long start = d->hasID3v2 ? d->id3v2Location + d->id3v2SizeInFile : 0;
  const long end = audioEnd();
  const long originalPosition = tell();
  bool found = false;
  d->firstFrameWhileReading = nextFrameOffset(start);
  // No search past the frame that confirms itself.
  for (long offset = d->firstFrameWhileReading; offset >= 0 && offset + 4 <= end;
       offset = nextFrameOffset(offset + 1)) {
    found =
        isConfirmedFrame([this](long at, unsigned int n) { return bytesAt(at, n); }, offset, end);
    if (found) break;
  }
  seek(originalPosition);
  return found;
}

ByteVector File::bytesAt(long offset, unsigned int n) {
  for (const FilePrivate::Block *b : {&d->firstBlock, &d->lastBlock}) {
    if (b->offset >= 0 && offset >= b->offset &&
        offset - b->offset + static_cast<long>(n) <= static_cast<long>(b->bytes.size()))
      return b->bytes.mid(static_cast<unsigned int>(offset - b->offset), n);
  }
  seek(offset);
  return readBlock(n);
}

long File::audioEnd() {
  if (d->audioEndWhileReading >= 0) return d->audioEndWhileReading;
  const long end = d->hasAPE ? d->apeLocation : d->hasID3v1 ? d->id3v1Location : length();
  // A Lyrics3v2 block may stand between the audio and the tags.
  const long lyrics = Lyrics3::findBlock(this, end);
  return lyrics >= 0 ? lyrics : end;
}

void File::locateAPE(long footerOffset) {
  const APE::Footer *footer = d->apeTag->footer();
  const long footerEnd = footerOffset + static_cast<long>(APE::Footer::blockSize());
  const long audioStart = d->hasID3v2 ? d->id3v2Location + d->id3v2SizeInFile : 0;

  // Sizes in 64 bits: a damaged size must not wrap round to a small one.
  const long long items =
      static_cast<long long>(footer->tagSize()) - static_cast<long long>(APE::Footer::blockSize());
  long long start = footerEnd - static_cast<long long>(footer->tagSize());
  if (items < 0 || start < audioStart) {
    // A damaged footer: its size does not mark the tag's bytes, so only the footer block
    // itself counts as the tag when saving or stripping.
    d->apeLocation = footerOffset;
    d->apeSizeInFile = APE::Footer::blockSize();
    return;
  }

  // A header flag is trusted only when the header is really there.
  const long long headerStart = start - static_cast<long long>(APE::Footer::blockSize());
  if (footer->hasHeader() && headerStart >= audioStart) {
    seek(static_cast<long>(headerStart));
    if (readBlock(8) == "APETAGEX") start = headerStart; // the preamble
  }

  d->apeLocation = static_cast<long>(start);
  d->apeSizeInFile = static_cast<unsigned int>(footerEnd - start);
}

long File::findID3v2() {
  if (!isValid()) return -1;

  const long originalPosition = tell();
  long result = -1;

  // The last two bytes of the previous block, for an identifier or a sync pair across the
  // boundary.
  ByteVector tail;
  long blockOffset = 0;
  seek(0);
  for (;;) {
    const ByteVector block = readBlock(BlockSize);
    if (block.isEmpty()) {
      clear();
      break;
    }

    if (!tail.isEmpty() && static_cast<unsigned char>(tail[tail.size() - 1]) == 0xFF &&
        isSecondSyncByte(block[0]))
      break;

    // The first block has no seam before it.
    if (!tail.isEmpty()) {
      const ByteVector seam = tail + block.mid(0, 2);
      const int seamMatch = findTagIdentifier(seam.data(), seam.size());
      if (seamMatch >= 0 && static_cast<unsigned int>(seamMatch) < tail.size()) {
        result = blockOffset - static_cast<long>(tail.size()) + seamMatch;
        break;
      }
    }

    // The tag comes before the audio: an identifier behind a frame sync is part of the audio.
    // Audio mostly starts at once, so the sync is looked for first and the identifier only
    // ahead of it (one reaching over the sync would hold its 0xFF).
    const int syncMatch = findSync(block);
    const int idMatch = findTagIdentifier(
        block.data(), syncMatch >= 0 ? static_cast<unsigned int>(syncMatch) : block.size());
    if (idMatch >= 0) {
      result = blockOffset + idMatch;
      break;
    }
    if (syncMatch >= 0) break;

    tail = block.mid(block.size() >= 2 ? block.size() - 2 : 0);
    blockOffset += static_cast<long>(block.size());
  }

  seek(originalPosition);
  if (result >= 0 && !isID3v2Header(result)) result = -1;
  return result;
}

bool File::isID3v2Header(long offset) {
  // An ID3v2 header: "ID3", two version bytes below 0xFF, flags, four size bytes below 0x80,
  // and a footer of another 10 bytes when its flag is set.
  const long originalPosition = tell();
  seek(offset);
  const ByteVector header = readBlock(ID3v2::Header::size());
  seek(originalPosition);
  if (header.size() < ID3v2::Header::size()) return false;
  if (static_cast<unsigned char>(header[3]) == 0xFF ||
      static_cast<unsigned char>(header[4]) == 0xFF)
    return false;
  unsigned long size = 0;
  for (unsigned int i = 6; i < 10; ++i) {
    if (static_cast<unsigned char>(header[i]) >= 0x80) return false;
    size = size << 7 | static_cast<unsigned char>(header[i]);
  }
  // A tag that claims more than the file holds is no tag: saving over it would replace
  // whatever follows.
  size += ID3v2::Header::size() + ((header[5] & 0x10) ? ID3v2::Header::size() : 0);
  return static_cast<unsigned long>(offset) + size <= static_cast<unsigned long>(length());
}

long File::findID3v1() {
  return isValid() ? ID3v1::Tag::find(this) : -1;
}

long File::findAPE(long &lyricsStart) {
  if (!isValid()) return -1;
  return APE::Tag::findFooter(this, d->hasID3v1 ? d->id3v1Location : length(), lyricsStart);
}

long File::nextFrameOffset(long position) {
  if (!isOpen() || position < 0) return -1;

  // Each block after the first starts one byte early, so a pair across the seam is found.
  for (;;) {
    seek(position);
    const ByteVector block = readBlock(BlockSize);
    if (block.size() < 2) {
      clear();
      return -1;
    }
    if (d->reading && d->firstBlock.offset < 0) d->firstBlock = {position, block};
    const int i = findSync(block);
    if (i >= 0) return position + i;
    position += static_cast<long>(block.size()) - 1;
  }
}

long File::previousFrameOffset(long position) {
  if (!isOpen()) return -1;

  // The audio starts behind the ID3v2 tag; nothing before it is a frame.
  const long audioStart = d->hasID3v2 ? d->id3v2Location + d->id3v2SizeInFile : 0;
  if (position > length()) position = length();

  // Each block ends one byte past the start of the block searched before it, so a pair
  // across the seam is found. A pair lies wholly before `position`.
  while (position - audioStart >= 2) {
    const long start = position - BlockSize > audioStart ? position - BlockSize : audioStart;
    seek(start);
    const ByteVector block = readBlock(static_cast<unsigned long>(position - start));
    if (block.size() < 2) return -1;
    if (d->reading) d->lastBlock = {start, block};
    const char *p = block.data();
    // The last 0xFF that begins a pair, looked for a byte at a time only at each 0xFF.
    size_t n = block.size() - 1;
    while (const void *hit = memrchr(p, 0xFF, n)) {
      const size_t i = static_cast<size_t>(static_cast<const char *>(hit) - p);
      if (isSecondSyncByte(p[i + 1])) return start + static_cast<long>(i);
      n = i;
    }
    if (start == audioStart) break;
    position = start + 1;
  }
  return -1;
}

long File::firstFrameOffset() {
  if (d->firstFrameWhileReading != -2) return d->firstFrameWhileReading;
  const long position = d->hasID3v2 ? d->id3v2Location + d->id3v2SizeInFile : 0;
  return nextFrameOffset(position);
}

long File::lastFrameOffset() {
  // The APE tag and the ID3v1 tag at the end are no frames.
  return previousFrameOffset(audioEnd());
}

bool File::save(int tags, bool stripOthers) {
  // The behaviour of this call: every kind asked for is written, ID3v1 made when missing.
  WriteOptions options;
  options.id3v1 = WriteOptions::ID3v1Create;
  options.stripOthers = stripOthers;
  return save(tags, options);
}

bool File::save(const WriteOptions &options) {
  // The generic path: what the file has is updated, and an APE tag is kept in step.
  int tags = ID3v2Tags | (d->hasAPE || d->apeTag ? APETags : 0);
  if (options.id3v1 == WriteOptions::ID3v1Create ||
      (options.id3v1 == WriteOptions::ID3v1UpdateExisting && d->hasID3v1))
    tags |= ID3v1Tags;
  // An ID3v1 tag that is not written stays unless stripping was asked for.
  return save(tags, options);
}

bool File::save(int tags, const WriteOptions &options) {
  beginSave();
  const bool stripOthers = options.stripOthers;
  // A file that could not be opened has nothing saved: say so rather than report success.
  if (!isOpen()) {
    ZEMBRA_DEBUG("MPEG::File::save() -- File is not open.");
    return failSave(SaveError::InvalidFile);
  }
  if (!isValid()) {
    ZEMBRA_DEBUG("MPEG::File::save() -- File is not a valid MPEG file.");
    return failSave(SaveError::InvalidFile);
  }
  if (tags == NoTags && stripOthers) return strip(AllTags);

  if (!d->id3v2Tag && !d->id3v1Tag && !d->apeTag) {
    if ((d->hasID3v1 || d->hasID3v2 || d->hasAPE) && stripOthers) return strip(AllTags);
    return true;
  }

  if (readOnly()) {
    ZEMBRA_DEBUG("MPEG::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }

  // Each tag fills the other's empty fields, the ID3v2 tag in the order the combined view reads
  // them; each copy sees the ones before it.
  if ((tags & ID3v2Tags) && d->apeTag) Zembra::Tag::copyFields(d->apeTag, id3v2Tag(true), false);
  if ((tags & ID3v2Tags) && d->id3v1Tag)
    Zembra::Tag::copyFields(d->id3v1Tag, id3v2Tag(true), false);
  if ((tags & ID3v1Tags) && d->id3v2Tag)
    Zembra::Tag::copyFields(d->id3v2Tag, id3v1Tag(true), false);

  // Everything is rendered and planned before the file changes: the plan is applied at once,
  // and a save that fails anywhere leaves the file as it was.
  const long fileLength = length();
  const long endTags = d->hasAPE ? d->apeLocation : d->hasID3v1 ? d->id3v1Location : fileLength;
  const long audioStart = d->hasID3v2 ? d->id3v2Location + static_cast<long>(d->id3v2SizeInFile) : 0;
  Splice splice;
  bool writeID3v2 = false, removeID3v2 = false, writeID3v1 = false, removeID3v1 = false;
  bool writeAPE = false, removeAPE = false;
  ByteVector id3v1Data;
  Splice::Data id3v2Data, apeData;

  if (tags & ID3v2Tags) {
    if (d->id3v2Tag && !d->id3v2Tag->isEmpty()) {
      const long room = d->hasID3v2 ? static_cast<long>(d->id3v2SizeInFile) : 0;
      if (!ID3v2::TagPieces::renderForSave(*d->id3v2Tag, options.id3v2Version, room,
                                           endTags - audioStart, options.padding, &id3v2Data)) {
        ZEMBRA_DEBUG("MPEG::File::save() -- The ID3v2 tag could not be rendered.");
        return failSave(SaveError::TooLarge);
      }
      writeID3v2 = true;
    } else if (stripOthers) {
      removeID3v2 = d->hasID3v2;
    }
  } else if (stripOthers) {
    removeID3v2 = d->hasID3v2;
  }
  if (writeID3v2)
    splice.replace(d->hasID3v2 ? d->id3v2Location : 0, d->hasID3v2 ? d->id3v2SizeInFile : 0,
                   id3v2Data);
  else if (removeID3v2)
    splice.remove(d->id3v2Location, d->id3v2SizeInFile);

  // APE, ahead of the ID3v1 tag or at the end, and ahead of a Lyrics3v2 block there. What lies
  // between it and the ID3v1 tag (or the end) stays as it is.
  long apeTail = 0;
  if ((tags & APETags) && d->apeTag) {
    apeData = APE::TagPieces::render(*d->apeTag, true);
    writeAPE = true;
    const APE::Tag::Place place =
        APE::Tag::place(this, d->hasAPE ? d->apeLocation : -1, d->apeSizeInFile,
                        d->hasID3v1 ? d->id3v1Location : fileLength);
    splice.replace(place.offset, place.replaced, apeData);
    apeTail = place.tail;
  } else if (d->hasAPE && stripOthers) {
    removeAPE = true;
    splice.remove(d->apeLocation, d->apeSizeInFile);
  }

  // ID3v1, the last 128 bytes.
  if (tags & ID3v1Tags) {
    if (d->id3v1Tag && !d->id3v1Tag->isEmpty()) {
      id3v1Data = d->id3v1Tag->render();
      writeID3v1 = true;
    } else if (stripOthers) {
      removeID3v1 = d->hasID3v1;
    }
  } else if (stripOthers) {
    removeID3v1 = d->hasID3v1;
  }
  if (writeID3v1)
    splice.replace(d->hasID3v1 ? d->id3v1Location : fileLength, d->hasID3v1 ? ID3v1Size : 0,
                   id3v1Data);
  else if (removeID3v1)
    splice.remove(d->id3v1Location, ID3v1Size);

  if (!applySplice(splice)) return false;

  // The tags' places in the new file.
  if (writeID3v2) {
    d->id3v2Location = 0;
    d->id3v2SizeInFile = static_cast<unsigned int>(id3v2Data.size());
    d->hasID3v2 = true;
  } else if (removeID3v2) {
    d->id3v2Location = -1;
    d->id3v2SizeInFile = 0;
    d->hasID3v2 = false;
    if (!(tags & ID3v2Tags)) {
      delete d->id3v2Tag;
      d->id3v2Tag = nullptr;
    }
  }
  const bool endsWithID3v1 = writeID3v1 || (d->hasID3v1 && !removeID3v1);
  if (writeAPE) {
    // Just before the ID3v1 tag (or the end), or before the block that stood there.
    d->apeSizeInFile = static_cast<unsigned int>(apeData.size());
    d->apeLocation =
        length() - (endsWithID3v1 ? ID3v1Size : 0) - apeTail - apeData.size();
    d->hasAPE = true;
  } else if (removeAPE) {
    d->apeLocation = -1;
    d->apeSizeInFile = 0;
    d->hasAPE = false;
  } else if (d->hasAPE) {
    d->apeLocation = splice.map(d->apeLocation);
  }
  if (writeID3v1) {
    d->id3v1Location = length() - ID3v1Size;
    d->hasID3v1 = true;
  } else if (removeID3v1) {
    d->id3v1Location = -1;
    d->hasID3v1 = false;
    if (tags & ID3v1Tags) {
      delete d->id3v1Tag;
      d->id3v1Tag = nullptr;
    }
  } else if (d->hasID3v1) {
    d->id3v1Location = splice.map(d->id3v1Location);
  }
  return true;
}

bool File::strip(int tags, bool deleteTags) {
  beginSave();
  if (!isValid()) {
    ZEMBRA_DEBUG("MPEG::File::strip() -- File is not a valid MPEG file.");
    return failSave(SaveError::InvalidFile);
  }
  if (readOnly()) {
    ZEMBRA_DEBUG("MPEG::File::strip() - Cannot strip tags from a read only file.");
    return failSave(SaveError::ReadOnly);
  }

  const bool id3v2 = (tags & ID3v2Tags) && d->hasID3v2;
  const bool id3v1 = (tags & ID3v1Tags) && d->hasID3v1;
  const bool ape = (tags & APETags) && d->hasAPE;
  Splice splice;
  if (id3v2) splice.remove(d->id3v2Location, d->id3v2SizeInFile);
  if (ape) splice.remove(d->apeLocation, d->apeSizeInFile);
  if (id3v1) splice.remove(d->id3v1Location, ID3v1Size);
  if (!applySplice(splice)) return false;

  if (d->hasAPE) d->apeLocation = splice.map(d->apeLocation);
  if (d->hasID3v1) d->id3v1Location = splice.map(d->id3v1Location);
  if (id3v2) {
    d->id3v2Location = -1;
    d->id3v2SizeInFile = 0;
    d->hasID3v2 = false;
    if (deleteTags) {
      delete d->id3v2Tag;
      d->id3v2Tag = nullptr;
    }
  }
  if (id3v1) {
    d->id3v1Location = -1;
    d->hasID3v1 = false;
    if (deleteTags) {
      delete d->id3v1Tag;
      d->id3v1Tag = nullptr;
    }
  }
  if (ape) {
    d->apeLocation = -1;
    d->apeSizeInFile = 0;
    d->hasAPE = false;
    if (deleteTags) {
      delete d->apeTag;
      d->apeTag = nullptr;
    }
  }
  return true;
}

PictureList File::pictures() const {
  PictureList all;
  if (d->id3v2Tag) all.append(d->id3v2Tag->pictures());
  if (d->apeTag) all.append(d->apeTag->pictures());
  return all;
}

bool File::setPictures(const PictureList &pictures) {
  if (!isValid()) return false;
  // No tag is made only to hold no pictures.
  if (d->id3v2Tag || !pictures.isEmpty()) id3v2Tag(true)->setPictures(pictures);
  if (d->apeTag) d->apeTag->setPictures(PictureList());
  return true;
}

String File::formatName() const {
  return "MPEG";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->hasID3v2) kinds.append(ID3v2::Header::kindAt(this, d->id3v2Location));
  if (d->hasAPE) kinds.append("APE");
  if (d->hasID3v1) kinds.append("ID3v1");
  return kinds;
}

} // namespace MPEG
} // namespace Zembra
