// Ogg::XiphComment: parsing and rendering of the comment block and the generic tag fields.
#include "xiphcomment.h"

#include "zdebug.h"

namespace Zembra {
namespace Ogg {

class XiphComment::XiphCommentPrivate {
public:
  FieldListMap fieldsByKey;
  String vendorString;
  // Where the comment was last found, so that setComment() writes it back there.
  String commentKey;
};

namespace {

String firstValue(const FieldListMap &fields, const char *key) {
  FieldListMap::ConstIterator it = fields.find(key);
  if (it == fields.end() || it->second.isEmpty()) return String::null;
  return it->second.front();
}

bool hasValues(const FieldListMap &fields, const char *key) {
  FieldListMap::ConstIterator it = fields.find(key);
  return it != fields.end() && !it->second.isEmpty();
}

} // namespace

XiphComment::XiphComment() : d(new XiphCommentPrivate) {}

XiphComment::XiphComment(const ByteVector &data) : d(new XiphCommentPrivate) {
  parse(data);
}

XiphComment::~XiphComment() {
  delete d;
}

String XiphComment::title() const {
  return firstValue(d->fieldsByKey, "TITLE");
}
String XiphComment::artist() const {
  return firstValue(d->fieldsByKey, "ARTIST");
}
String XiphComment::album() const {
  return firstValue(d->fieldsByKey, "ALBUM");
}

String XiphComment::comment() const {
  if (hasValues(d->fieldsByKey, "DESCRIPTION")) {
    d->commentKey = "DESCRIPTION";
    return firstValue(d->fieldsByKey, "DESCRIPTION");
  }
  if (hasValues(d->fieldsByKey, "COMMENT")) {
    d->commentKey = "COMMENT";
    return firstValue(d->fieldsByKey, "COMMENT");
  }
  return String::null;
}

String XiphComment::genre() const {
  return firstValue(d->fieldsByKey, "GENRE");
}

unsigned int XiphComment::year() const {
  if (!hasValues(d->fieldsByKey, "DATE")) return 0;
  return static_cast<unsigned int>(firstValue(d->fieldsByKey, "DATE").toInt());
}

unsigned int XiphComment::track() const {
  if (!hasValues(d->fieldsByKey, "TRACKNUMBER")) return 0;
  return static_cast<unsigned int>(firstValue(d->fieldsByKey, "TRACKNUMBER").toInt());
}

void XiphComment::setTitle(const String &s) {
  addField("TITLE", s);
}
void XiphComment::setArtist(const String &s) {
  addField("ARTIST", s);
}
void XiphComment::setAlbum(const String &s) {
  addField("ALBUM", s);
}

void XiphComment::setComment(const String &s) {
  addField(d->commentKey.isEmpty() ? String("DESCRIPTION") : d->commentKey, s);
}

void XiphComment::setGenre(const String &s) {
  addField("GENRE", s);
}

void XiphComment::setYear(unsigned int i) {
  if (i == 0)
    removeField("DATE");
  else
    addField("DATE", String::number(static_cast<int>(i)));
}

void XiphComment::setTrack(unsigned int i) {
  if (i == 0)
    removeField("TRACKNUMBER");
  else
    addField("TRACKNUMBER", String::number(static_cast<int>(i)));
}

bool XiphComment::isEmpty() const {
  for (FieldListMap::ConstIterator it = d->fieldsByKey.begin(); it != d->fieldsByKey.end(); ++it) {
    if (!it->second.isEmpty()) return false;
  }
  return true;
}

unsigned int XiphComment::fieldCount() const {
  unsigned int count = 0;
  for (FieldListMap::ConstIterator it = d->fieldsByKey.begin(); it != d->fieldsByKey.end(); ++it)
    count += it->second.size();
  return count;
}

const FieldListMap &XiphComment::fieldsByKey() const {
  return d->fieldsByKey;
}

String XiphComment::vendorString() const {
  return d->vendorString;
}

void XiphComment::addField(const String &key, const String &value, bool replace) {
  const String upperKey = key.upper();
  if (replace) removeField(upperKey);
  if (key.isEmpty()) return;
  // find() detaches, so a copy of the map handed out earlier keeps its values.
  FieldListMap::Iterator it = d->fieldsByKey.find(upperKey);
  if (it == d->fieldsByKey.end()) {
    d->fieldsByKey.insert(upperKey, StringList());
    it = d->fieldsByKey.find(upperKey);
  }
  it->second.append(value);
}

void XiphComment::removeField(const String &key, const String &value) {
  FieldListMap::Iterator it = d->fieldsByKey.find(key);
  if (it == d->fieldsByKey.end()) return;
  if (value.isNull()) {
    it->second.clear();
    return;
  }
  StringList kept;
  for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v) {
    if (*v != value) kept.append(*v);
  }
  it->second = kept;
}

ByteVector XiphComment::render(bool addFramingBit) const {
  ByteVector data;

  const ByteVector vendor = d->vendorString.data(String::UTF8);
  data.append(ByteVector::fromUInt(vendor.size(), false));
  data.append(vendor);

  data.append(ByteVector::fromUInt(fieldCount(), false));

  for (FieldListMap::ConstIterator it = d->fieldsByKey.begin(); it != d->fieldsByKey.end(); ++it) {
    const ByteVector key = it->first.data(String::UTF8);
    for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v) {
      ByteVector field = key;
      field.append('=');
      field.append(v->data(String::UTF8));
      data.append(ByteVector::fromUInt(field.size(), false));
      data.append(field);
    }
  }

  if (addFramingBit) data.append(char(1));
  return data;
}

void XiphComment::parse(const ByteVector &data) {
  // Every length is checked against the bytes left: a damaged block yields what it holds.
  const unsigned int size = data.size();
  unsigned int pos = 0;

  if (size < 4) return;
  const unsigned int vendorLength = data.mid(pos, 4).toUInt(false);
  pos += 4;
  d->vendorString = String(data.mid(pos, vendorLength), String::UTF8);
  if (vendorLength > size - pos) return;
  pos += vendorLength;

  if (size - pos < 4) return;
  const unsigned int count = data.mid(pos, 4).toUInt(false);
  pos += 4;

  for (unsigned int i = 0; i < count && size - pos >= 4; ++i) {
    const unsigned int length = data.mid(pos, 4).toUInt(false);
    pos += 4;
    const bool truncated = length > size - pos;
    const String text(data.mid(pos, length), String::UTF8);
    const int equals = text.find("=");
    if (equals < 0)
      addField(text, text, false);
    else
      addField(text.substr(0, static_cast<unsigned int>(equals)),
               text.substr(static_cast<unsigned int>(equals) + 1), false);
    if (truncated) break;
    pos += length;
  }
}

} // namespace Ogg
} // namespace Zembra
