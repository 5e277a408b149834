// RIFF::AIFF::TextTag: the native text chunks' values.
#include "aifftexttag.h"

namespace Zembra {
namespace RIFF {
namespace AIFF {

namespace {
// The position here indexes values and changed, and the getters below use it as a literal (2 is
// "ANNO" in comment()), so a reorder must change them too.
const char *const ids[] = {"NAME", "AUTH", "ANNO", "(c) "};
const int idCount = 4;

// Gives -1 for an unknown identifier; callers test for it before indexing the arrays.
int indexOf(const ByteVector &id) {
  for (int i = 0; i < idCount; ++i) {
    if (id == ids[i]) return i;
  }
  return -1;
}
} // namespace

class TextTag::TextTagPrivate {
public:
  String values[idCount];
  bool changed[idCount] = {false, false, false, false};
};

TextTag::TextTag() : d(new TextTagPrivate) {}

TextTag::~TextTag() {
  delete d;
}

String TextTag::text(const ByteVector &id) const {
  const int i = indexOf(id);
  return i < 0 ? String::null : d->values[i];
}

void TextTag::setText(const ByteVector &id, const String &text, bool changed) {
  const int i = indexOf(id);
  if (i < 0) return;
  // Setting an equal text leaves the mark as it was, so an untouched chunk is not rewritten. Going
  // from "A" to "B" and back to "A" still ends marked, as each step differs.
  if (changed && d->values[i] == text) return;
  d->values[i] = text;
  if (changed) d->changed[i] = true;
}

bool TextTag::isChanged(const ByteVector &id) const {
  const int i = indexOf(id);
  return i >= 0 && d->changed[i];
}

// Called after a successful save only; a failed one keeps the marks for the next try.
void TextTag::clearChanged() {
  for (bool &c : d->changed)
    c = false;
}

void TextTag::clear() {
  // Goes through setText() so that each text actually emptied is marked as changed.
  for (const char *id : ids)
    setText(id, String());
}

String TextTag::title() const {
  return d->values[0];
}
String TextTag::artist() const {
  return d->values[1];
}
String TextTag::album() const {
  return String::null;
}
String TextTag::comment() const {
  return d->values[2];
}
String TextTag::genre() const {
  return String::null;
}
unsigned int TextTag::year() const {
  return 0;
}
unsigned int TextTag::track() const {
  return 0;
}
String TextTag::copyright() const {
  return d->values[3];
}

void TextTag::setTitle(const String &s) {
  setText("NAME", s);
}
void TextTag::setArtist(const String &s) {
  setText("AUTH", s);
}
void TextTag::setAlbum(const String &) {}
void TextTag::setComment(const String &s) {
  setText("ANNO", s);
}
void TextTag::setGenre(const String &) {}
void TextTag::setYear(unsigned int) {}
void TextTag::setTrack(unsigned int) {}

bool TextTag::isEmpty() const {
  for (const String &s : d->values) {
    if (!s.isEmpty()) return false;
  }
  return true;
}

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra
