// MPEG::MPEGTag: the combined ID3v2/APE/ID3v1 view of an MPEG file.
#include "mpegtag.h"

#include "apetag.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpegfile.h"

namespace Zembra {
namespace MPEG {

class MPEGTag::MPEGTagPrivate {
public:
  explicit MPEGTagPrivate(File *f) : file(f), slots(f->tagSlots()) {}
  File *file;
  File::TagSlots slots;
};

MPEGTag::MPEGTag(File *file) : d(new MPEGTagPrivate(file)) {}

MPEGTag::~MPEGTag() {
  delete d;
}

namespace {
bool isUnset(const String &s) {
  return s.isEmpty();
}
bool isUnset(unsigned int n) {
  return n == 0;
}

// ID3v2, then APE, unless the value is unset; then ID3v1 (even if unset), else `none`. The APE
// tag is read too: players that prefer it show its values.
template <class Slots, class T>
T pick(const Slots &slots, T (Zembra::Tag::*getter)() const, const T &none) {
  const Zembra::Tag *const preferred[] = {*slots.id3v2, *slots.ape};
  for (const Zembra::Tag *t : preferred) {
    if (!t) continue;
    T value = (t->*getter)();
    if (!isUnset(value)) return value;
  }
  if (const Zembra::Tag *t = *slots.id3v1) return (t->*getter)();
  return none;
}

// Both ID3 tags, made when missing, and the APE tag when there is one: a tag left with the old
// value would show it to the players that read that tag.
template <class T> void setAll(File *file, void (Zembra::Tag::*setter)(T), T value) {
  (file->id3v2Tag(true)->*setter)(value);
  if (Zembra::Tag *ape = file->apeTag()) (ape->*setter)(value);
  (file->id3v1Tag(true)->*setter)(value);
}
} // namespace

String MPEGTag::title() const {
  return pick(d->slots, &Zembra::Tag::title, String::null);
}
String MPEGTag::artist() const {
  return pick(d->slots, &Zembra::Tag::artist, String::null);
}
String MPEGTag::album() const {
  return pick(d->slots, &Zembra::Tag::album, String::null);
}
String MPEGTag::comment() const {
  return pick(d->slots, &Zembra::Tag::comment, String::null);
}
String MPEGTag::genre() const {
  return pick(d->slots, &Zembra::Tag::genre, String::null);
}
unsigned int MPEGTag::year() const {
  return pick(d->slots, &Zembra::Tag::year, 0u);
}
unsigned int MPEGTag::track() const {
  return pick(d->slots, &Zembra::Tag::track, 0u);
}

void MPEGTag::setTitle(const String &s) {
  setAll<const String &>(d->file, &Zembra::Tag::setTitle, s);
}
void MPEGTag::setArtist(const String &s) {
  setAll<const String &>(d->file, &Zembra::Tag::setArtist, s);
}
void MPEGTag::setAlbum(const String &s) {
  setAll<const String &>(d->file, &Zembra::Tag::setAlbum, s);
}
void MPEGTag::setComment(const String &s) {
  setAll<const String &>(d->file, &Zembra::Tag::setComment, s);
}
void MPEGTag::setGenre(const String &s) {
  setAll<const String &>(d->file, &Zembra::Tag::setGenre, s);
}
void MPEGTag::setYear(unsigned int i) {
  setAll<unsigned int>(d->file, &Zembra::Tag::setYear, i);
}
void MPEGTag::setTrack(unsigned int i) {
  setAll<unsigned int>(d->file, &Zembra::Tag::setTrack, i);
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
