// "COMM": encoding, language, terminated description, then the comment text.
#include "commentsframe.h"

#include "zbytevectorlist.h"
#include "zdebug.h"

namespace Zembra {
namespace ID3v2 {

namespace {

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type encodingOf(const ByteVector &data) {
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

} // namespace

class CommentsFrame::CommentsFramePrivate {
public:
  String::Type textEncoding = String::Latin1;
  ByteVector language;
  String description;
  String text;
};

CommentsFrame::CommentsFrame(String::Type encoding)
    : Frame(ByteVector("COMM")), d(new CommentsFramePrivate) {
  d->textEncoding = encoding;
}

CommentsFrame::CommentsFrame(const ByteVector &data) : Frame(data), d(new CommentsFramePrivate) {
  setData(data);
}

CommentsFrame::CommentsFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new CommentsFramePrivate) {
  parseFields(fieldBytes(data));
}

CommentsFrame::~CommentsFrame() {
  delete d;
}

void CommentsFrame::setText(const String &s) {
  d->text = s;
}
String CommentsFrame::toString() const {
  return d->text;
}
ByteVector CommentsFrame::language() const {
  return d->language;
}
void CommentsFrame::setLanguage(const ByteVector &languageCode) {
  d->language = languageCode.mid(0, 3);
}
String CommentsFrame::description() const {
  return d->description;
}
void CommentsFrame::setDescription(const String &s) {
  d->description = s;
}
String CommentsFrame::text() const {
  return d->text;
}
String::Type CommentsFrame::textEncoding() const {
  return d->textEncoding;
}
void CommentsFrame::setTextEncoding(String::Type encoding) {
  d->textEncoding = encoding;
}

void CommentsFrame::parseFields(const ByteVector &data) {
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A comment frame must contain at least 5 bytes.");
    return;
  }
  d->textEncoding = encodingOf(data);
  d->language = data.mid(1, 3);
  const int align = (d->textEncoding == String::Latin1 || d->textEncoding == String::UTF8) ? 1 : 2;
  const ByteVectorList pieces =
      ByteVectorList::split(data.mid(4), textTerminator(d->textEncoding), align, 2);
  if (pieces.size() == 2) {
    d->description = String(pieces.front(), d->textEncoding);
    d->text = String(pieces.back(), d->textEncoding);
  }
}

ByteVector CommentsFrame::renderFields() const {
  ByteVector v(1, static_cast<char>(d->textEncoding));
  v.append(d->language.size() == 3 ? d->language : ByteVector("   "));
  v.append(d->description.data(d->textEncoding));
  v.append(textTerminator(d->textEncoding));
  v.append(d->text.data(d->textEncoding));
  return v;
}

} // namespace ID3v2
} // namespace Zembra
