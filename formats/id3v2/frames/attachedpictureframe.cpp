// "APIC" (and the version 2.2 "PIC"): an image with its MIME type, type and description.
#include "attachedpictureframe.h"

#include "zdebug.h"
#include "zdeferredbytes.h"

#include <memory>

namespace Zembra {
namespace ID3v2 {

namespace {

// The end of the description: the first terminator on a whole character from `start`.
int findTerminator(const ByteVector &data, unsigned int start, String::Type encoding) {
  const bool wide = !(encoding == String::Latin1 || encoding == String::UTF8);
  const unsigned int step = wide ? 2 : 1;
  for (unsigned int i = start; i + step <= data.size(); i += step) {
    if (data[i] == 0 && (!wide || data[i + 1] == 0)) return static_cast<int>(i);
  }
  return -1;
}

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type encodingOf(const ByteVector &data) {
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

} // namespace

class AttachedPictureFrame::AttachedPictureFramePrivate {
public:
  String::Type textEncoding = String::Latin1;
  String mimeType;
  int pictureType = 0;
  String description;
  ByteVector picture;
  // Where the picture begins in the fields last parsed; -1 when they end before it.
  int pictureAt = -1;
  // A picture left in the file, read when first asked for (then `picture` is unused).
  std::shared_ptr<DeferredBytes> deferred;
};

AttachedPictureFrame::AttachedPictureFrame()
    : Frame(ByteVector("APIC")), d(new AttachedPictureFramePrivate) {}

AttachedPictureFrame::AttachedPictureFrame(const ByteVector &data)
    : Frame(data), d(new AttachedPictureFramePrivate) {
  setData(data);
}

AttachedPictureFrame::AttachedPictureFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new AttachedPictureFramePrivate) {
  if (h && h->version() < 3)
    parsePicFields(fieldBytes(data));
  else
    parseFields(fieldBytes(data));
}

AttachedPictureFrame::~AttachedPictureFrame() {
  delete d;
}

String AttachedPictureFrame::toString() const {
  String s = "[" + d->mimeType + "]";
  return d->description.isEmpty() ? s : d->description + " " + s;
}

String::Type AttachedPictureFrame::textEncoding() const {
  return d->textEncoding;
}
void AttachedPictureFrame::setTextEncoding(String::Type t) {
  d->textEncoding = t;
}
String AttachedPictureFrame::mimeType() const {
  return d->mimeType;
}
void AttachedPictureFrame::setMimeType(const String &m) {
  d->mimeType = m;
}
int AttachedPictureFrame::pictureType() const {
  return d->pictureType;
}
void AttachedPictureFrame::setPictureType(int t) {
  d->pictureType = t;
}
String AttachedPictureFrame::description() const {
  return d->description;
}
void AttachedPictureFrame::setDescription(const String &desc) {
  d->description = desc;
}
ByteVector AttachedPictureFrame::picture() const {
  return d->deferred ? d->deferred->data() : d->picture;
}
void AttachedPictureFrame::setPicture(const ByteVector &p) {
  d->deferred.reset();
  d->picture = p;
}

bool AttachedPictureFrame::deferPicture(File *file, long fields, unsigned int fieldsSize) {
  if (d->pictureAt < 0 || static_cast<unsigned int>(d->pictureAt) > fieldsSize) return false;
  d->deferred = DeferredBytes::make(file, fields + d->pictureAt,
                                    fieldsSize - static_cast<unsigned int>(d->pictureAt));
  d->picture = ByteVector();
  return true;
}

void AttachedPictureFrame::parseFields(const ByteVector &data) {
  d->deferred.reset();
  d->pictureAt = -1;
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A picture frame must contain at least 5 bytes.");
    return;
  }
  d->textEncoding = encodingOf(data);
  const int mimeEnd = data.find(ByteVector(char(0)), 1);
  if (mimeEnd < 0) return;
  d->mimeType = String(data.mid(1, mimeEnd - 1), String::Latin1);
  const unsigned int typeAt = static_cast<unsigned int>(mimeEnd) + 1;
  if (typeAt >= data.size()) return;
  d->pictureType = static_cast<unsigned char>(data[typeAt]);
  const int descEnd = findTerminator(data, typeAt + 1, d->textEncoding);
  if (descEnd < 0) return;
  d->description = String(data.mid(typeAt + 1, descEnd - (typeAt + 1)), d->textEncoding);
  d->pictureAt = descEnd + static_cast<int>(textTerminator(d->textEncoding).size());
  d->picture = data.mid(static_cast<unsigned int>(d->pictureAt));
}

// Version 2.2 keeps a three-letter image format where "APIC" has a MIME type.
void AttachedPictureFrame::parsePicFields(const ByteVector &data) {
  d->deferred.reset();
  d->pictureAt = -1;
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A picture frame must contain at least 5 bytes.");
    return;
  }
  d->textEncoding = encodingOf(data);
  String format = String(data.mid(1, 3), String::Latin1).upper();
  if (format == "JPG")
    d->mimeType = "image/jpeg";
  else if (format == "PNG")
    d->mimeType = "image/png";
  else if (format == "-->")
    d->mimeType = format; // the picture is a link
  else if (!format.isEmpty()) {
    ByteVector lower = data.mid(1, 3);
    for (char &c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    d->mimeType = "image/" + String(lower, String::Latin1);
  }
  d->pictureType = static_cast<unsigned char>(data[4]);
  const int descEnd = findTerminator(data, 5, d->textEncoding);
  if (descEnd < 0) return;
  d->description = String(data.mid(5, descEnd - 5), d->textEncoding);
  d->pictureAt = descEnd + static_cast<int>(textTerminator(d->textEncoding).size());
  d->picture = data.mid(static_cast<unsigned int>(d->pictureAt));
}

ByteVector AttachedPictureFrame::renderFields() const {
  ByteVector v(1, static_cast<char>(d->textEncoding));
  v.append(d->mimeType.data(String::Latin1));
  v.append(char(0));
  v.append(static_cast<char>(d->pictureType));
  v.append(d->description.data(d->textEncoding));
  v.append(textTerminator(d->textEncoding));
  v.append(picture());
  return v;
}

} // namespace ID3v2
} // namespace Zembra
