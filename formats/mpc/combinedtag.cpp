// CombinedTag: first-preferred reads and write-through to both tags.
#include "combinedtag.h"

namespace Zembra {

// Answers each generic field from the first tag and falls back to the second when the first is
// null, passed over or has an empty value, while setters go to both. The public methods only pass
// a small lambda to text(), number() or set(), which hold the null checks and the fallback rule.
// The property methods bypass these helpers and hand both pointers on as they are, null or not.
class CombinedTag::CombinedTagPrivate {
public:
  Tag *first = nullptr;
  Tag *second = nullptr;
  bool passEmptyFirst = false;

  // The first tag, unless it is passed over for being empty.
  const Tag *asked() const {
    // isEmpty() is asked anew on each read, so a first tag filled by a setter counts from the next
    // read on.
    return first && !(passEmptyFirst && first->isEmpty()) ? first : nullptr;
  }

  template <typename Getter> String text(Getter get) const {
    if (const Tag *t = asked()) {
      const String s = get(t);
      if (!s.isEmpty()) return s;
    }
    return second ? get(second) : String::null;
  }
  // Zero counts as unset: with years 0 and 1999 the result is 1999, with 2001 and 1999 it is 2001.
  template <typename Getter> unsigned int number(Getter get) const {
    if (const Tag *t = asked()) {
      const unsigned int n = get(t);
      if (n != 0) return n;
    }
    return second ? get(second) : 0;
  }
  // Ignores passEmptyFirst, so an empty first tag is still written. Clearing a field must reach
  // both tags, or the second's old value would show through on the next read.
  template <typename Setter> void set(Setter put) {
    if (first) put(first);
    if (second) put(second);
  }
};

CombinedTag::CombinedTag(Tag *first, Tag *second) : d(new CombinedTagPrivate) {
  d->first = first;
  d->second = second;
}

CombinedTag::CombinedTag(Tag *first, Tag *second, bool passEmptyFirst)
    : CombinedTag(first, second) {
  d->passEmptyFirst = passEmptyFirst;
}

CombinedTag::~CombinedTag() {
  // Frees only the private data; both tags stay with their owner and must outlive any call made
  // through this view.
  delete d;
}

String CombinedTag::title() const {
  return d->text([](const Tag *t) { return t->title(); });
}
String CombinedTag::artist() const {
  return d->text([](const Tag *t) { return t->artist(); });
}
String CombinedTag::album() const {
  return d->text([](const Tag *t) { return t->album(); });
}
String CombinedTag::comment() const {
  return d->text([](const Tag *t) { return t->comment(); });
}
String CombinedTag::genre() const {
  return d->text([](const Tag *t) { return t->genre(); });
}
unsigned int CombinedTag::year() const {
  return d->number([](const Tag *t) { return t->year(); });
}
unsigned int CombinedTag::track() const {
  return d->number([](const Tag *t) { return t->track(); });
}

void CombinedTag::setTitle(const String &s) {
  d->set([&](Tag *t) { t->setTitle(s); });
}
void CombinedTag::setArtist(const String &s) {
  d->set([&](Tag *t) { t->setArtist(s); });
}
void CombinedTag::setAlbum(const String &s) {
  d->set([&](Tag *t) { t->setAlbum(s); });
}
void CombinedTag::setComment(const String &s) {
  d->set([&](Tag *t) { t->setComment(s); });
}
void CombinedTag::setGenre(const String &s) {
  d->set([&](Tag *t) { t->setGenre(s); });
}
void CombinedTag::setYear(unsigned int i) {
  d->set([&](Tag *t) { t->setYear(i); });
}
void CombinedTag::setTrack(unsigned int i) {
  d->set([&](Tag *t) { t->setTrack(i); });
}

PropertyMap CombinedTag::properties() const {
  // passEmptyFirst plays no part here; the first tag is handed over even when empty.
  return combinedProperties({d->first, d->second});
}

PropertyMap CombinedTag::setProperty(const String &key, const StringList &values) {
  return setCombinedProperty({d->first, d->second}, key, values);
}

} // namespace Zembra
