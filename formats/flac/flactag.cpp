// FLAC::Tag: reading in order of preference and writing through to every tag.
#include "flactag.h"

#include "id3v1tag.h"
#include "id3v2tag.h"
#include "xiphcomment.h"

namespace Zembra {
namespace FLAC {

namespace {

// Asks the slots in order and returns the first non-empty answer. With an empty title in the
// comment and "A" in the ID3v2 tag the result is "A", and the ID3v1 tag is never asked.
template <typename Getter> String firstString(const Zembra::Tag *const (&tags)[3], Getter get) {
  if (tags[0]) {
    const String s = get(tags[0]);
    if (!s.isEmpty()) return s;
  }
  if (tags[1]) {
    const String s = get(tags[1]);
    if (!s.isEmpty()) return s;
  }
  // Nothing is left to fall back on, so the last slot's answer goes out even when it is empty.
  if (tags[2]) return get(tags[2]);
  return String::null;
}

// Zero counts as missing here: track 0 in the comment and 7 in the ID3v2 tag gives 7.
template <typename Getter>
unsigned int firstNumber(const Zembra::Tag *const (&tags)[3], Getter get) {
  if (tags[0]) {
    const unsigned int n = get(tags[0]);
    if (n != 0) return n;
  }
  if (tags[1]) {
    const unsigned int n = get(tags[1]);
    if (n != 0) return n;
  }
  if (tags[2]) return get(tags[2]);
  return 0;
}

} // namespace

class Tag::TagPrivate {
public:
  // Comment, ID3v2, ID3v1: the order of preference when reading.
  const Zembra::Tag *tags[3] = {nullptr, nullptr, nullptr};
  // The same three tags as in `tags`, here writable and with their own types. Both sets must
  // change together, or reads and writes would reach different tags.
  Ogg::XiphComment *xiphComment = nullptr;
  ID3v2::Tag *id3v2Tag = nullptr;
  ID3v1::Tag *id3v1Tag = nullptr;

  // Writing to each tag present also makes clearing work: if only the comment's title were
  // emptied, firstString() would fall through to the old title in a lower tag. With no tags at all
  // a setter does nothing.
  template <typename Setter> void set(Setter put) {
    if (xiphComment) put(static_cast<Zembra::Tag *>(xiphComment));
    if (id3v2Tag) put(static_cast<Zembra::Tag *>(id3v2Tag));
    if (id3v1Tag) put(static_cast<Zembra::Tag *>(id3v1Tag));
  }
};

Tag::Tag(Ogg::XiphComment *xiphComment, ID3v2::Tag *id3v2Tag, ID3v1::Tag *id3v1Tag)
    : d(new TagPrivate) {
  setTags(xiphComment, id3v2Tag, id3v1Tag);
}

Tag::~Tag() {
  // Frees only the private record; the borrowed tags stay with their owner.
  delete d;
}

void Tag::setTags(Ogg::XiphComment *xiphComment, ID3v2::Tag *id3v2Tag, ID3v1::Tag *id3v1Tag) {
  d->xiphComment = xiphComment;
  d->id3v2Tag = id3v2Tag;
  d->id3v1Tag = id3v1Tag;
  d->tags[0] = xiphComment;
  d->tags[1] = id3v2Tag;
  d->tags[2] = id3v1Tag;
}

// Clears the pointer in both sets, so that neither a getter nor a setter can reach the dropped
// tag. The other two keep their places in the order.
void Tag::dropID3v2Tag() {
  d->id3v2Tag = nullptr;
  d->tags[1] = nullptr;
}

String Tag::title() const {
  return firstString(d->tags, [](const Zembra::Tag *t) { return t->title(); });
}
String Tag::artist() const {
  return firstString(d->tags, [](const Zembra::Tag *t) { return t->artist(); });
}
String Tag::album() const {
  return firstString(d->tags, [](const Zembra::Tag *t) { return t->album(); });
}
String Tag::comment() const {
  return firstString(d->tags, [](const Zembra::Tag *t) { return t->comment(); });
}
String Tag::genre() const {
  return firstString(d->tags, [](const Zembra::Tag *t) { return t->genre(); });
}
unsigned int Tag::year() const {
  return firstNumber(d->tags, [](const Zembra::Tag *t) { return t->year(); });
}
unsigned int Tag::track() const {
  return firstNumber(d->tags, [](const Zembra::Tag *t) { return t->track(); });
}

void Tag::setTitle(const String &s) {
  d->set([&](Zembra::Tag *t) { t->setTitle(s); });
}
void Tag::setArtist(const String &s) {
  d->set([&](Zembra::Tag *t) { t->setArtist(s); });
}
void Tag::setAlbum(const String &s) {
  d->set([&](Zembra::Tag *t) { t->setAlbum(s); });
}
void Tag::setComment(const String &s) {
  d->set([&](Zembra::Tag *t) { t->setComment(s); });
}
void Tag::setGenre(const String &s) {
  d->set([&](Zembra::Tag *t) { t->setGenre(s); });
}
void Tag::setYear(unsigned int i) {
  d->set([&](Zembra::Tag *t) { t->setYear(i); });
}
// The ID3v1 tag stores 0 for a track above 255, while the others are handed the full number.
void Tag::setTrack(unsigned int i) {
  d->set([&](Zembra::Tag *t) { t->setTrack(i); });
}

PropertyMap Tag::properties() const {
  return combinedProperties({d->tags[0], d->tags[1], d->tags[2]});
}

// Passes the typed pointers rather than `tags`, whose entries are const and cannot be written
// through.
PropertyMap Tag::setProperty(const String &key, const StringList &values) {
  return setCombinedProperty({d->xiphComment, d->id3v2Tag, d->id3v1Tag}, key, values);
}

} // namespace FLAC
} // namespace Zembra
