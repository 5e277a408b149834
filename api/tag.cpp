// Tag: the default emptiness test and field copying.
#include "tag.h"

#include "zfile.h"

namespace Zembra {

// Builds the key-based property interface on the virtual getters and setters of the seven fields,
// so a format class that supplies just those can already read and write properties. Reads start
// from properties(), which property() and combinedProperties() consult; writes end in
// setProperty(), where a call with no values means removal. What a write could not keep comes back
// as a map of leftovers, which the calling method merges or chooses from. The File methods at the
// end forward to whatever tag() gives, and hand the input back when that is null.
Tag::Tag() = default;
Tag::~Tag() = default;

bool Tag::isEmpty() const {
  return title().isEmpty() && artist().isEmpty() && album().isEmpty() && comment().isEmpty() &&
         genre().isEmpty() && year() == 0 && track() == 0;
}

String Tag::trackText(unsigned int track, const String &old) {
  const String number = String::number(static_cast<int>(track));
  const int slash = old.find("/");
  // A slash with nothing after it carries no total: for "3/" the slash is at 1 and 1 + 1 >= 2, so
  // the bare number is returned.
  if (slash < 0 || static_cast<unsigned int>(slash) + 1 >= old.size()) return number;
  return number + old.substr(static_cast<unsigned int>(slash));
}

void Tag::copyFields(const Tag *source, Tag *target, bool overwrite) {
  if (!source || !target)
    return;
  // Empty source fields are copied too, so they clear what the target held.
  if (overwrite) {
    target->setTitle(source->title());
    target->setArtist(source->artist());
    target->setAlbum(source->album());
    target->setComment(source->comment());
    target->setGenre(source->genre());
    target->setYear(source->year());
    target->setTrack(source->track());
    return;
  }
  // Each field is judged on its own, so the target can keep its title and still take the source's
  // album.
  if (target->title().isEmpty())
    target->setTitle(source->title());
  if (target->artist().isEmpty())
    target->setArtist(source->artist());
  if (target->album().isEmpty())
    target->setAlbum(source->album());
  if (target->comment().isEmpty())
    target->setComment(source->comment());
  if (target->genre().isEmpty())
    target->setGenre(source->genre());
  if (target->year() == 0)
    target->setYear(source->year());
  if (target->track() == 0)
    target->setTrack(source->track());
}

namespace {
// The seven generic fields and their keys.
enum GenericField { Title, Artist, Album, Comment, Genre, Year, Track, NotGeneric };

// The match is exact, so callers pass the key in upper case. The keys must stay in the order of
// the enum, because the index found is cast to it; NotGeneric comes last and so doubles as their
// count.
GenericField genericField(const String &upperKey) {
  static const char *const keys[] = {"TITLE", "ARTIST", "ALBUM",      "COMMENT",
                                     "GENRE", "DATE",   "TRACKNUMBER"};
  for (int i = 0; i < NotGeneric; ++i) {
    if (upperKey == keys[i]) return static_cast<GenericField>(i);
  }
  return NotGeneric;
}

bool isNumber(const String &s) {
  // Nine digits at most: 999999999 still fits a 32-bit int, so the later toInt() cannot overflow.
  if (s.isEmpty() || s.size() > 9) return false;
  for (unsigned int i = 0; i < s.size(); ++i) {
    if (s[static_cast<int>(i)] < '0' || s[static_cast<int>(i)] > '9') return false;
  }
  return true;
}
} // namespace

PropertyMap Tag::properties() const {
  PropertyMap map;
  const String texts[] = {title(), artist(), album(), comment(), genre()};
  const char *const keys[] = {"TITLE", "ARTIST", "ALBUM", "COMMENT", "GENRE"};
  for (int i = 0; i < 5; ++i) {
    if (!texts[i].isEmpty()) map.insert(keys[i], texts[i]);
  }
  if (year()) map.insert("DATE", String::number(static_cast<int>(year())));
  if (track()) map.insert("TRACKNUMBER", String::number(static_cast<int>(track())));
  return map;
}

PropertyMap Tag::setProperties(const PropertyMap &properties) {
  PropertyMap notStored;
  const PropertyMap old = this->properties();
  // Walks a snapshot taken before any change, so removals cannot disturb the loop. Both loops call
  // the virtual setProperty(), so a format's override applies here as well.
  for (PropertyMap::ConstIterator it = old.begin(); it != old.end(); ++it) {
    if (!properties.contains(it->first)) notStored.merge(setProperty(it->first, StringList()));
  }
  for (PropertyMap::ConstIterator it = properties.begin(); it != properties.end(); ++it)
    notStored.merge(setProperty(it->first, it->second));
  return notStored;
}

StringList Tag::property(const String &key) const {
  // Goes through the virtual properties(), so a format that overrides that alone answers here with
  // its own keys.
  return properties().value(key);
}

PropertyMap Tag::setProperty(const String &key, const StringList &values) {
  const String upperKey = key.upper();
  PropertyMap notStored;
  const GenericField field = genericField(upperKey);
  if (field == NotGeneric) {
    notStored.insert(upperKey, values);
    return notStored;
  }
  // One value each; the rest cannot be stored.
  const String value = values.isEmpty() ? String() : values.front();
  // Values after the first are leftovers: for "A" and "B" the field gets "A" and "B" is returned.
  StringList rest;
  for (StringList::ConstIterator it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) rest.append(*it);
  }
  switch (field) {
  case Title:
    setTitle(value);
    break;
  case Artist:
    setArtist(value);
    break;
  case Album:
    setAlbum(value);
    break;
  case Comment:
    setComment(value);
    break;
  case Genre:
    setGenre(value);
    break;
  case Year:
  case Track: {
    // Only a number, or a date that begins with the year.
    const String number = field == Year ? value.substr(0, 4) : value;
    // A track of "3/12" fails here because of the slash: the field keeps its old number and all
    // the values are returned.
    if (!value.isEmpty() && !isNumber(number)) {
      notStored.insert(upperKey, values);
      return notStored;
    }
    const unsigned int n = static_cast<unsigned int>(number.toInt());
    if (field == Year)
      setYear(n);
    else
      setTrack(n);
    // The field holds only the year: "2024-05-01" sets 2024, and the full date goes back in front
    // of the other leftovers, which keeps the order given.
    if (field == Year && value.size() > 4) rest.prepend(value);
    break;
  }
  case NotGeneric:
    break;
  }
  notStored.insert(upperKey, rest);
  return notStored;
}

void Tag::removeProperty(const String &key) {
  setProperty(key, StringList());
}

PropertyMap Tag::combinedProperties(std::initializer_list<const Tag *> tags) {
  PropertyMap map;
  for (const Tag *t : tags) {
    if (!t) continue;
    const PropertyMap own = t->properties();
    for (PropertyMap::ConstIterator it = own.begin(); it != own.end(); ++it) {
      // The first holder's list is taken whole; values are not joined across tags.
      if (!map.contains(it->first)) map.insert(it->first, it->second);
    }
  }
  return map;
}

PropertyMap Tag::setCombinedProperty(std::initializer_list<Tag *> tags, const String &key,
                                     const StringList &values) {
  PropertyMap notStored;
  bool anyTag = false;
  bool stored = false;
  // Every tag is written even after one has stored everything. A single complete success makes the
  // result empty, whatever the other tags refused.
  for (Tag *t : tags) {
    if (!t) continue;
    const PropertyMap left = t->setProperty(key, values);
    anyTag = true;
    if (left.isEmpty())
      stored = true;
    else if (notStored.isEmpty())
      notStored = left;
  }
  if (!anyTag) notStored.insert(key, values);
  return stored ? PropertyMap() : notStored;
}

// The file's fields are its tag's.
PropertyMap File::properties() const {
  const Tag *t = tag();
  return t ? t->properties() : PropertyMap();
}

PropertyMap File::setProperties(const PropertyMap &properties) {
  Tag *t = tag();
  return t ? t->setProperties(properties) : properties;
}

StringList File::property(const String &key) const {
  const Tag *t = tag();
  return t ? t->property(key) : StringList();
}

PropertyMap File::setProperty(const String &key, const StringList &values) {
  Tag *t = tag();
  if (t) return t->setProperty(key, values);
  PropertyMap notStored;
  notStored.insert(key, values);
  return notStored;
}

void File::removeProperty(const String &key) {
  setProperty(key, StringList());
}

} // namespace Zembra
