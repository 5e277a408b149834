// MP4::File: reading the box tree, and saving the item list in place.
#include "mp4file.h"

#include "mp4atom.h"
#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zpadding.h"
#include "zpictureblock.h"
#include "zsplice.h"
#include "zstring.h"

#include <algorithm>
#include <cstring>

namespace Zembra {
namespace MP4 {

namespace {

// Reads the item list of an MP4 file into a tag and writes it back without rewriting the media
// data itself. Opening walks the box tree once and hands the ilst payload to the tag; saving walks
// it again, because offsets from an earlier walk may be stale. The save then works in old file
// positions: it renders the new list, picks the stretch to replace, and collects every size and
// offset correction in one splice. That splice is applied only when all checks have passed, so a
// failure found while planning returns before any of these edits are applied.
const unsigned long long maxBoxSize = 0xFFFFFFFFull;

// The size must count these 8 bytes and fit 32 bits, because renderBE keeps only the low four
// bytes of a larger value.
ByteVector boxHeader(unsigned long long size, const char *type) {
  ByteVector v = renderBE(size, 4);
  v.append(ByteVector(type, 4));
  return v;
}

// The handler that marks the item list as iTunes metadata, as iTunes and ffmpeg write it.
ByteVector renderHdlr() {
  // The 33 bytes are the 8-byte header, 8 zeros for version, flags and a predefined field, the 8
  // bytes "mdirappl", then 8 reserved zeros and a one-byte empty name. A change to any part must
  // change this number and the 33 in save().
  ByteVector v = boxHeader(33, "hdlr");
  v.append(ByteVector(8, 0));
  v.append(ByteVector("mdirappl", 8));
  v.append(ByteVector(9, 0));
  return v;
}

// The size is that of the whole box: 20 gives an 8-byte header and 12 zeros. Zero or less gives no
// box at all. Sizes from 1 to 7 must not come in, since size - 8 would wrap when made unsigned;
// save() raises them to 8 or more first.
ByteVector renderFree(long size) {
  if (size <= 0) return ByteVector();
  ByteVector v = boxHeader(static_cast<unsigned long long>(size), "free");
  v.append(ByteVector(static_cast<unsigned int>(size - 8), 0));
  return v;
}

// Moves the `width`-byte offset at `at` by `delta` when it lies at or after `threshold`;
// false when the moved value does not fit.
bool shift(ByteVector &b, unsigned int at, unsigned int width, long threshold, long delta) {
  // With a threshold of 5000 and a delta of 200, an offset of 4999 stays and one of 5000 becomes
  // 5200. Callers check that the entry lies within the buffer, because readBE gives 0 for missing
  // bytes and that would pass as an offset needing no move.
  const unsigned long long offset = readBE(b, at, width);
  if (offset < static_cast<unsigned long long>(threshold)) return true;
  const long long moved = static_cast<long long>(offset) + delta;
  if (moved < 0 || (width == 4 && static_cast<unsigned long long>(moved) > maxBoxSize))
    return false;
  const ByteVector v = renderBE(static_cast<unsigned long long>(moved), width);
  for (unsigned int k = 0; k < width; ++k)
    b[static_cast<int>(at + k)] = v[static_cast<int>(k)];
  return true;
}

struct ImageType {
  int code;
  const char *mime;
};
// Used in both directions: pictures() turns a data type into a MIME type, setPictures() a MIME
// type into a data type.
const ImageType imageTypes[] = {{Tag::TypeJPEG, "image/jpeg"},
                                {Tag::TypePNG, "image/png"},
                                {Tag::TypeBMP, "image/bmp"},
                                {Tag::TypeGIF, "image/gif"}};

bool isPadding(const Atom &a) {
  return isType(a.type, "free") || isType(a.type, "skip");
}

} // namespace

// Owns the tag and the properties. hasIlst is kept apart from the tag because a valid file without
// an item list still gets an empty tag object.
class File::FilePrivate {
public:
  ~FilePrivate() {
    delete tag;
    delete properties;
  }
  MP4::Tag *tag = nullptr;
  Properties *properties = nullptr;
  bool hasIlst = false;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle propertiesStyle)
    : Zembra::File(file), d(new FilePrivate) {
  read(readProperties, propertiesStyle);
}

File::~File() {
  delete d;
}

MP4::Tag *File::tag() const {
  return isValid() ? d->tag : nullptr;
}

// Null when the properties were not asked for or the box tree could not be used.
Properties *File::audioProperties() const {
  return d->properties;
}

PictureList File::pictures() const {
  PictureList l;
  if (!isValid()) return l;
  // The values come as pairs of data type code and bytes, and the bytes may still be waiting in
  // the file.
  std::vector<Tag::DataValue> covers;
  d->tag->dataValues("covr", covers);
  for (const Tag::DataValue &v : covers) {
    String mime;
    for (const ImageType &t : imageTypes) {
      if (t.code == v.first) mime = t.mime;
    }
    // Only the first 16 bytes are asked for here, enough to recognise an image by its signature
    // without taking the whole value.
    if (mime.isEmpty()) mime = Picture::mimeTypeOf(v.second.head(16));
    // Taggers take an image of no known type for a JPEG.
    if (mime.isEmpty()) mime = "image/jpeg";
    // The picture is built empty and the deferred value attached afterwards, so that listing
    // covers need not load them.
    Picture picture(ByteVector(), mime, Picture::FrontCover);
    PictureData::set(picture, v.second);
    l.append(picture);
  }
  return l;
}

bool File::setPictures(const PictureList &pictures) {
  if (!isValid()) return false;
  // The images uncopied: one still in the file is written from there.
  std::vector<Tag::DataValue> covers;
  for (const Picture &p : pictures) {
    const DeferredBytes &data = PictureData::of(p);
    String mime = p.mimeType();
    if (mime.isEmpty()) mime = Picture::mimeTypeOf(data.head(16));
    // Stays implicit when the MIME type is neither given nor recognised, or is not in the table;
    // pictures() then goes by the image's first bytes when it reads the value back.
    int type = Tag::TypeImplicit;
    for (const ImageType &t : imageTypes) {
      if (mime == t.mime) type = t.code;
    }
    covers.emplace_back(type, data);
  }
  // Replaces the whole covr item in the tag; the file itself changes only at the next save().
  d->tag->setDataValues("covr", covers);
  return true;
}

String File::formatName() const {
  return "MP4";
}

StringList File::tagKinds() {
  StringList kinds;
  if (d->hasIlst) kinds.append("MP4");
  return kinds;
}

bool File::hasMP4Tag() const {
  return d->hasIlst;
}

void File::read(bool readProperties, AudioProperties::ReadStyle propertiesStyle) {
  if (!isOpen()) return;
  const Atoms atoms(this);
  if (!atoms.isValid() || !atoms.find("moov")) {
    ZEMBRA_DEBUG("MP4::File::read() -- The file has no readable moov box.");
    setValid(false);
    return;
  }
  // The path starts inside moov, so an item list elsewhere in the file is not picked up.
  const Atom *ilst = atoms.path("udta/meta/ilst");
  if (ilst) {
    d->tag = new MP4::Tag();
    const long length = std::min(ilst->payloadLength(), static_cast<long>(0xFFFFFFFFL));
    d->tag->read(this, ilst->payloadOffset(), static_cast<unsigned int>(length));
    d->hasIlst = true;
  } else {
    d->tag = new MP4::Tag();
  }
  if (readProperties) d->properties = new Properties(this, atoms, propertiesStyle);
}

ByteVector File::readWhole(const Atom *box) {
  seek(box->offset);
  const ByteVector b = readBlock(static_cast<unsigned long>(box->length));
  // A short read gives an empty vector, which then fails the callers' minimum size checks instead
  // of being parsed as a truncated box.
  return b.size() == static_cast<unsigned int>(box->length) ? b : ByteVector();
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  beginSave();
  if (readOnly()) {
    ZEMBRA_DEBUG("MP4::File::save() -- File is read only.");
    return failSave(SaveError::ReadOnly);
  }
  if (!isValid()) {
    ZEMBRA_DEBUG("MP4::File::save() -- Cannot save a file that is not a valid MP4 file.");
    return failSave(SaveError::InvalidFile);
  }
  // The layout as it is now; the splice checks that it does not change before it is applied.
  const Atoms atoms(this);
  const Atom *moov = atoms.find("moov");
  if (!atoms.isValid() || !moov) {
    ZEMBRA_DEBUG("MP4::File::save() -- The box tree can no longer be read.");
    return failSave(SaveError::InvalidFile);
  }
  const Atom *udta = moov->find("udta");
  const Atom *meta = udta ? udta->find("meta") : nullptr;
  const Atom *ilst = meta ? meta->find("ilst") : nullptr;

  // In pieces, each item as read uncopied, a large value that waits in the file copied from
  // there.
  std::vector<DeferredBytes> items;
  d->tag->renderPieces(items);
  unsigned long long itemsSize = 0;
  for (const DeferredBytes &item : items)
    itemsSize += item.size();
  // Checked before the ilst header is rendered with a 32-bit size. The margin of 1 MiB leaves
  // space below the limit for the headers and the hdlr box that may be wrapped around the list.
  if (itemsSize > maxBoxSize - 1024 * 1024) {
    ZEMBRA_DEBUG("MP4::File::save() -- The item list is too large.");
    return failSave(SaveError::TooLarge);
  }
  // The header and the items in hand are joined in buffers sized first, one for each run of
  // them between large values (a picture), which follow uncopied, and values that wait in the
  // file.
  const unsigned int large = 64 * 1024;
  Splice::Data ilstBox;
  const ByteVector header = boxHeader(8 + itemsSize, "ilst");
  // Each pass joins a run of small items and then appends the large or waiting item that ended it.
  // Items of 100, 200, 70000 and 50 bytes give a run of 8 + 300 = 308 bytes, the 70000 uncopied,
  // then a run of 50. The bound is <= so that an empty list still gets its header.
  for (size_t i = 0; i <= items.size();) {
    size_t end = i;
    unsigned long long runSize = i == 0 ? header.size() : 0;
    for (; end < items.size() && items[end].size() < large && items[end].where().empty(); ++end)
      runSize += items[end].size();
    ByteVector run(static_cast<unsigned int>(runSize), 0);
    char *out = run.data();
    if (i == 0) {
      std::memcpy(out, header.data(), header.size());
      out += header.size();
    }
    for (size_t k = i; k < end; ++k) {
      const ByteVector &bytes = items[k].data();
      if (bytes.isEmpty()) continue;
      std::memcpy(out, bytes.data(), bytes.size());
      out += bytes.size();
    }
    ilstBox.append(run);
    if (end < items.size()) PictureData::append(items[end], ilstBox);
    i = end + 1;
  }

  long audioSize = 0;
  for (const Atom &a : atoms.top()) {
    if (isType(a.type, "mdat")) audioSize += a.length;
  }

  // The stretch replaced: the old item list and the padding right after it.
  long editOffset = 0, room = 0;
  if (ilst) {
    editOffset = ilst->offset;
    room = ilst->length;
    bool after = false;
    // Only free and skip boxes that follow the list without a gap are counted. The first other
    // sibling ends the stretch, since replacing beyond it would overwrite that box.
    for (const Atom &a : meta->children) {
      if (&a == ilst) {
        after = true;
      } else if (after) {
        if (!isPadding(a)) break;
        room += a.length;
      }
    }
  } else {
    // After the last child: stray bytes at the end of the parent (a QuickTime terminator,
    // say) stay behind the new box rather than in front of it.
    const Atom *parent = meta ? meta : udta ? udta : moov;
    // An empty parent takes the new box at childrenOffset, which for a full meta box lies after
    // the version and flags. The room stays 0 here, so the splice is a pure insertion.
    editOffset = parent->children.empty() ? parent->childrenOffset : parent->children.back().end();
  }
  const long content = ilstBox.size();
  long padding = Padding::choose(content, room, audioSize, options.padding);
  // A free box takes 8 bytes at least.
  if (padding > 0 && padding < 8)
    padding = options.padding >= 0 ? 8 : std::max(8L, Padding::forGrowth(audioSize));

  Splice::Data bytes = ilstBox;
  bytes.append(renderFree(padding));
  // Missing parents are wrapped from the inside out, meta before udta, as each header needs the
  // final size of its content. The 12 is the 8-byte header plus the version and flags of meta, and
  // 33 is the hdlr box.
  if (!meta) {
    Splice::Data m(boxHeader(12 + 33 + static_cast<unsigned long long>(bytes.size()), "meta"));
    m.append(ByteVector(4, 0));
    m.append(renderHdlr());
    m.append(bytes);
    bytes = m;
  }
  if (!udta) {
    Splice::Data u(boxHeader(8 + static_cast<unsigned long long>(bytes.size()), "udta"));
    u.append(bytes);
    bytes = u;
  }
  // Counts new wrappers as well as the list. An old list of 400 bytes with 600 of padding gives a
  // room of 1000; a new list of 450 with 550 of padding gives a delta of 0, and then no parent
  // size or media offset has to change.
  const long delta = bytes.size() - room;

  Splice splice;
  splice.replace(editOffset, room, bytes);
  // Every box around the change gets its new size.
  for (const Atom *a : {moov, udta, meta}) {
    // The boxes are nested, so each one that already exists grows by the same delta. A udta or
    // meta created by this save is null here and already carries its right size.
    if (!a || delta == 0) continue;
    const unsigned long long size = static_cast<unsigned long long>(a->length + delta);
    // With a 16-byte header the real size is in the 8 bytes after the type, and the first size
    // field must keep its marker value of 1.
    if (a->header == 16) {
      splice.replace(a->offset + 8, 8, renderBE(size, 8));
    } else if (size > maxBoxSize) {
      ZEMBRA_DEBUG("MP4::File::save() -- The moov box would outgrow its 32-bit size.");
      return failSave(SaveError::TooLarge);
    } else {
      splice.replace(a->offset, 4, renderBE(size, 4));
    }
  }

  // Data after moov moves by delta: every absolute offset into it must move too.
  const long threshold = editOffset + room;
  if (delta != 0 && moov->end() < length()) {
    // Looked for before the offset tables are handled, at the top level and inside the containers,
    // so that such a file is refused rather than saved with stale offsets.
    for (const char *type : {"iloc", "saio"}) {
      for (const Atom &top : atoms.top()) {
        std::vector<const Atom *> found;
        if (isType(top.type, type)) found.push_back(&top);
        top.findAll(type, found);
        if (!found.empty()) {
          ZEMBRA_DEBUG("MP4::File::save() -- The file holds offsets that cannot be fixed; "
                       "the audio is not moved.");
          return failSave(SaveError::InvalidFile);
        }
      }
    }
    for (const char *type : {"stco", "co64"}) {
      // The second letter tells "co64", with 8-byte entries, from "stco", with 4-byte ones.
      const bool wide = type[1] == 'o';
      const unsigned int width = wide ? 8 : 4;
      std::vector<const Atom *> boxes;
      moov->findAll(type, boxes);
      for (const Atom *box : boxes) {
        ByteVector b = readWhole(box);
        // The entries follow the version and flags (4 bytes) and the entry count (4 bytes).
        const unsigned int start = box->header + 8;
        if (b.size() < start) {
          ZEMBRA_DEBUG("MP4::File::save() -- A chunk offset box is damaged.");
          return failSave(SaveError::InvalidFile);
        }
        const unsigned long long count = readU32(b, box->header + 4);
        // Dividing the bytes present avoids overflow from a huge claimed count: a 28-byte stco box
        // with an 8-byte header has 12 bytes of entries, so at most 3. This check keeps shift()
        // within the buffer.
        if (count > (b.size() - start) / width) {
          ZEMBRA_DEBUG("MP4::File::save() -- A chunk offset box holds fewer entries than it "
                       "claims.");
          return failSave(SaveError::InvalidFile);
        }
        bool changed = false;
        for (unsigned int i = 0; i < count; ++i) {
          if (!shift(b, start + i * width, width, threshold, delta)) {
            ZEMBRA_DEBUG("MP4::File::save() -- A chunk offset would overflow.");
            return failSave(SaveError::TooLarge);
          }
          changed = true;
        }
        // The table keeps its length, so this edit does not add to delta.
        if (changed) splice.replace(box->offset, box->length, b);
      }
    }
    // Fragments: the base data offset of each track fragment.
    for (const Atom &top : atoms.top()) {
      if (!isType(top.type, "moof")) continue;
      std::vector<const Atom *> tfhds;
      top.findAll("tfhd", tfhds);
      for (const Atom *box : tfhds) {
        seek(box->offset);
        // 32 bytes cover the longest header (16) plus version, flags, track ID and base data
        // offset (16).
        const ByteVector b = readBlock(static_cast<unsigned long>(std::min(box->length, 32L)));
        const unsigned int h = box->header;
        if (b.size() < h + 4) return failSave(SaveError::InvalidFile);
        const unsigned int flags = static_cast<unsigned int>(readBE(b, h + 1, 3));
        // Bit 0 of the flags says that a base data offset is present. Without it the bytes at h +
        // 8 belong to other fields and must not be changed.
        if (!(flags & 1)) continue;
        if (b.size() < h + 16) return failSave(SaveError::InvalidFile);
        const unsigned long long base = readU64(b, h + 8);
        if (base < static_cast<unsigned long long>(threshold)) continue;
        const long long moved = static_cast<long long>(base) + delta;
        if (moved < 0) return failSave(SaveError::InvalidFile);
        splice.replace(box->offset + h + 8, 8, renderBE(static_cast<unsigned long long>(moved), 8));
      }
    }
    // The random access index: each entry's absolute moof offset.
    for (const Atom &top : atoms.top()) {
      if (!isType(top.type, "mfra")) continue;
      std::vector<const Atom *> tfras;
      top.findAll("tfra", tfras);
      for (const Atom *box : tfras) {
        ByteVector b = readWhole(box);
        const unsigned int h = box->header;
        if (b.size() < h + 16) return failSave(SaveError::InvalidFile);
        const bool v1 = b[static_cast<int>(h)] == 1;
        const unsigned int sizes = readU32(b, h + 8);
        // Three 2-bit fields each hold a byte length less one, for the traf, trun and sample
        // numbers. A value of 0x1B has the fields 1, 2 and 3, which makes 2 + 3 + 4 = 9 bytes.
        const unsigned int numbers =
            ((sizes >> 4 & 3) + 1) + ((sizes >> 2 & 3) + 1) + ((sizes & 3) + 1);
        const unsigned int width = v1 ? 8 : 4;
        // A time and a moof offset of equal width, then the three numbers. It is at least 11, so
        // the division below is never by zero.
        const unsigned int entry = 2 * width + numbers;
        const unsigned long long count = readU32(b, h + 12);
        if (count > (b.size() - h - 16) / entry) {
          ZEMBRA_DEBUG("MP4::File::save() -- A tfra box holds fewer entries than it claims.");
          return failSave(SaveError::InvalidFile);
        }
        bool changed = false;
        for (unsigned int i = 0; i < count; ++i) {
          // Skips the time at the start of the entry to reach its moof offset.
          const unsigned int at = h + 16 + i * entry + width;
          if (!shift(b, at, width, threshold, delta)) return failSave(SaveError::TooLarge);
          changed = true;
        }
        if (changed) splice.replace(box->offset, box->length, b);
      }
    }
  }

  if (!applySplice(splice)) return false;
  // Done only after the splice has succeeded, when the list lies in the file in its new form.
  d->tag->reread();
  // True even for an empty tag, because a save writes an ilst box with or without items.
  d->hasIlst = true;
  return true;
}

} // namespace MP4
} // namespace Zembra
