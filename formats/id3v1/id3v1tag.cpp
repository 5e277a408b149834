// ID3v1::Tag: reading and rendering the 128-byte block; the installed string handler.
#include "id3v1tag.h"

#include "id3v1genres.h"
#include "zdebug.h"
#include "zfile.h"

#include <cstring>
#include <string>
#include <typeinfo>

namespace Zembra {
namespace ID3v1 {

namespace {

// The library owns whatever handler is installed.
const StringHandler *&installedHandler() {
  static const StringHandler *handler = new StringHandler;
  return handler;
}

// A handler whose parse() is the built-in one: its results do not depend on when it runs.
bool builtInParse(const StringHandler *h) {
  return typeid(*h) == typeid(StringHandler);
}

const char tagID[] = {'T', 'A', 'G'};

bool hasTagID(const ByteVector &v) {
  return v.size() >= 3 && std::memcmp(v.data(), tagID, 3) == 0;
}

ByteVector fitted(const ByteVector &v, unsigned int width) {
  ByteVector r = v.mid(0, width);
  r.resize(width, 0);
  return r;
}

} // namespace

StringHandler::StringHandler() = default;
StringHandler::~StringHandler() = default;

String StringHandler::parse(const ByteVector &data) const {
  return String(data, String::Latin1);
}

ByteVector StringHandler::render(const String &s) const {
  // A character Latin-1 lacks becomes "?", as other taggers write it; its low byte alone
  // would be some other character.
  std::string v;
  const unsigned int n = s.size();
  v.reserve(n);
  for (unsigned int i = 0; i < n; ++i) {
    const String::Unit c = s[static_cast<int>(i)];
    if (c <= 0xff) {
      v.push_back(static_cast<char>(c));
      continue;
    }
    v.push_back('?');
    // A surrogate pair is one character.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[static_cast<int>(i + 1)] >= 0xDC00 &&
        s[static_cast<int>(i + 1)] <= 0xDFFF)
      ++i;
  }
  return ByteVector(v.data(), static_cast<unsigned int>(v.size()));
}

class Tag::TagPrivate {
public:
  File *file = nullptr;
  long tagOffset = -1;
  unsigned char track = 0;
  unsigned char genre = 255;

  enum Field { Title, Artist, Album, Year, Comment, FieldCount };

  const String &field(Field f) const {
    if (pending & (1u << f)) decode(f);
    return text[f];
  }
  String &set(Field f) {
    done(f);
    return text[f];
  }
  // What field(Year).toInt() gives; a year still in the block is read from its bytes, with no
  // string made for it.
  int yearNumber() const {
    if (!(pending & (1u << Year)) || block.size() < 97) return field(Year).toInt();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(block.data()) + 93;
    unsigned int i = 0;
    const bool negative = p[0] == '-';
    if (negative) ++i;
    unsigned int value = 0;
    for (; i < 4 && p[i] >= '0' && p[i] <= '9'; ++i)
      value = value * 10u + (p[i] - '0');
    return static_cast<int>(negative ? 0u - value : value);
  }
  void decodeAll() const {
    for (int f = 0; f < FieldCount; ++f)
      field(static_cast<Field>(f));
  }

  // With the built-in handler a text field is decoded only when first asked for: a file with
  // an ID3v2 tag as well rarely needs its ID3v1 values. `block` is the tag as read while any
  // field (a bit of `pending`) is still in it.
  void defer(const ByteVector &data, bool wholeComment) {
    block = data;
    pending = (1u << FieldCount) - 1;
    fullComment = wholeComment;
  }

  mutable String text[FieldCount];

private:
  void decode(Field f) const {
    static const unsigned int at[FieldCount] = {3, 33, 63, 93, 97};
    const unsigned int width = f == Year ? 4 : (f == Comment && !fullComment) ? 28 : 30;
    // What the built-in handler's parse() gives.
    text[f] = String(block.mid(at[f], width), String::Latin1);
    done(f);
  }
  void done(Field f) const {
    pending &= ~(1u << f);
    if (!pending) block = ByteVector();
  }

  mutable ByteVector block;
  mutable unsigned int pending = 0;
  bool fullComment = false; // ID3v1.0: the comment takes all 30 bytes
};

Tag::Tag() : d(new TagPrivate) {}

Tag::Tag(File *file, long tagOffset) : d(new TagPrivate) {
  d->file = file;
  d->tagOffset = tagOffset;
  read();
}

Tag::~Tag() {
  delete d;
}

ByteVector Tag::tagIdentifier() {
  return ByteVector("TAG");
}

long Tag::find(File *file) {
  if (!file || !file->isValid() || file->length() < 128)
    return -1;
  const long original = file->tell();
  const long offset = file->length() - 128;
  // One read for the identifier and for the APE footers that could hold it: one ending
  // before it (starting 3 bytes earlier) or one lying over it.
  const unsigned int before = offset >= 3 ? 3 : 0;
  file->seek(offset - static_cast<long>(before));
  const ByteVector block = file->readBlock(before + 128);
  bool found = block.containsAt("TAG", before);
  if (found) found = !block.containsAt("APETAGEX", before + 96);
  if (found && before) found = !block.startsWith("APETAGEX");
  file->seek(original);
  return found ? offset : -1;
}

void Tag::setStringHandler(const StringHandler *handler) {
  const StringHandler *&current = installedHandler();
  if (handler == current) return;
  delete current;
  current = handler ? handler : new StringHandler;
}

ByteVector Tag::render() const {
  d->decodeAll();
  const StringHandler *h = installedHandler();
  ByteVector data(tagIdentifier());
  data.append(fitted(h->render(d->text[TagPrivate::Title]), 30));
  data.append(fitted(h->render(d->text[TagPrivate::Artist]), 30));
  data.append(fitted(h->render(d->text[TagPrivate::Album]), 30));
  data.append(fitted(h->render(d->text[TagPrivate::Year]), 4));
  data.append(fitted(h->render(d->text[TagPrivate::Comment]), 28));
  data.append(char(0));
  data.append(static_cast<char>(d->track));
  data.append(static_cast<char>(d->genre));
  return data;
}

String Tag::title() const {
  return d->field(TagPrivate::Title);
}
String Tag::artist() const {
  return d->field(TagPrivate::Artist);
}
String Tag::album() const {
  return d->field(TagPrivate::Album);
}
String Tag::comment() const {
  return d->field(TagPrivate::Comment);
}
String Tag::genre() const {
  return genreName(d->genre);
}
unsigned int Tag::year() const {
  return static_cast<unsigned int>(d->yearNumber());
}
unsigned int Tag::track() const {
  return d->track;
}

void Tag::setTitle(const String &s) {
  d->set(TagPrivate::Title) = s;
}
void Tag::setArtist(const String &s) {
  d->set(TagPrivate::Artist) = s;
}
void Tag::setAlbum(const String &s) {
  d->set(TagPrivate::Album) = s;
}
void Tag::setComment(const String &s) {
  d->set(TagPrivate::Comment) = s;
}
void Tag::setGenre(const String &s) {
  d->genre = static_cast<unsigned char>(genreNumber(s));
}
void Tag::setYear(unsigned int i) {
  // Year 0 is no year: zero bytes, which other tools read as empty, not as the year 0000.
  d->set(TagPrivate::Year) = i ? String::number(static_cast<int>(i)) : String();
}
void Tag::setTrack(unsigned int i) {
  d->track = static_cast<unsigned char>(i < 256 ? i : 0);
}

void Tag::read() {
  if (!d->file || !d->file->isValid()) return;
  ByteVector data;
  if (d->tagOffset >= 0) {
    d->file->seek(d->tagOffset);
    data = d->file->readBlock(128);
  }
  if (data.size() != 128 || !hasTagID(data)) {
    ZEMBRA_DEBUG("ID3v1 tag is not valid or could not be read at the specified offset.");
    return;
  }
  parse(data);
}

void Tag::parse(const ByteVector &data) {
  const StringHandler *h = installedHandler();
  if (builtInParse(h)) {
    const bool fullComment = data[125] != 0 || data[126] == 0;
    d->defer(data, fullComment);
    if (!fullComment) d->track = static_cast<unsigned char>(data[126]);
    d->genre = static_cast<unsigned char>(data[127]);
    return;
  }
  d->text[TagPrivate::Title] = h->parse(data.mid(3, 30));
  d->text[TagPrivate::Artist] = h->parse(data.mid(33, 30));
  d->text[TagPrivate::Album] = h->parse(data.mid(63, 30));
  d->text[TagPrivate::Year] = h->parse(data.mid(93, 4));
  if (data[125] != 0 || data[126] == 0) {
    // ID3v1.0: the comment takes all 30 bytes.
    d->text[TagPrivate::Comment] = data.mid(97, 30);
  } else {
    d->text[TagPrivate::Comment] = h->parse(data.mid(97, 28));
    d->track = static_cast<unsigned char>(data[126]);
  }
  d->genre = static_cast<unsigned char>(data[127]);
}

} // namespace ID3v1
} // namespace Zembra
