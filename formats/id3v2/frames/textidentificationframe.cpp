// Text frames and the user text frame "TXXX": an encoding byte and terminated strings.
#include "textidentificationframe.h"

#include "id3v2tag.h"

#include <cstring>
#include <utility>

namespace Zembra {
namespace ID3v2 {

namespace {

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type fieldEncoding(const ByteVector &data) {
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

int alignmentOf(String::Type t) {
  return (t == String::Latin1 || t == String::UTF8) ? 1 : 2;
}

} // namespace

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &type, String::Type encoding)
    : Frame(type), textEncoding_(encoding) {}

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &data) : Frame(data) {
  setData(data);
}

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &data, Header *h) : Frame(h) {
  parseFields(fieldBytes(data));
}

TextIdentificationFrame::~TextIdentificationFrame() = default;

unsigned int TextIdentificationFrame::valueCount() const {
  return hasValues_ ? 1 + static_cast<unsigned int>(rest_.size()) : 0;
}

const String &TextIdentificationFrame::value(unsigned int i) const {
  return i == 0 ? first_ : rest_[i - 1];
}

void TextIdentificationFrame::clearValues() {
  if (!hasValues_) return;
  hasValues_ = false;
  first_ = String();
  rest_.clear();
}

void TextIdentificationFrame::appendValue(const String &s) {
  if (!hasValues_) {
    hasValues_ = true;
    first_ = s;
  } else {
    rest_.push_back(s);
  }
}


void TextIdentificationFrame::setText(const String &s) {
  clearValues();
  appendValue(s);
}

String TextIdentificationFrame::toString() const {
  return joinedValues(hasValues_, first_, rest_);
}

String TextIdentificationFrame::joinedValues(bool hasValues, const String &first,
                                             const std::vector<String> &rest) {
  // One value joins to itself: hand it out shared instead of building a copy.
  if (hasValues && rest.empty() && !first.isNull()) return first;
  StringList l;
  if (hasValues) l.append(first);
  for (const String &s : rest)
    l.append(s);
  return l.toString(" ");
}

StringList TextIdentificationFrame::textList() const {
  StringList l;
  for (unsigned int i = 0; i < valueCount(); ++i)
    l.append(value(i));
  return l;
}

void TextIdentificationFrame::setTextList(const StringList &l) {
  clearValues();
  for (const String &s : l)
    appendValue(s);
}

String::Type TextIdentificationFrame::textEncoding() const {
  return textEncoding_;
}

void TextIdentificationFrame::setTextEncoding(String::Type encoding) {
  textEncoding_ = encoding;
}

StringList TextIdentificationFrame::fieldList() const {
  return textList();
}

void TextIdentificationFrame::setFieldList(const StringList &l) {
  setTextList(l);
}

void TextIdentificationFrame::parseFields(const ByteVector &data) {
  if (data.isEmpty()) return;
  clearValues();
  readValues(data, &textEncoding_, &hasValues_, &first_, &rest_);
}

void TextIdentificationFrame::readValues(const ByteVector &data, String::Type *encoding,
                                         bool *hasValues, String *first,
                                         std::vector<String> *rest) {
  if (data.isEmpty()) return;
  const String::Type t = fieldEncoding(data);
  *encoding = t;
  auto append = [&](String &&s) {
    if (!*hasValues) {
      *hasValues = true;
      *first = std::move(s);
    } else {
      rest->push_back(std::move(s));
    }
  };
  // The pieces of a split at the terminator (one zero byte, or two at an even offset), taken
  // one by one rather than gathered first.
  // The text follows the encoding byte; offsets below are the text's own.
  const char *text = data.data() + 1;
  const unsigned int size = data.size() - 1;
  // As wide as textTerminator() makes it: one byte, or two for the UTF-16 encodings.
  const unsigned int width = static_cast<unsigned int>(alignmentOf(t));
  unsigned int start = 0;
  for (int next = findTerminator(text, size, 0, t); next != -1;
       next = findTerminator(text, size, start, t)) {
    append(String(data.mid(1 + start, static_cast<unsigned int>(next) - start), t));
    start = static_cast<unsigned int>(next) + width;
  }
  if (start < size) append(String(data.mid(1 + start), t));
}

String TextIdentificationFrame::textOf(const ByteVector &data) {
  String value;
  if (onlyValue(data, &value) && !value.isNull()) return value;
  String::Type encoding = String::Latin1;
  bool hasValues = false;
  String first;
  std::vector<String> rest;
  readValues(data, &encoding, &hasValues, &first, &rest);
  return joinedValues(hasValues, first, rest);
}

bool TextIdentificationFrame::onlyValue(const ByteVector &data, String *value) {
  if (data.size() < 2) return false;
  // One value: no terminator, or one that ends the text.
  const String::Type t = fieldEncoding(data);
  const unsigned int size = data.size() - 1;
  const int end = findTerminator(data.data() + 1, size, 0, t);
  if (end >= 0 && static_cast<unsigned int>(end) + alignmentOf(t) != size) return false;
  *value = String(end < 0 ? data.mid(1) : data.mid(1, static_cast<unsigned int>(end)), t);
  return true;
}

int TextIdentificationFrame::leadingNumber(const ByteVector &data, unsigned int maxChars) {
  if (data.isEmpty()) return 0;
  // The joined string begins with the first value, which ends at a zero character; a number
  // ends there or before. Digits and the sign are single bytes in Latin-1 and UTF-8, and
  // the bytes before the first other one are characters as they are.
  const String::Type t = fieldEncoding(data);
  const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data()) + 1;
  const unsigned int size = data.size() - 1;
  const bool wide = t == String::UTF16 || t == String::UTF16BE;
  unsigned int at = 0;
  bool little = false;
  if (t == String::UTF16 && size >= 2) {
    // As a string reads it: a byte order mark says the order and is dropped; no mark, little
    // endian.
    const unsigned int first = (unsigned(p[0]) << 8) | p[1];
    if (first == 0xFEFF || first == 0xFFFE) at = 2;
    little = first != 0xFEFF;
  }
  auto unit = [&](unsigned int i) -> unsigned int {
    if (!wide) return at + i < size ? p[at + i] : 0;
    const unsigned int b = at + 2 * i;
    if (b + 2 > size) return 0;
    return little ? (unsigned(p[b + 1]) << 8) | p[b] : (unsigned(p[b]) << 8) | p[b + 1];
  };
  unsigned int i = 0;
  bool negative = false;
  if (i < maxChars && unit(i) == '-') {
    negative = true;
    ++i;
  }
  unsigned int value = 0;
  for (; i < maxChars; ++i) {
    const unsigned int c = unit(i);
    if (c < '0' || c > '9') break;
    value = value * 10u + (c - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

ByteVector TextIdentificationFrame::renderFields() const {
  if (!hasValues_) return ByteVector();
  if (rest_.empty()) {
    // One vector of the final size: a save renders every text frame.
    const ByteVector text = first_.data(textEncoding_);
    ByteVector v(text.size() + 1, static_cast<char>(textEncoding_));
    if (!text.isEmpty()) std::memcpy(v.data() + 1, text.data(), text.size());
    return v;
  }
  ByteVector v(1, static_cast<char>(textEncoding_));
  const ByteVector terminator = textTerminator(textEncoding_);
  for (unsigned int i = 0; i < valueCount(); ++i) {
    if (i > 0) v.append(terminator);
    v.append(value(i).data(textEncoding_));
  }
  return v;
}

// UserTextIdentificationFrame

UserTextIdentificationFrame::UserTextIdentificationFrame(String::Type encoding)
    : TextIdentificationFrame(ByteVector("TXXX"), encoding) {
  StringList values;
  values.append(String::null);
  values.append(String::null);
  setTextList(values);
}

UserTextIdentificationFrame::UserTextIdentificationFrame(const ByteVector &data)
    : TextIdentificationFrame(data) {}

UserTextIdentificationFrame::UserTextIdentificationFrame(const ByteVector &data, Header *h)
    : TextIdentificationFrame(data, h) {}

UserTextIdentificationFrame::~UserTextIdentificationFrame() = default;

void UserTextIdentificationFrame::setText(const String &text) {
  StringList l;
  l.append(text);
  setTextList(l);
}

String UserTextIdentificationFrame::toString() const {
  return "[" + description() + "] " + textList().toString(" ");
}

String UserTextIdentificationFrame::description() const {
  const StringList l = fieldList();
  return l.isEmpty() ? String::null : l.front();
}

void UserTextIdentificationFrame::setDescription(const String &s) {
  StringList l = fieldList();
  if (l.isEmpty())
    l.append(s);
  else
    l.front() = s;
  setFieldList(l);
}

StringList UserTextIdentificationFrame::textList() const {
  StringList l = fieldList();
  StringList values;
  bool first = true;
  for (const String &s : l) {
    if (!first) values.append(s);
    first = false;
  }
  return values;
}

void UserTextIdentificationFrame::setTextList(const StringList &fields) {
  String desc = description();
  if (desc.isEmpty()) desc = String::null;
  StringList l;
  l.append(desc);
  l.append(fields);
  setFieldList(l);
}

UserTextIdentificationFrame *UserTextIdentificationFrame::findByDescription(const Tag *tag,
                                                                            const String &d) {
  if (!tag) return nullptr;
  const FrameList &l = tag->frames("TXXX");
  for (Frame *frame : l) {
    UserTextIdentificationFrame *f = dynamic_cast<UserTextIdentificationFrame *>(frame);
    if (f && f->description() == d) return f;
  }
  return nullptr;
}

} // namespace ID3v2
} // namespace Zembra
