// ID3v1::Tag: reading and rendering the 128-byte block; the installed string handler.
#include "id3v1tag.h"

#include "id3v1genres.h"
#include "zdebug.h"
#include "zfile.h"

namespace Zembra {
namespace ID3v1 {

namespace {

// The library owns whatever handler is installed.
const StringHandler *&installedHandler() {
  static const StringHandler *handler = new StringHandler;
  return handler;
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
  return s.data(String::Latin1);
}

class Tag::TagPrivate {
public:
  File *file = nullptr;
  long tagOffset = -1;
  String title;
  String artist;
  String album;
  String year;
  String comment;
  unsigned char track = 0;
  unsigned char genre = 255;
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
  static const ByteVector apePreamble("APETAGEX");
  const long original = file->tell();
  const long offset = file->length() - 128;
  file->seek(offset);
  bool found = file->readBlock(3) == tagIdentifier();
  if (found) {
    file->seek(offset + 96);
    found = file->readBlock(8) != apePreamble;
  }
  if (found && offset >= 3) {
    file->seek(offset - 3);
    found = file->readBlock(8) != apePreamble;
  }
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
  const StringHandler *h = installedHandler();
  ByteVector data(tagIdentifier());
  data.append(fitted(h->render(d->title), 30));
  data.append(fitted(h->render(d->artist), 30));
  data.append(fitted(h->render(d->album), 30));
  data.append(fitted(h->render(d->year), 4));
  data.append(fitted(h->render(d->comment), 28));
  data.append(char(0));
  data.append(static_cast<char>(d->track));
  data.append(static_cast<char>(d->genre));
  return data;
}

String Tag::title() const {
  return d->title;
}
String Tag::artist() const {
  return d->artist;
}
String Tag::album() const {
  return d->album;
}
String Tag::comment() const {
  return d->comment;
}
String Tag::genre() const {
  return genreName(d->genre);
}
unsigned int Tag::year() const {
  return static_cast<unsigned int>(d->year.toInt());
}
unsigned int Tag::track() const {
  return d->track;
}

void Tag::setTitle(const String &s) {
  d->title = s;
}
void Tag::setArtist(const String &s) {
  d->artist = s;
}
void Tag::setAlbum(const String &s) {
  d->album = s;
}
void Tag::setComment(const String &s) {
  d->comment = s;
}
void Tag::setGenre(const String &s) {
  d->genre = static_cast<unsigned char>(genreNumber(s));
}
void Tag::setYear(unsigned int i) {
  d->year = String::number(static_cast<int>(i));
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
  if (data.size() != 128 || !data.startsWith(tagIdentifier())) {
    ZEMBRA_DEBUG("ID3v1 tag is not valid or could not be read at the specified offset.");
    return;
  }
  parse(data);
}

void Tag::parse(const ByteVector &data) {
  const StringHandler *h = installedHandler();
  d->title = h->parse(data.mid(3, 30));
  d->artist = h->parse(data.mid(33, 30));
  d->album = h->parse(data.mid(63, 30));
  d->year = h->parse(data.mid(93, 4));
  if (data[125] != 0 || data[126] == 0) {
    // ID3v1.0: the comment takes all 30 bytes.
    d->comment = data.mid(97, 30);
  } else {
    d->comment = h->parse(data.mid(97, 28));
    d->track = static_cast<unsigned char>(data[126]);
  }
  d->genre = static_cast<unsigned char>(data[127]);
}

} // namespace ID3v1
} // namespace Zembra
