// "APIC" (and the version 2.2 "PIC"): an image with its MIME type, type and description.
#include "attachedpictureframe.h"

#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zpictureblock.h"

#include <cstring>
#include <memory>

namespace Zembra {
namespace ID3v2 {

namespace {

// As wide as textTerminator() makes it, without building one.
int terminatorWidth(String::Type encoding) {
  return (encoding == String::UTF16 || encoding == String::UTF16BE) ? 2 : 1;
}

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type encodingOf(const ByteVector &data) {
  // Reads the first byte unchecked, so the data must not be empty; both parsers call this only
  // after their check for 5 bytes.
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

} // namespace

AttachedPictureFrame::AttachedPictureFrame() : Frame(ByteVector("APIC")) {}

AttachedPictureFrame::AttachedPictureFrame(const ByteVector &data) : Frame(data) {
  // Parsing is started here because a virtual call made while Frame's constructor runs would not
  // reach this class's parseFields().
  setData(data);
}

AttachedPictureFrame::AttachedPictureFrame(const ByteVector &data, Header *h) : Frame(h) {
  // The two layouts differ ahead of the description, so the version must be known before the first
  // field is read. Without a header the data is taken as "APIC".
  if (h && h->version() < 3)
    parsePicFields(fieldBytes(data));
  else
    parseFields(fieldBytes(data));
}

AttachedPictureFrame::AttachedPictureFrame(const Picture &picture) : Frame(ByteVector("APIC")) {
  const String description = picture.description();
  // One character above 0xFF is enough to need UTF-8, and the loop stops there: "é" (0xE9) stays
  // Latin-1, "€" (0x20AC) does not.
  bool latin1 = true;
  for (unsigned int i = 0; i < description.size() && latin1; ++i)
    latin1 = description[i] <= 0xFF;
  textEncoding_ = latin1 ? String::Latin1 : String::UTF8;
  mimeType_ = picture.mimeType();
  pictureType_ = picture.type();
  description_ = description;
  picture_ = std::make_unique<DeferredBytes>(PictureData::of(picture));
}

AttachedPictureFrame::~AttachedPictureFrame() = default;

Picture AttachedPictureFrame::toPicture() const {
  Picture p;
  p.setType(pictureType_);
  p.setMimeType(mimeType_);
  p.setDescription(description_);
  if (picture_) PictureData::set(p, *picture_);
  return p;
}

bool AttachedPictureFrame::isDamaged() const {
  return damaged_;
}

String AttachedPictureFrame::toString() const {
  String s = "[" + mimeType_ + "]";
  return description_.isEmpty() ? s : description_ + " " + s;
}

String::Type AttachedPictureFrame::textEncoding() const {
  return textEncoding_;
}
void AttachedPictureFrame::setTextEncoding(String::Type t) {
  textEncoding_ = t;
  // As in the other setters, this ends the write-back of asRead_: the frame now renders from its
  // members, and those the failed parse did not reach hold what they had before it.
  damaged_ = false;
}
String AttachedPictureFrame::mimeType() const {
  return mimeType_;
}
void AttachedPictureFrame::setMimeType(const String &m) {
  mimeType_ = m;
  damaged_ = false;
}
int AttachedPictureFrame::pictureType() const {
  return pictureType_;
}
void AttachedPictureFrame::setPictureType(int t) {
  pictureType_ = t;
  damaged_ = false;
}
String AttachedPictureFrame::description() const {
  return description_;
}
void AttachedPictureFrame::setDescription(const String &desc) {
  description_ = desc;
  damaged_ = false;
}
ByteVector AttachedPictureFrame::picture() const {
  return picture_ ? picture_->data() : ByteVector();
}
void AttachedPictureFrame::setPicture(const ByteVector &p) {
  picture_ = std::make_unique<DeferredBytes>(p);
  damaged_ = false;
}

bool AttachedPictureFrame::deferPicture(File *file, long fields, unsigned int fieldsSize) {
  // The second test keeps the subtraction below from wrapping around. With fields at 1000,
  // pictureAt_ 13 and fieldsSize 50013, the picture is 50000 bytes at 1013; when the two are equal
  // it is empty.
  if (pictureAt_ < 0 || static_cast<unsigned int>(pictureAt_) > fieldsSize) return false;
  picture_ = std::make_unique<DeferredBytes>(file, fields + pictureAt_,
                                             fieldsSize - static_cast<unsigned int>(pictureAt_));
  return true;
}

void AttachedPictureFrame::parseFields(const ByteVector &data) {
  parseApicFields(data);
  damaged_ = false;
  // pictureAt_ is the one sign of failure: the parser sets it to -1 first, and each early return
  // leaves it so.
  if (pictureAt_ < 0) {
    ZEMBRA_DEBUG("ID3v2::AttachedPictureFrame::parseFields() -- A damaged picture frame is kept "
                 "as it is.");
    damaged_ = true;
    asRead_ = data;
  }
}

void AttachedPictureFrame::parseApicFields(const ByteVector &data) {
  // A deferred picture goes with the fields it came from, even if this parse fails; any other
  // stays until a new one replaces it.
  if (picture_ && picture_->isDeferred()) picture_.reset();
  pictureAt_ = -1;
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A picture frame must contain at least 5 bytes.");
    return;
  }
  textEncoding_ = encodingOf(data);
  // The MIME type is Latin-1 whatever the encoding byte says, so a single zero byte ends it. For
  // "image/png" at offsets 1 to 9 the zero is at 10, the type at 11 and the description starts at
  // 12.
  const void *zero = std::memchr(data.data() + 1, 0, data.size() - 1);
  if (!zero) return;
  const int mimeEnd = static_cast<int>(static_cast<const char *>(zero) - data.data());
  mimeType_ = String(data.mid(1, mimeEnd - 1), String::Latin1);
  const unsigned int typeAt = static_cast<unsigned int>(mimeEnd) + 1;
  // The zero byte may be the last one, leaving no type to read; mimeType_ is already replaced by
  // then.
  if (typeAt >= data.size()) return;
  // The cast keeps a type above 127 from turning negative where char is signed.
  pictureType_ = static_cast<unsigned char>(data[typeAt]);
  parseDescriptionAndPicture(data, typeAt + 1);
}

// Version 2.2 keeps a three-letter image format where "APIC" has a MIME type.
void AttachedPictureFrame::parsePicFields(const ByteVector &data) {
  if (picture_ && picture_->isDeferred()) picture_.reset();
  pictureAt_ = -1;
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A picture frame must contain at least 5 bytes.");
    return;
  }
  textEncoding_ = encodingOf(data);
  // Upper case serves the comparisons only, so "jpg" and "JPG" both become "image/jpeg".
  String format = String(data.mid(1, 3), String::Latin1).upper();
  if (format == "JPG")
    mimeType_ = "image/jpeg";
  else if (format == "PNG")
    mimeType_ = "image/png";
  else if (format == "-->")
    mimeType_ = format; // the picture is a link
  else if (!format.isEmpty()) {
    // Starts again from the bytes as read and lowers only A to Z, so "GIF" becomes "image/gif".
    ByteVector lower = data.mid(1, 3);
    for (char &c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    mimeType_ = "image/" + String(lower, String::Latin1);
  }
  // The format takes exactly 3 bytes with no terminator, which fixes the type at offset 4 and the
  // description at 5.
  pictureType_ = static_cast<unsigned char>(data[4]);
  parseDescriptionAndPicture(data, 5);
}

// The terminated description from `at` on, and the picture after it.
void AttachedPictureFrame::parseDescriptionAndPicture(const ByteVector &data, unsigned int at) {
  const int descEnd = findTerminator(data.data(), data.size(), at, textEncoding_);
  // Without a terminator nobody can tell the description from the picture, so description_ and
  // picture_ stay untouched and pictureAt_ stays -1.
  if (descEnd < 0) return;
  // Most pictures have no description: then the shared empty string.
  description_ = static_cast<unsigned int>(descEnd) > at
                     ? String(data.mid(at, static_cast<unsigned int>(descEnd) - at), textEncoding_)
                     : String();
  // A terminator found at 20 puts the picture at 22 for the UTF-16 encodings and at 21 for the
  // others.
  pictureAt_ = descEnd + terminatorWidth(textEncoding_);
  picture_ = std::make_unique<DeferredBytes>(data.mid(static_cast<unsigned int>(pictureAt_)));
}

ByteVector AttachedPictureFrame::renderFields() const {
  ByteVectorList pieces;
  // Built from the same pieces a save can take singly, so both ways give the same bytes.
  renderFieldPieces(pieces);
  return pieces.toByteVector(ByteVector());
}

ByteVector AttachedPictureFrame::renderAhead() const {
  // This is the "APIC" order, also for a frame read from "PIC": its MIME type is written out in
  // full with a zero byte after it.
  ByteVector v(1, static_cast<char>(textEncoding_));
  v.append(mimeType_.data(String::Latin1));
  v.append(char(0));
  // Only the low byte is stored, so a type set to 260 goes out as 4.
  v.append(static_cast<char>(pictureType_));
  v.append(description_.data(textEncoding_));
  v.append(textTerminator(textEncoding_));
  return v;
}

void AttachedPictureFrame::renderFieldPieces(ByteVectorList &pieces) const {
  // The members may be half filled after a failed parse, so the bytes as read go out instead of
  // them.
  if (damaged_) {
    pieces.append(asRead_);
    return;
  }
  pieces.append(renderAhead());
  pieces.append(picture());
}

bool AttachedPictureFrame::renderHead(ByteVector *head,
                                      std::vector<std::pair<long, unsigned int>> *where) const {
  Header *h = header();
  // A damaged frame has to go out as asRead_, and without a picture or a header there is nothing
  // to locate or to size.
  if (damaged_ || !picture_ || !h) return false;
  *where = picture_->where();
  if (where->empty()) return false;
  const ByteVector fields = renderAhead();
  // The size must be set before the header is rendered, and must count the picture although its
  // bytes are not in the head: 13 bytes of fields and a picture of 50000 give 50013.
  h->setFrameSize(fields.size() + picture_->size());
  *head = h->render();
  head->append(fields);
  return true;
}

} // namespace ID3v2
} // namespace Zembra
