// FLAC::File: the metadata block walk, the tags around the stream, and saving in place.
#include "flacfile.h"

#include "id3v1tag.h"
#include "id3v2framefactory.h"
#include "id3v2header.h"
#include "id3v2tag.h"
#include "xiphcomment.h"
#include "zdebug.h"
#include "zpadding.h"
#include "zpictureblock.h"
#include "zsplice.h"
#include "id3v2tagpieces.h"
#include "zstring.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zembra {
namespace FLAC {

namespace {

enum BlockType { StreamInfo = 0, Padding = 1, VorbisComment = 4, PictureType = 6 };

const unsigned int lastBlockFlag = 0x80;
// The block length field is 24 bits wide.
const unsigned int maxBlockLength = (1u << 24) - 1;
// The bytes of a PICTURE block read with its header: its type, MIME type, description and
// sizes, as most pictures have them.
const unsigned int pictureFieldsGuess = 256;

struct BlockHeader {
  bool valid = false;
  unsigned char first = 0; // type and last-block flag
  unsigned int length = 0;
  int type() const { return first & 0x7F; }
  bool isLast() const { return (first & lastBlockFlag) != 0; }
};

BlockHeader parseHeader(const ByteVector &data) {
  BlockHeader h;
  if (data.size() < 4) return h;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
  h.valid = true;
  h.first = p[0];
  h.length = static_cast<unsigned int>(p[1]) << 16 | static_cast<unsigned int>(p[2]) << 8 | p[3];
  return h;
}

// The stream marker, made once rather than for every search.
const ByteVector &streamMarker() {
  static const ByteVector marker("fLaC");
  return marker;
}

// Whether the bytes hold the stream marker anywhere.
bool holdsMarker(const ByteVector &data) {
  const char *p = data.data();
  for (unsigned int i = 0; i + 4 <= data.size(); ++i) {
    if (std::memcmp(p + i, "fLaC", 4) == 0) return true;
  }
  return false;
}

// Fills a new comment from the combined view. Values that no tag holds are left out rather
// than written as empty fields.
void copyValues(const Zembra::Tag *from, Ogg::XiphComment *to) {
  if (!from->title().isEmpty()) to->setTitle(from->title());
  if (!from->artist().isEmpty()) to->setArtist(from->artist());
  if (!from->album().isEmpty()) to->setAlbum(from->album());
  if (!from->comment().isEmpty()) to->setComment(from->comment());
  if (!from->genre().isEmpty()) to->setGenre(from->genre());
  to->setYear(from->year());
  to->setTrack(from->track());
  // Every other field set through the view, or held by ID3v2 only, comes along too.
  const PropertyMap fields = from->properties();
  for (PropertyMap::ConstIterator it = fields.begin(); it != fields.end(); ++it) {
    if (to->property(it->first).isEmpty()) to->setProperty(it->first, it->second);
  }
}

} // namespace

class File::FilePrivate {
public:
  explicit FilePrivate(ID3v2::FrameFactory *factory)
      : frameFactory(factory ? factory : ID3v2::FrameFactory::instance()) {}
  ~FilePrivate() {
    delete id3v2Tag;
    delete id3v1Tag;
    delete comment;
    delete combinedTag;
    delete properties;
    delete emptyComment;
  }

  ID3v2::FrameFactory *frameFactory;
  ID3v2::Tag *id3v2Tag = nullptr;
  long id3v2Location = -1;
  unsigned int id3v2SizeInFile = 0;
  ID3v1::Tag *id3v1Tag = nullptr;
  long id3v1Location = -1;
  Ogg::XiphComment *comment = nullptr;
  FLAC::Tag *combinedTag = nullptr;
  Properties *properties = nullptr;
  ByteVector streamInfoData;
  ByteVector xiphCommentData;
  long flacStart = 0;
  long streamStart = 0;
  long streamLength = 0;
  bool scanned = false;
  bool hasXiphComment = false;
  bool hasID3v2 = false;
  bool hasID3v1 = false;

  // The VORBIS_COMMENT block whose values were read and which save() replaces.
  long commentOffset = -1;
  unsigned int commentLength = 0;
  // The metadata blocks in stream order, STREAMINFO first.
  struct Block {
    long offset;
    unsigned int length;
    unsigned char first;
    bool picture = false; // a PICTURE block read into `pictures`
  };
  std::vector<Block> blocks;
  // The pictures of the PICTURE blocks that could be read, in stream order, parsed when first
  // asked for; with picturesChanged, those save() writes in their place.
  PictureList pictures;
  bool picturesRead = false;
  bool picturesChanged = false;

  // Parses the PICTURE blocks the walk found, once: most opens never look at the pictures.
  void readPictures(Zembra::File *file) {
    if (picturesRead) return;
    picturesRead = true;
    const long position = file->tell();
    for (Block &b : blocks) {
      if ((b.first & 0x7F) != PictureType) continue;
      // The fields ahead of the image mostly lie in the window the block header came from.
      file->seek(b.offset + 4);
      const ByteVector fields = file->readBlock(std::min(b.length, pictureFieldsGuess));
      Picture picture;
      if (PictureBlock::parse(DeferredBytes(file, b.offset + 4, b.length), fields, picture)) {
        pictures.append(picture);
        b.picture = true;
      } else {
        ZEMBRA_DEBUG("FLAC::File::readPictures() -- A damaged PICTURE block is kept as it is.");
      }
    }
    file->seek(position);
  }
  // The comment behind the combined view of a file that had no tag at all.
  Ogg::XiphComment *emptyComment = nullptr;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Zembra::File(file), d(new FilePrivate(nullptr)) {
  read(readProperties, propertiesStyle);
}

File::File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties,
           AudioProperties::ReadStyle propertiesStyle)
    : Zembra::File(file), d(new FilePrivate(frameFactory)) {
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

FLAC::Tag *File::tag() const {
  return isValid() ? d->combinedTag : nullptr;
}

Properties *File::audioProperties() const {
  return d->properties;
}

ID3v2::Tag *File::ID3v2Tag(bool create) {
  if (!d->id3v2Tag && create) d->id3v2Tag = new ID3v2::Tag();
  return d->id3v2Tag;
}

ID3v1::Tag *File::ID3v1Tag(bool create) {
  if (!d->id3v1Tag && create) d->id3v1Tag = new ID3v1::Tag();
  return d->id3v1Tag;
}

Ogg::XiphComment *File::xiphComment(bool create) {
  if (!d->comment && create) d->comment = new Ogg::XiphComment();
  return d->comment;
}

ByteVector File::streamInfoData() const {
  return isValid() ? d->streamInfoData : ByteVector();
}

ByteVector File::xiphCommentData() const {
  return isValid() && d->hasXiphComment ? d->xiphCommentData : ByteVector();
}

long File::streamLength() const {
  return d->streamLength;
}

PictureList File::pictures() const {
  // The file's own bytes are only read: parsing them changes nothing a caller sees.
  d->readPictures(const_cast<File *>(this));
  PictureList all = d->pictures;
  if (d->id3v2Tag) all.append(d->id3v2Tag->pictures());
  return all;
}

bool File::setPictures(const PictureList &pictures) {
  for (const Picture &p : pictures) {
    ByteVectorList pieces;
    if (PictureBlock::render(Picture(ByteVector(), p.mimeType(), p.type(), p.description()),
                             pieces) +
            p.size() >
        maxBlockLength) {
      ZEMBRA_DEBUG("FLAC::File::setPictures() -- The picture is too large for a PICTURE block.");
      return failSave(SaveError::TooLarge);
    }
  }
  // Which old blocks are pictures the new ones replace (a damaged one stays as it is).
  d->readPictures(this);
  d->pictures = pictures;
  d->picturesChanged = true;
  // They all live in PICTURE blocks from now on.
  if (d->id3v2Tag) d->id3v2Tag->setPictures(PictureList());
  return true;
}

bool File::save() {
  // As before the options: an ID3v1 tag object is written, made or not.
  WriteOptions options;
  options.id3v1 = WriteOptions::ID3v1Create;
  return save(options);
}

bool File::save(const WriteOptions &options) {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("FLAC::File::save() - Cannot save to a read only file.");
    return failSave(SaveError::ReadOnly);
  }
  // Without a completed walk no offset is known to hold a block header.
  if (!isValid() || !d->scanned) {
    ZEMBRA_DEBUG("FLAC::File::save() -- Cannot save a file that is not a valid FLAC stream.");
    return failSave(SaveError::InvalidFile);
  }

  if (!d->comment) {
    d->comment = new Ogg::XiphComment();
    if (d->combinedTag) copyValues(d->combinedTag, d->comment);
  }

  // Everything is rendered and planned before the file changes, and applied at once.
  const ByteVector body = d->comment->render(false);
  if (body.size() > maxBlockLength) {
    ZEMBRA_DEBUG("FLAC::File::save() -- The Xiph comment is too large for a metadata block.");
    return failSave(SaveError::TooLarge);
  }
  const long fileLength = length();
  Splice splice;
  Splice::Data id3v2Data;
  if (d->id3v2Tag) {
    const long room = d->hasID3v2 ? static_cast<long>(d->id3v2SizeInFile) : 0;
    if (!ID3v2::TagPieces::renderForSave(*d->id3v2Tag, options.id3v2Version, room,
                                         d->streamLength, options.padding, &id3v2Data)) {
      ZEMBRA_DEBUG("FLAC::File::save() -- The ID3v2 tag could not be rendered.");
      return failSave(SaveError::TooLarge);
    }
    splice.replace(0, d->hasID3v2 ? d->id3v2SizeInFile : 0, id3v2Data);
  } else {
    planID3v2Removal(splice);
  }

  // A caller who asks for a padding gets exactly that, laid out afresh.
  if ((options.padding >= 0 || !stageComment(body, splice)) &&
      !planMetadata(body, options, splice))
    return failSave(SaveError::InvalidFile);

  const bool writeID3v1 = d->id3v1Tag && (options.id3v1 == WriteOptions::ID3v1Create ||
                                          (options.id3v1 == WriteOptions::ID3v1UpdateExisting &&
                                           d->hasID3v1));
  if (writeID3v1)
    splice.replace(d->hasID3v1 ? d->id3v1Location : fileLength, d->hasID3v1 ? 128 : 0,
                   d->id3v1Tag->render());
  else if (d->hasID3v1 && options.stripOthers)
    splice.remove(d->id3v1Location, 128);

  if (!applySplice(splice)) return false;
  d->picturesChanged = false;

  // Walk the new layout as a fresh open would.
  if (d->id3v2Tag) {
    d->hasID3v2 = true;
    d->id3v2Location = 0;
    d->id3v2SizeInFile = static_cast<unsigned int>(id3v2Data.size());
  } else {
    id3v2Removed();
  }
  if (writeID3v1) {
    d->hasID3v1 = true;
    d->id3v1Location = length() - 128;
  } else if (d->hasID3v1 && options.stripOthers) {
    d->hasID3v1 = false;
    d->id3v1Location = -1;
  }
  d->scanned = false;
  d->hasXiphComment = false;
  d->blocks.clear();
  scan();
  if (!d->scanned) return failSave(SaveError::IOError);

  // From now on the combined view reads and writes what the file holds, as it would after
  // opening the file again.
  d->combinedTag->setTags(d->comment, d->hasID3v2 ? d->id3v2Tag : nullptr,
                          d->hasID3v1 ? d->id3v1Tag : nullptr);
  return true;
}

void File::removeID3v2Tag() {
  delete d->id3v2Tag;
  d->id3v2Tag = nullptr;
  if (d->combinedTag) d->combinedTag->dropID3v2Tag();
}

// A tag dropped by removeID3v2Tag() that the file still holds is cut out; the stream's marker
// was found behind it, so nothing of the stream goes with it. Stray bytes after it that the next
// open would take for a tag reaching past the marker go too: left first, they would hide the
// stream.
void File::planID3v2Removal(Splice &splice) {
  if (!d->hasID3v2) return;
  long end = d->id3v2Location + static_cast<long>(d->id3v2SizeInFile);
  const long marker = d->flacStart - 4;
  if (marker - end >= static_cast<long>(ID3v2::Header::size())) {
    seek(end);
    const ByteVector next = readBlock(ID3v2::Header::size());
    if (next.size() == ID3v2::Header::size() && std::memcmp(next.data(), "ID3", 3) == 0 &&
        !holdsMarker(next)) {
      const ID3v2::Header header(next);
      const int version = header.majorVersion();
      if (header.tagSize() != 0 && version >= 2 && version <= 4 &&
          end + static_cast<long>(header.totalSize()) > marker)
        end = marker;
    }
  }
  splice.remove(d->id3v2Location, end - d->id3v2Location);
}

void File::id3v2Removed() {
  d->hasID3v2 = false;
  d->id3v2Location = -1;
  d->id3v2SizeInFile = 0;
}

namespace {
ByteVector blockHeader(int type, long length, bool last) {
  ByteVector header = ByteVector::fromUInt(static_cast<unsigned int>(length), true);
  header[0] = static_cast<char>(type | (last ? lastBlockFlag : 0));
  return header;
}
} // namespace

// A comment that grows into the PADDING block right after it, or gives bytes back to it, where
// every byte that changes (the comment's header and text, the PADDING header that takes up the
// difference, the old text that becomes padding) lies within one page of the file: one write
// that a kill cannot tear, with nothing staged and no flush. The old bytes are those the open
// read. False, with nothing planned, where the change does not fit so.
bool File::planCommentInPage(const ByteVector &body, size_t c, Splice &splice) {
  const FilePrivate::Block &comment = d->blocks[c], &padding = d->blocks[c + 1];
  const long growth = static_cast<long>(body.size()) - static_cast<long>(comment.length);
  if (comment.length != d->xiphCommentData.size() || growth > static_cast<long>(padding.length))
    return false;
  const long start = comment.offset;
  const long oldEnd = padding.offset + 4;
  const long newPadding = static_cast<long>(padding.length) - growth;
  const long end = std::max(oldEnd, oldEnd + growth);
  ByteVector now = blockHeader(VorbisComment, static_cast<long>(body.size()), false);
  now.append(body);
  now.append(blockHeader(Padding, newPadding, (padding.first & lastBlockFlag) != 0));
  // Old text given back to the padding is zeroed.
  now.resize(static_cast<unsigned int>(end - start), 0);
  ByteVector old = blockHeader(VorbisComment, static_cast<long>(comment.length),
                               (comment.first & lastBlockFlag) != 0);
  old.append(d->xiphCommentData);
  old.append(blockHeader(Padding, static_cast<long>(padding.length),
                         (padding.first & lastBlockFlag) != 0));
  // Past the old PADDING header lies padding, whatever its bytes: all of it counts as changed.
  unsigned int first = 0, last = now.size();
  while (first < old.size() && now[first] == old[first])
    ++first;
  if (last <= old.size())
    while (last > first && now[last - 1] == old[last - 1])
      --last;
  if (first >= last || !Splice::withinOnePage(start + first, last - first)) return false;
  splice.replace(start + first, last - first, now.mid(first, last - first));
  return true;
}

// A comment (and the pictures, when they changed) that fits in the padding next to the comment
// block, written so that a save stopped at any moment leaves the old blocks or the new ones (see
// Splice::Phase). The comment block and the PADDING blocks (and PICTURE blocks being replaced)
// around it are laid out again as the new comment, the new pictures and one PADDING block: the
// new blocks go into padding data, where nothing reads them, with a PADDING header for what is
// left (which swallows the old blocks that follow), then one block header makes them live:
// either the first PADDING header becomes the new comment's, or the old comment's header becomes
// a PADDING header that covers the old blocks up to the new ones. The padding is zeroed
// afterwards, so that no old text stays in the file. False, with nothing planned, where the new
// blocks do not fit.
bool File::stageComment(const ByteVector &body, Splice &splice) {
  // An unchanged comment stays where it is (the usual layout writes nothing then).
  if (!d->hasXiphComment || (!d->picturesChanged && body == d->xiphCommentData)) return false;
  const std::vector<FilePrivate::Block> &blocks = d->blocks;
  auto type = [&](size_t k) { return blocks[k].first & 0x7F; };
  // Blocks the new ones may take the place of.
  auto free = [&](size_t k) {
    return type(k) == Padding || (d->picturesChanged && blocks[k].picture);
  };
  size_t c = 0;
  while (c < blocks.size() && !(type(c) == VorbisComment && blocks[c].offset == d->commentOffset))
    ++c;
  if (c == 0 || c >= blocks.size()) return false;
  size_t i = c, j = c;
  while (i > 1 && free(i - 1))
    --i;
  while (j + 1 < blocks.size() && free(j + 1))
    ++j;
  bool picturesBefore = false;
  for (size_t k = 0; k < blocks.size(); ++k) {
    // A picture left outside would be kept beside its replacement.
    if (d->picturesChanged && blocks[k].picture && (k < i || k > j)) return false;
    picturesBefore = picturesBefore || (blocks[k].picture && k >= i && k < c);
  }
  auto endOf = [&](size_t k) { return blocks[k].offset + 4 + static_cast<long>(blocks[k].length); };
  if (!d->picturesChanged && c + 1 < blocks.size() && type(c + 1) == Padding &&
      planCommentInPage(body, c, splice))
    return true;
  const long end = endOf(j);
  const bool last = (blocks[j].first & lastBlockFlag) != 0;

  // The new blocks after the comment's header; `lastToo` marks the last one last.
  // A picture kept is copied from where it waits in the file. False when one is too large.
  auto newBlocks = [&](bool lastToo, Splice::Data *parts) {
    *parts = Splice::Data(body);
    const PictureList pictures = d->picturesChanged ? d->pictures : PictureList();
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
      Splice::Data pieces;
      const unsigned long long length = PictureBlock::render(*it, pieces);
      if (length > maxBlockLength) return false;
      auto next = it;
      parts->append(blockHeader(PictureType, static_cast<long>(length),
                                lastToo && ++next == pictures.end()));
      parts->append(pieces);
    }
    return true;
  };
  const unsigned int pictureCount = d->picturesChanged ? d->pictures.size() : 0;
  Splice::Data tail;
  if (!newBlocks(false, &tail)) return false;
  const long size = 4 + tail.size();

  // The new blocks take the place of the first PADDING block before the comment, or go into the
  // data of the first PADDING block after it.
  size_t host = c + 1;
  while (host <= j && type(host) != Padding)
    ++host;
  for (const bool before : {true, false}) {
    if (before ? type(i) != Padding || i == c : host > j || picturesBefore) continue;
    const long commentAt = before ? blocks[i].offset : blocks[host].offset + 4;
    const long roomEnd = before ? endOf(i) : endOf(host);
    const long restAt = commentAt + size; // the header of the PADDING block left, if any
    const long rest = end - restAt;
    const long coveredLength = before ? 0 : commentAt - blocks[c].offset - 4;
    if ((rest != 0 && rest < 4) || rest - 4 > static_cast<long>(maxBlockLength) ||
        restAt + (rest > 0 ? 4 : 0) > roomEnd || coveredLength > static_cast<long>(maxBlockLength))
      continue;
    const bool newLast = last && rest == 0;
    const ByteVector header = blockHeader(VorbisComment, static_cast<long>(body.size()),
                                          newLast && pictureCount == 0);
    Splice::Data staged = before ? Splice::Data() : Splice::Data(header);
    Splice::Data blocksLast;
    if (newLast && !newBlocks(true, &blocksLast)) return false;
    staged.append(newLast ? blocksLast : tail);
    if (rest > 0) staged.append(blockHeader(Padding, rest - 4, last));
    splice.replace(before ? commentAt + 4 : commentAt, staged.size(), staged,
                   Splice::Phase::Staged);
    const long commitAt = before ? commentAt : blocks[c].offset;
    splice.replace(commitAt, 4, before ? header : blockHeader(Padding, coveredLength, false),
                   Splice::Phase::Commit);
    if (coveredLength > 0)
      splice.replace(commitAt + 4, coveredLength,
                     ByteVector(static_cast<unsigned int>(coveredLength), 0), Splice::Phase::Tidy);
    if (rest > 4)
      splice.replace(restAt + 4, rest - 4, ByteVector(static_cast<unsigned int>(rest - 4), 0),
                     Splice::Phase::Tidy);
    return true;
  }
  // Neither padding block alone holds them, but all of them do: the new blocks and one PADDING
  // block in their place, which keeps the audio where it is (written anew when it is not one
  // small write).
  const long start = blocks[i].offset, rest = end - start - size;
  if (i == c && j == c) return false;
  if (rest < 4 || rest - 4 > static_cast<long>(maxBlockLength)) return false;
  Splice::Data region(blockHeader(VorbisComment, static_cast<long>(body.size()), false));
  region.append(tail);
  region.append(blockHeader(Padding, rest - 4, last));
  region.append(ByteVector(static_cast<unsigned int>(rest - 4), 0));
  splice.replace(start, end - start, region);
  return true;
}

// The metadata blocks from the first one that changes to the audio, with the new comment; the
// first PADDING block takes up the change where it can, so that the audio stays put. Blocks
// kept are stretches of the file: a picture among them is copied file to file, or left alone.
bool File::planMetadata(const ByteVector &body, const WriteOptions &options, Splice &splice) {
  struct NewBlock {
    int old; // index into d->blocks, or -1 for a block made here
    unsigned char type;
    ByteVector data; // for blocks made here or changed
    Splice::Data pieces;   // instead of data: a picture, its image uncopied
  };
  std::vector<NewBlock> blocks;
  int commentIndex = -1, paddingIndex = -1;
  long removed = 0; // bytes of the PICTURE blocks replaced
  for (size_t i = 0; i < d->blocks.size(); ++i) {
    const int type = d->blocks[i].first & 0x7F;
    if (d->picturesChanged && d->blocks[i].picture) {
      removed += 4 + static_cast<long>(d->blocks[i].length);
      continue;
    }
    NewBlock b{static_cast<int>(i), static_cast<unsigned char>(type), ByteVector(), {}};
    if (type == VorbisComment && d->blocks[i].offset == d->commentOffset) {
      b.data = body;
      commentIndex = static_cast<int>(blocks.size());
    }
    if (type == Padding && paddingIndex < 0) paddingIndex = static_cast<int>(blocks.size());
    blocks.push_back(b);
  }
  if (commentIndex < 0) {
    // A new comment goes after STREAMINFO.
    blocks.insert(blocks.begin() + 1, NewBlock{-1, VorbisComment, body, {}});
    commentIndex = 1;
    if (paddingIndex >= 0) ++paddingIndex;
  }
  long added = 0; // bytes of the new PICTURE blocks
  if (d->picturesChanged) {
    // The pictures follow the comment, ahead of any padding there.
    int at = commentIndex + 1;
    for (const Picture &picture : d->pictures) {
      NewBlock b{-1, PictureType, ByteVector(), {}};
      added += 4 + static_cast<long>(PictureBlock::render(picture, b.pieces));
      blocks.insert(blocks.begin() + at, b);
      if (paddingIndex >= at) ++paddingIndex;
      ++at;
    }
  }
  const long oldComment = d->hasXiphComment ? 4 + static_cast<long>(d->commentLength) : 0;
  const long growth = 4 + static_cast<long>(body.size()) - oldComment + added - removed;
  const long oldPadding =
      paddingIndex >= 0
          ? static_cast<long>(d->blocks[static_cast<size_t>(blocks[static_cast<size_t>(paddingIndex)].old)].length)
          : -1L;
  long padding = -1; // new padding data length; -1: no PADDING block
  if (oldPadding >= 0 && options.padding < 0 && oldPadding - growth >= 0) {
    padding = oldPadding - growth;
  } else {
    padding = options.padding >= 0 ? options.padding : Padding::forGrowth(d->streamLength);
    padding = std::min<long>(padding, maxBlockLength);
  }
  if (paddingIndex >= 0) {
    blocks[static_cast<size_t>(paddingIndex)].data = ByteVector(static_cast<unsigned int>(padding), 0);
    blocks[static_cast<size_t>(paddingIndex)].old = -1;
  } else if (padding > 0) {
    blocks.insert(blocks.begin() + commentIndex + 1,
                  NewBlock{-1, Padding, ByteVector(static_cast<unsigned int>(padding), 0), {}});
    paddingIndex = commentIndex + 1;
  }
  blocks[static_cast<size_t>(commentIndex)].old = -1;

  // From the first block that changes, its last-block flag included, to the audio.
  size_t first = 0;
  for (; first < blocks.size(); ++first) {
    const int old = blocks[first].old;
    // A block made, changed or moved up (one before it removed) starts the change.
    if (old != static_cast<int>(first)) break;
    const bool wasLast = (d->blocks[static_cast<size_t>(old)].first & lastBlockFlag) != 0;
    if (wasLast != (first + 1 == blocks.size())) break;
  }
  if (first >= blocks.size()) return false;
  long from;
  if (blocks[first].old >= 0) {
    from = d->blocks[static_cast<size_t>(blocks[first].old)].offset;
  } else {
    const FilePrivate::Block &before = d->blocks[static_cast<size_t>(blocks[first - 1].old)];
    from = before.offset + 4 + static_cast<long>(before.length);
  }

  Splice::Data parts;
  for (size_t i = first; i < blocks.size(); ++i) {
    const bool last = i + 1 == blocks.size();
    if (!blocks[i].pieces.isEmpty()) {
      ByteVector header =
          ByteVector::fromUInt(static_cast<unsigned int>(blocks[i].pieces.size()), true);
      header[0] = static_cast<char>(blocks[i].type | (last ? lastBlockFlag : 0));
      parts.append(header);
      parts.append(blocks[i].pieces);
      continue;
    }
    if (blocks[i].old >= 0) {
      const FilePrivate::Block &b = d->blocks[static_cast<size_t>(blocks[i].old)];
      ByteVector header = ByteVector::fromUInt(b.length, true);
      header[0] = static_cast<char>(blocks[i].type | (last ? lastBlockFlag : 0));
      parts.append(header);
      parts.appendFile(b.offset + 4, static_cast<long>(b.length));
      continue;
    }
    const ByteVector &data = blocks[i].data;
    ByteVector header = ByteVector::fromUInt(data.size(), true);
    header[0] = static_cast<char>(blocks[i].type | (last ? lastBlockFlag : 0));
    parts.append(header);
    parts.append(data);
  }
  splice.replace(from, d->streamStart - from, parts);
  return true;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  if (!isOpen()) return;

  d->id3v2Location = findID3v2();
  if (d->id3v2Location >= 0) {
    d->id3v2Tag = new ID3v2::Tag(this, d->id3v2Location, d->frameFactory);
    d->id3v2SizeInFile = d->id3v2Tag->header()->totalSize();
    // "ID3" with a version no ID3v2 tag has (as in "ID3fLaC...") is stray bytes before the
    // marker, not a tag the marker lies inside.
    const int version = d->id3v2Tag->header()->majorVersion();
    if (d->id3v2Tag->header()->tagSize() != 0 && version >= 2 && version <= 4) {
      d->hasID3v2 = true;
    } else {
      delete d->id3v2Tag;
      d->id3v2Tag = nullptr;
    }
  }

  d->id3v1Location = findID3v1();
  if (d->id3v1Location >= 0) {
    d->id3v1Tag = new ID3v1::Tag(this, d->id3v1Location);
    d->hasID3v1 = true;
  }

  scan();
  if (!isValid()) return;

  if (d->hasXiphComment) d->comment = new Ogg::XiphComment(xiphCommentData());

  if (d->hasXiphComment || d->hasID3v2 || d->hasID3v1) {
    d->combinedTag = new FLAC::Tag(d->comment, d->id3v2Tag, d->id3v1Tag);
  } else {
    d->emptyComment = new Ogg::XiphComment();
    d->combinedTag = new FLAC::Tag(d->emptyComment);
  }

  if (readProperties)
    d->properties = new Properties(streamInfoData(), streamLength(), propertiesStyle);
}

void File::scan() {
  if (d->scanned || !isValid()) return;

  const long fileLength = length();

  const long searchFrom =
      d->hasID3v2 ? d->id3v2Location + static_cast<long>(d->id3v2SizeInFile) : 0;
  // The marker mostly opens the stream right there: no search for it.
  seek(searchFrom);
  const ByteVector start = readBlock(4);
  const long marker = start.size() == 4 && std::memcmp(start.data(), "fLaC", 4) == 0
                          ? searchFrom
                          : find(streamMarker(), searchFrom);
  if (marker < 0) {
    ZEMBRA_DEBUG("FLAC::File::scan() -- FLAC stream not found");
    setValid(false);
    return;
  }

  d->flacStart = marker + 4;
  seek(d->flacStart);
  BlockHeader header = parseHeader(readBlock(4));
  if (!header.valid || header.type() != StreamInfo) {
    ZEMBRA_DEBUG("FLAC::File::scan() -- invalid FLAC stream");
    setValid(false);
    return;
  }

  d->streamInfoData = readBlock(header.length);
  if (!d->picturesChanged) {
    d->pictures.clear();
    d->picturesRead = false;
  }
  // A stream has a handful of metadata blocks: one allocation for them.
  d->blocks.reserve(8);
  d->blocks.push_back({d->flacStart, header.length, header.first});
  long nextBlockOffset = d->flacStart + 4 + static_cast<long>(header.length);
  if (nextBlockOffset > fileLength) {
    ZEMBRA_DEBUG("FLAC::File::scan() -- FLAC stream corrupted");
    setValid(false);
    return;
  }

  // Each block moves the offset on by at least its 4 header bytes, so the walk ends.
  while (!header.isLast()) {
    seek(nextBlockOffset);
    header = parseHeader(readBlock(4));
    if (!header.valid) {
      ZEMBRA_DEBUG("FLAC::File::scan() -- FLAC stream corrupted");
      setValid(false);
      return;
    }
    d->blocks.push_back({nextBlockOffset, header.length, header.first});
    // Readers and taggers take the first comment block; any later one is kept as it is.
    if (header.type() == VorbisComment && !d->hasXiphComment) {
      d->xiphCommentData = readBlock(header.length);
      d->hasXiphComment = true;
      d->commentOffset = nextBlockOffset;
      d->commentLength = header.length;
    }
    nextBlockOffset += 4 + static_cast<long>(header.length);
    if (nextBlockOffset >= fileLength) {
      ZEMBRA_DEBUG("FLAC::File::scan() -- FLAC stream corrupted");
      setValid(false);
      return;
    }
  }

  // A "TAG" that the metadata runs into is no ID3v1 tag (the bytes belong to a block): a save
  // would write the ID3v1 block over the metadata.
  if (d->hasID3v1 && nextBlockOffset > d->id3v1Location) {
    delete d->id3v1Tag;
    d->id3v1Tag = nullptr;
    d->hasID3v1 = false;
    d->id3v1Location = -1;
  }
  // Metadata that ends where the file does (a lone STREAMINFO, say) leaves no audio: the
  // stream is damaged, and a save would write a file that reads as corrupted.
  if (nextBlockOffset >= fileLength) {
    ZEMBRA_DEBUG("FLAC::File::scan() -- FLAC stream corrupted");
    setValid(false);
    return;
  }

  d->streamStart = nextBlockOffset;
  d->streamLength = fileLength - d->streamStart - (d->hasID3v1 ? 128 : 0);
  d->scanned = true;
}

long File::findID3v2() {
  if (!isValid()) return -1;
  seek(0);
  const ByteVector head = readBlock(10);
  // "ID3" whose ten header bytes hold the "fLaC" marker is stray bytes before the stream: read
  // as a header, its size would change with the marker's next block (as a save rewrites it).
  if (head.size() >= 3 && std::memcmp(head.data(), "ID3", 3) == 0 && !holdsMarker(head)) return 0;
  return -1;
}

long File::findID3v1() {
  return isValid() ? ID3v1::Tag::find(this) : -1;
}

String File::formatName() const {
  return "FLAC";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->hasID3v2) kinds.append(ID3v2::Header::kindAt(this, d->id3v2Location));
  if (d->hasXiphComment) kinds.append("Xiph");
  if (d->hasID3v1) kinds.append("ID3v1");
  return kinds;
}

} // namespace FLAC
} // namespace Zembra
