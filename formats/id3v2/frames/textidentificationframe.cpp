// Text frames and the user text frame "TXXX": an encoding byte and terminated strings.
#include "textidentificationframe.h"

#include "id3v2tag.h"

#include <cstring>

namespace Zembra {
namespace ID3v2 {

namespace {

// ID3v2 knows the encodings 0 to 3; any other byte marks damaged data, read as Latin-1.
String::Type encodingOf(const ByteVector &data) {
  const unsigned char b = static_cast<unsigned char>(data[0]);
  return b <= 3 ? static_cast<String::Type>(b) : String::Latin1;
}

int alignmentOf(String::Type t) {
  return (t == String::Latin1 || t == String::UTF8) ? 1 : 2;
}

// What text.find(a terminator of `width` zero bytes, from, align) gives, without building one.
int findTerminator(const ByteVector &text, unsigned int from, unsigned int width, int align) {
  const char *p = text.data();
  const unsigned int size = text.size();
  for (unsigned int i = from; i + width <= size; ++i) {
    const void *hit = std::memchr(p + i, 0, size - i);
    if (!hit) return -1;
    i = static_cast<unsigned int>(static_cast<const char *>(hit) - p);
    if (i + width > size) return -1;
    if (i % static_cast<unsigned int>(align) == 0 && (width == 1 || p[i + 1] == 0))
      return static_cast<int>(i);
  }
  return -1;
}

} // namespace

class TextIdentificationFrame::TextIdentificationFramePrivate {
public:
  String::Type textEncoding = String::Latin1;
  StringList textList;
};

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &type, String::Type encoding)
    : Frame(type), d(new TextIdentificationFramePrivate) {
  d->textEncoding = encoding;
}

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &data)
    : Frame(data), d(new TextIdentificationFramePrivate) {
  setData(data);
}

TextIdentificationFrame::TextIdentificationFrame(const ByteVector &data, Header *h)
    : Frame(h), d(new TextIdentificationFramePrivate) {
  parseFields(fieldBytes(data));
}

TextIdentificationFrame::~TextIdentificationFrame() {
  delete d;
}

void TextIdentificationFrame::setText(const String &s) {
  d->textList.clear();
  d->textList.append(s);
}

String TextIdentificationFrame::toString() const {
  // One value joins to itself: hand it out shared instead of building a copy.
  if (d->textList.size() == 1 && !d->textList.front().isNull()) return d->textList.front();
  return d->textList.toString(" ");
}

StringList TextIdentificationFrame::textList() const {
  return d->textList;
}

void TextIdentificationFrame::setTextList(const StringList &l) {
  d->textList = l;
}

String::Type TextIdentificationFrame::textEncoding() const {
  return d->textEncoding;
}

void TextIdentificationFrame::setTextEncoding(String::Type encoding) {
  d->textEncoding = encoding;
}

StringList TextIdentificationFrame::fieldList() const {
  return d->textList;
}

void TextIdentificationFrame::setFieldList(const StringList &l) {
  d->textList = l;
}

void TextIdentificationFrame::parseFields(const ByteVector &data) {
  if (data.isEmpty()) return;
  d->textEncoding = encodingOf(data);
  const int align = alignmentOf(d->textEncoding);
  // The pieces of a split at the terminator (one zero byte, or two at an even offset), taken
  // one by one rather than gathered first.
  const ByteVector text = data.mid(1);
  // As wide as textTerminator() makes it: one byte, or two for the UTF-16 encodings.
  const unsigned int width = static_cast<unsigned int>(align);
  d->textList.clear();
  unsigned int start = 0;
  for (int next = findTerminator(text, 0, width, align); next != -1;
       next = findTerminator(text, start, width, align)) {
    d->textList.append(
        String(text.mid(start, static_cast<unsigned int>(next) - start), d->textEncoding));
    start = static_cast<unsigned int>(next) + width;
  }
  if (start < text.size()) d->textList.append(String(text.mid(start), d->textEncoding));
}

ByteVector TextIdentificationFrame::renderFields() const {
  if (d->textList.isEmpty()) return ByteVector();
  ByteVector v(1, static_cast<char>(d->textEncoding));
  const ByteVector terminator = textTerminator(d->textEncoding);
  bool first = true;
  for (const String &s : d->textList) {
    if (!first) v.append(terminator);
    first = false;
    v.append(s.data(d->textEncoding));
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
