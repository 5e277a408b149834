// "COMM": encoding, language, terminated description, then the comment text.
#include "commentsframe.h"

#include "zdebug.h"

#include <cstring>

namespace Zembra {
namespace ID3v2 {

namespace {

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type encodingOf(const ByteVector &data) {
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

// As wide as textTerminator() makes it, without building one.
unsigned int terminatorWidth(String::Type t) {
  return (t == String::UTF16 || t == String::UTF16BE) ? 2 : 1;
}

} // namespace

CommentsFrame::CommentsFrame(String::Type encoding)
    : Frame(ByteVector("COMM")), textEncoding_(encoding) {}

CommentsFrame::CommentsFrame(const ByteVector &frameID, String::Type encoding)
    : Frame(frameID), textEncoding_(encoding) {}

CommentsFrame::CommentsFrame(const ByteVector &data) : Frame(data) {
  setData(data);
}

CommentsFrame::CommentsFrame(const ByteVector &data, Header *h) : Frame(h) {
  parseFields(fieldBytes(data));
}

CommentsFrame::~CommentsFrame() = default;

void CommentsFrame::setText(const String &s) {
  text_ = s;
}
String CommentsFrame::toString() const {
  return text_;
}
ByteVector CommentsFrame::language() const {
  return language_;
}
void CommentsFrame::setLanguage(const ByteVector &languageCode) {
  language_ = languageCode.mid(0, 3);
}
String CommentsFrame::description() const {
  return description_;
}
void CommentsFrame::setDescription(const String &s) {
  description_ = s;
}
String CommentsFrame::text() const {
  return text_;
}
String::Type CommentsFrame::textEncoding() const {
  return textEncoding_;
}
void CommentsFrame::setTextEncoding(String::Type encoding) {
  textEncoding_ = encoding;
}

void CommentsFrame::parseFields(const ByteVector &data) {
  readFields(data, &textEncoding_, &language_, &description_, &text_);
}

void CommentsFrame::readFields(const ByteVector &data, String::Type *encoding,
                               ByteVector *language, String *description, String *text) {
  if (data.size() < 5) {
    ZEMBRA_DEBUG("A comment frame must contain at least 5 bytes.");
    return;
  }
  const String::Type t = encodingOf(data);
  *encoding = t;
  *language = data.mid(1, 3);
  // The description ends at the first terminator (two zero bytes at an even offset for
  // UTF-16); the text is all that follows it, which may be nothing: a described comment with
  // an empty text keeps its description, or it would read back as the generic comment.
  const unsigned int width = terminatorWidth(t);
  const ByteVector fields = data.mid(4);
  const int end = findTerminator(fields.data(), fields.size(), 0, t);
  if (end < 0) return;
  // An empty piece is the shared empty string: most comments have no description.
  const unsigned int textAt = static_cast<unsigned int>(end) + width;
  *description = end > 0 ? String(fields.mid(0, static_cast<unsigned int>(end)), t) : String();
  *text = textAt < fields.size() ? String(fields.mid(textAt), t) : String();
}

ByteVector CommentsFrame::renderFields() const {
  // The parts first, then one vector of the final size: a save renders every comment.
  const ByteVector language = language_.size() == 3 ? language_ : ByteVector("   ");
  const ByteVector description = description_.data(textEncoding_);
  const unsigned int terminator = textTerminator(textEncoding_).size();
  const ByteVector text = text_.data(textEncoding_);
  ByteVector v(1 + language.size() + description.size() + terminator + text.size(), 0);
  char *at = v.data();
  *at++ = static_cast<char>(textEncoding_);
  for (const ByteVector *part : {&language, &description}) {
    if (!part->isEmpty()) std::memcpy(at, part->data(), part->size());
    at += part->size();
  }
  at += terminator; // zero bytes already
  if (!text.isEmpty()) std::memcpy(at, text.data(), text.size());
  return v;
}

} // namespace ID3v2
} // namespace Zembra
