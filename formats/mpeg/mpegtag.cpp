// MPEG::MPEGTag: the combined ID3v2/ID3v1 view of an MPEG file.
#include "mpegtag.h"

#include "apetag.h"
#include "combinedfields.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpegfile.h"

namespace Zembra {
namespace MPEG {

class MPEGTag::MPEGTagPrivate {
public:
  explicit MPEGTagPrivate(File *f) : file(f) {}
  File *file;
};

MPEGTag::MPEGTag(File *file) : d(new MPEGTagPrivate(file)) {}

MPEGTag::~MPEGTag() {
  delete d;
}

namespace {
// ID3v2 unless its value is empty, then ID3v1 (even if empty), else the null string.
String pick(File *file, String (Zembra::Tag::*getter)() const) {
  if (const Zembra::Tag *t = file->id3v2Tag()) {
    const String s = (t->*getter)();
    if (!s.isEmpty()) return s;
  }
  if (const Zembra::Tag *t = file->id3v1Tag()) return (t->*getter)();
  return String::null;
}

unsigned int pick(File *file, unsigned int (Zembra::Tag::*getter)() const) {
  if (const Zembra::Tag *t = file->id3v2Tag()) {
    const unsigned int n = (t->*getter)();
    if (n != 0) return n;
  }
  if (const Zembra::Tag *t = file->id3v1Tag()) return (t->*getter)();
  return 0;
}

template <class T> void setBoth(File *file, void (Zembra::Tag::*setter)(T), T value) {
  (file->id3v2Tag(true)->*setter)(value);
  (file->id3v1Tag(true)->*setter)(value);
}
} // namespace

String MPEGTag::title() const {
  return pick(d->file, &Zembra::Tag::title);
}
String MPEGTag::artist() const {
  return pick(d->file, &Zembra::Tag::artist);
}
String MPEGTag::album() const {
  return pick(d->file, &Zembra::Tag::album);
}
String MPEGTag::comment() const {
  return pick(d->file, &Zembra::Tag::comment);
}
String MPEGTag::genre() const {
  return pick(d->file, &Zembra::Tag::genre);
}
unsigned int MPEGTag::year() const {
  return pick(d->file, &Zembra::Tag::year);
}
unsigned int MPEGTag::track() const {
  return pick(d->file, &Zembra::Tag::track);
}

void MPEGTag::setTitle(const String &s) {
  setBoth<const String &>(d->file, &Zembra::Tag::setTitle, s);
}
void MPEGTag::setArtist(const String &s) {
  setBoth<const String &>(d->file, &Zembra::Tag::setArtist, s);
}
void MPEGTag::setAlbum(const String &s) {
  setBoth<const String &>(d->file, &Zembra::Tag::setAlbum, s);
}
void MPEGTag::setComment(const String &s) {
  setBoth<const String &>(d->file, &Zembra::Tag::setComment, s);
}
void MPEGTag::setGenre(const String &s) {
  setBoth<const String &>(d->file, &Zembra::Tag::setGenre, s);
}
void MPEGTag::setYear(unsigned int i) {
  setBoth<unsigned int>(d->file, &Zembra::Tag::setYear, i);
}
void MPEGTag::setTrack(unsigned int i) {
  setBoth<unsigned int>(d->file, &Zembra::Tag::setTrack, i);
}

PropertyMap MPEGTag::properties() const {
  File *f = d->file;
  return combinedProperties({f->id3v2Tag(), f->apeTag(), f->id3v1Tag()});
}

PropertyMap MPEGTag::setProperty(const String &key, const StringList &values) {
  File *f = d->file;
  return setCombinedProperty({f->id3v2Tag(true), f->apeTag(), f->id3v1Tag(true)}, key, values);
}

} // namespace MPEG
} // namespace Zembra
