// MP4::Tag: reading, changing and rendering the items of an ilst box.
#include "mp4tag.h"

#include "id3v1genres.h"
#include "mp4atom.h"
#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace MP4 {

namespace {

const ByteVector freeformAtom("----");

// A box header with a 32-bit size.
ByteVector boxHeader(unsigned int size, const ByteVector &type) {
  ByteVector v = renderBE(size, 4);
  v.append(type);
  return v;
}

ByteVector renderFullBoxString(const char *type, const String &s) {
  const ByteVector text = s.data(String::UTF8);
  ByteVector v = boxHeader(12 + text.size(), ByteVector(type));
  v.append(ByteVector(4, 0));
  v.append(text);
  return v;
}

String decodeText(const Tag::Data &d) {
  if (d.type == Tag::TypeUTF16 || d.type == 5) return String(d.value, String::UTF16BE);
  return String(d.value, String::UTF8);
}

struct AtomKey {
  const char *key;
  const char *atom;
};
const AtomKey atomKeys[] = {{"TITLE", "\xA9nam"},
                            {"ARTIST", "\xA9"
                                       "ART"},
                            {"ALBUM", "\xA9"
                                      "alb"},
                            {"ALBUMARTIST", "aART"},
                            {"DATE", "\xA9"
                                     "day"},
                            {"GENRE", "\xA9gen"},
                            {"COMMENT", "\xA9"
                                        "cmt"},
                            {"COMPOSER", "\xA9wrt"},
                            {"LYRICS", "\xA9lyr"},
                            {"GROUPING", "\xA9grp"},
                            {"COPYRIGHT", "cprt"},
                            {"ENCODEDBY", "\xA9too"},
                            {"TITLESORT", "sonm"},
                            {"ARTISTSORT", "soar"},
                            {"ALBUMSORT", "soal"},
                            {"ALBUMARTISTSORT", "soaa"},
                            {"COMPOSERSORT", "soco"},
                            {"WORK", "\xA9wrk"}};

// Keys whose freeform names are not the key itself.
struct FreeformKey {
  const char *key;
  const char *name;
};
const FreeformKey freeformKeys[] = {{"MUSICBRAINZ_TRACKID", "MusicBrainz Track Id"},
                                    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
                                    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
                                    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
                                    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
                                    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
                                    {"MUSICBRAINZ_WORKID", "MusicBrainz Work Id"},
                                    {"ACOUSTID_ID", "Acoustid Id"},
                                    {"ACOUSTID_FINGERPRINT", "Acoustid Fingerprint"},
                                    {"RELEASECOUNTRY", "MusicBrainz Album Release Country"},
                                    {"RELEASETYPE", "MusicBrainz Album Type"},
                                    {"RELEASESTATUS", "MusicBrainz Album Status"}};

bool isDigits(const String &s) {
  if (s.isEmpty()) return false;
  for (unsigned int i = 0; i < s.size(); ++i) {
    const unsigned int ch = s[static_cast<int>(i)];
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

} // namespace

struct Tag::Item {
  ByteVector atom;
  String mean, name; // freeform items only
  std::vector<Data> data;
  ByteVector raw;      // as read; empty for items made or changed here
  bool parsed = false; // false: not understood, kept as it is and not offered
};

class Tag::TagPrivate {
public:
  std::vector<Item> items;
};

Tag::Tag() : d(new TagPrivate) {}

Tag::Tag(const ByteVector &ilstPayload) : d(new TagPrivate) {
  parse(ilstPayload);
}

Tag::~Tag() {
  delete d;
}

void Tag::reread() {
  // Item by item, so that no copy of the whole list (a large cover with it) is made: an item
  // as read stays a view of its bytes, and a changed one of plain values (no names, no genre
  // to turn into text) already is what parsing its bytes would give.
  std::vector<ByteVectorList> rendered;
  renderItems(rendered);
  std::vector<Item> old;
  old.swap(d->items);
  for (size_t i = 0; i < old.size(); ++i) {
    const Item &item = old[i];
    if (item.raw.isEmpty() && item.parsed && !item.data.empty() && item.atom != freeformAtom &&
        item.atom != "gnre")
      d->items.push_back(item);
    else
      parse(rendered[i].toByteVector(ByteVector()));
  }
}

void Tag::parse(const ByteVector &payload) {
  unsigned int at = 0;
  while (payload.size() - at >= 8) {
    const unsigned int size = readU32(payload, at);
    Item item;
    item.atom = payload.mid(at + 4, 4);
    if (size < 8 || size > payload.size() - at) {
      // What follows is no box: damage that a save leaves out, as it would hide the items
      // written after it from every reader.
      ZEMBRA_DEBUG("MP4::Tag::parse() -- An item runs past the item list; the rest is dropped.");
      return;
    }
    item.raw = payload.mid(at, size);
    const bool freeform = item.atom == freeformAtom;
    const bool cover = item.atom == "covr";
    item.parsed = true;
    unsigned int c = 8;
    while (item.parsed && size - c >= 8) {
      const unsigned int csize = readU32(item.raw, c);
      const ByteVector ctype = item.raw.mid(c + 4, 4);
      if (csize < 8 || csize > size - c) {
        item.parsed = false;
        break;
      }
      if (ctype == "data" && csize >= 16) {
        Data v;
        v.type = static_cast<int>(readBE(item.raw, c + 9, 3));
        v.value = item.raw.mid(c + 16, csize - 16);
        item.data.push_back(v);
      } else if (freeform && (ctype == "mean" || ctype == "name") && csize >= 12 &&
                 item.data.empty()) {
        const String s(item.raw.mid(c + 12, csize - 12), String::UTF8);
        (ctype == "mean" ? item.mean : item.name) = s;
      } else if (!(cover && ctype == "name")) {
        item.parsed = false;
      }
      c += csize;
    }
    if (item.data.empty() || c != size || (freeform && item.name.isEmpty())) item.parsed = false;
    d->items.push_back(item);
    at += size;
  }
}

ByteVector Tag::render() const {
  ByteVectorList pieces;
  renderPieces(pieces);
  return pieces.toByteVector(ByteVector());
}

void Tag::renderPieces(ByteVectorList &out) const {
  std::vector<ByteVectorList> items;
  renderItems(items);
  for (const ByteVectorList &item : items)
    out.append(item);
}

void Tag::renderItems(std::vector<ByteVectorList> &out) const {
  const bool hasGenreText = indexOf("\xA9gen") >= 0;
  out.assign(d->items.size(), ByteVectorList());
  for (size_t i = 0; i < d->items.size(); ++i) {
    const Item &item = d->items[i];
    if (item.parsed && item.atom == "gnre") {
      // The numeric genre gives way to its name, as current taggers write it.
      const String name = genre();
      if (hasGenreText) continue;
      if (!name.isEmpty() && item.data.size() == 1 && item.data[0].value.size() == 2) {
        Item text;
        text.atom = ByteVector("\xA9gen");
        text.data.push_back(Data{TypeUTF8, name.data(String::UTF8)});
        ByteVector v = boxHeader(8 + 16 + text.data[0].value.size(), text.atom);
        v.append(boxHeader(16 + text.data[0].value.size(), "data"));
        v.append(renderBE(TypeUTF8, 4));
        v.append(ByteVector(4, 0));
        v.append(text.data[0].value);
        out[i].append(v);
        continue;
      }
    }
    if (!item.raw.isEmpty()) {
      out[i].append(item.raw);
      continue;
    }
    // Headers in hand, values as they are: a large cover is not copied.
    ByteVector names;
    if (item.atom == freeformAtom) {
      names.append(renderFullBoxString("mean", item.mean));
      names.append(renderFullBoxString("name", item.name));
    }
    unsigned long long size = 8 + names.size();
    for (const Data &v : item.data)
      size += 16 + v.value.size();
    ByteVector head = boxHeader(size, item.atom);
    head.append(names);
    for (const Data &v : item.data) {
      head.append(boxHeader(16 + v.value.size(), "data"));
      head.append(renderBE(static_cast<unsigned int>(v.type) & 0xFFFFFF, 4));
      head.append(ByteVector(4, 0));
      out[i].append(head);
      out[i].append(v.value);
      head = ByteVector();
    }
    if (!head.isEmpty()) out[i].append(head);
  }
}

int Tag::indexOf(const ByteVector &atom) const {
  for (size_t i = 0; i < d->items.size(); ++i) {
    if (d->items[i].parsed && d->items[i].atom == atom) return static_cast<int>(i);
  }
  return -1;
}

int Tag::indexOfFreeform(const String &name, const String &mean) const {
  const String n = name.upper();
  for (size_t i = 0; i < d->items.size(); ++i) {
    const Item &it = d->items[i];
    if (it.parsed && it.atom == freeformAtom && it.mean == mean && it.name.upper() == n)
      return static_cast<int>(i);
  }
  return -1;
}

bool Tag::contains(const ByteVector &atom) const {
  return indexOf(atom) >= 0;
}

std::vector<Tag::Data> Tag::data(const ByteVector &atom) const {
  const int i = indexOf(atom);
  return i < 0 ? std::vector<Data>() : d->items[static_cast<size_t>(i)].data;
}

void Tag::setData(const ByteVector &atom, const std::vector<Data> &values) {
  const int i = indexOf(atom);
  if (values.empty()) {
    remove(atom);
    return;
  }
  Item item;
  item.atom = atom;
  item.data = values;
  item.parsed = true;
  if (i < 0) {
    d->items.push_back(item);
  } else {
    d->items[static_cast<size_t>(i)] = item;
    // Later duplicates would shadow nothing but still be written: drop them.
    for (size_t j = d->items.size(); j-- > static_cast<size_t>(i) + 1;) {
      if (d->items[j].parsed && d->items[j].atom == atom)
        d->items.erase(d->items.begin() + static_cast<long>(j));
    }
  }
}

void Tag::remove(const ByteVector &atom) {
  for (size_t j = d->items.size(); j-- > 0;) {
    if (d->items[j].parsed && d->items[j].atom == atom)
      d->items.erase(d->items.begin() + static_cast<long>(j));
  }
}

StringList Tag::text(const ByteVector &atom) const {
  StringList l;
  for (const Data &v : data(atom))
    l.append(decodeText(v));
  return l;
}

void Tag::setText(const ByteVector &atom, const StringList &values) {
  std::vector<Data> data;
  for (const String &s : values)
    data.push_back(Data{TypeUTF8, s.data(String::UTF8)});
  setData(atom, data);
}

String Tag::firstText(const char *atom) const {
  const StringList l = text(ByteVector(atom));
  return l.isEmpty() ? String() : l.front();
}

void Tag::setFirstText(const char *atom, const String &s) {
  StringList l;
  if (!s.isEmpty()) l.append(s);
  setText(ByteVector(atom), l);
}

String Tag::title() const {
  return firstText("\xA9nam");
}
String Tag::artist() const {
  return firstText("\xA9"
                   "ART");
}
String Tag::album() const {
  return firstText("\xA9"
                   "alb");
}
String Tag::comment() const {
  return firstText("\xA9"
                   "cmt");
}

String Tag::genre() const {
  const String text = firstText("\xA9gen");
  if (!text.isEmpty()) return text;
  const std::vector<Data> g = data("gnre");
  if (g.empty() || g[0].value.size() != 2) return String();
  const int index = static_cast<int>(readU16(g[0].value, 0));
  // Out of range: no name rather than a wrong one.
  return index >= 1 && index <= 192 ? ID3v1::genreName(index - 1) : String();
}

unsigned int Tag::year() const {
  const String day = firstText("\xA9"
                               "day");
  if (day.size() < 4) return 0;
  unsigned int y = 0;
  for (unsigned int i = 0; i < 4; ++i) {
    const unsigned int c = day[static_cast<int>(i)];
    if (c < '0' || c > '9') return 0;
    y = y * 10 + static_cast<unsigned int>(c - '0');
  }
  return y;
}

unsigned int Tag::track() const {
  return trackNumber();
}

void Tag::setTitle(const String &s) {
  setFirstText("\xA9nam", s);
}
void Tag::setArtist(const String &s) {
  setFirstText("\xA9"
               "ART",
               s);
}
void Tag::setAlbum(const String &s) {
  setFirstText("\xA9"
               "alb",
               s);
}
void Tag::setComment(const String &s) {
  setFirstText("\xA9"
               "cmt",
               s);
}
void Tag::setGenre(const String &s) {
  remove("gnre");
  setFirstText("\xA9gen", s);
}
void Tag::setYear(unsigned int i) {
  setFirstText("\xA9"
               "day",
               i == 0 ? String() : String::number(static_cast<int>(i)));
}
void Tag::setTrack(unsigned int i) {
  setTrack(i, i == 0 ? 0 : trackTotal());
}

bool Tag::isEmpty() const {
  for (const Item &it : d->items) {
    if (it.parsed) return false;
  }
  return true;
}

PropertyMap Tag::properties() const {
  PropertyMap map;
  for (const AtomKey &k : atomKeys) {
    const StringList values = text(ByteVector(k.atom));
    if (!values.isEmpty()) map.insert(k.key, values);
  }
  if (!map.contains("GENRE") && !genre().isEmpty()) map.insert("GENRE", genre());
  const struct {
    const char *key;
    unsigned int value;
  } numbers[] = {{"TRACKNUMBER", trackNumber()},
                 {"TRACKTOTAL", trackTotal()},
                 {"DISCNUMBER", discNumber()},
                 {"DISCTOTAL", discTotal()}};
  for (const auto &n : numbers) {
    if (n.value) map.insert(n.key, String::number(static_cast<int>(n.value)));
  }
  if (hasInteger("tmpo")) map.insert("BPM", String::number(static_cast<int>(integer("tmpo"))));
  if (hasInteger("cpil")) map.insert("COMPILATION", StringList(integer("cpil") ? "1" : "0"));
  for (const Item &it : d->items) {
    if (!it.parsed || it.atom != freeformAtom || it.mean != "com.apple.iTunes") continue;
    String key = it.name.upper();
    for (const FreeformKey &k : freeformKeys) {
      if (key == String(k.name).upper()) key = k.key;
    }
    StringList values;
    for (const Data &v : it.data)
      values.append(decodeText(v));
    map.insert(key, values);
  }
  return map;
}

PropertyMap Tag::setProperty(const String &key, const StringList &values) {
  const String upperKey = key.upper();
  PropertyMap notStored;
  for (const AtomKey &k : atomKeys) {
    if (upperKey != k.key) continue;
    if (upperKey == "GENRE") remove("gnre");
    setText(ByteVector(k.atom), values);
    return notStored;
  }
  const String value = values.isEmpty() ? String() : values.front();
  StringList rest;
  for (StringList::ConstIterator it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) rest.append(*it);
  }
  const bool track = upperKey == "TRACKNUMBER" || upperKey == "TRACKTOTAL";
  const bool disc = upperKey == "DISCNUMBER" || upperKey == "DISCTOTAL";
  if (track || disc || upperKey == "BPM" || upperKey == "COMPILATION") {
    if (!value.isEmpty() && !isDigits(value)) {
      notStored.insert(upperKey, values);
      return notStored;
    }
    const unsigned int n = value.isEmpty() ? 0 : static_cast<unsigned int>(value.toInt());
    if (upperKey == "TRACKNUMBER") setTrack(n, trackTotal());
    if (upperKey == "TRACKTOTAL") setTrack(trackNumber(), n);
    if (upperKey == "DISCNUMBER") setDisc(n, discTotal());
    if (upperKey == "DISCTOTAL") setDisc(discNumber(), n);
    if (upperKey == "BPM") {
      if (value.isEmpty())
        remove("tmpo");
      else
        setInteger("tmpo", n & 0x7FFF, 2);
    }
    if (upperKey == "COMPILATION") {
      if (value.isEmpty())
        remove("cpil");
      else
        setInteger("cpil", n ? 1 : 0, 1);
    }
    notStored.insert(upperKey, rest);
    return notStored;
  }
  // Freeform names are kept to printable ASCII, as the other formats' keys are.
  for (unsigned int i = 0; i < upperKey.size(); ++i) {
    const unsigned int ch = upperKey[static_cast<int>(i)];
    if (ch < 0x20 || ch > 0x7E) {
      ZEMBRA_DEBUG("MP4::Tag::setProperty() -- A key must be printable ASCII.");
      notStored.insert(upperKey, values);
      return notStored;
    }
  }
  String name = upperKey;
  for (const FreeformKey &k : freeformKeys) {
    if (upperKey == k.key) name = k.name;
  }
  setFreeform(name, values);
  return notStored;
}

unsigned int Tag::pairValue(const char *atom, int which) const {
  const std::vector<Data> v = data(ByteVector(atom));
  if (v.empty() || v[0].value.size() < 6) return 0;
  return readU16(v[0].value, 2 + 2 * static_cast<unsigned int>(which));
}

void Tag::setPair(const char *atom, unsigned int number, unsigned int total, unsigned int size) {
  if (number == 0 && total == 0) {
    remove(ByteVector(atom));
    return;
  }
  ByteVector v(size, 0);
  const ByteVector n = renderBE(number & 0xFFFF, 2), t = renderBE(total & 0xFFFF, 2);
  v[2] = n[0];
  v[3] = n[1];
  v[4] = t[0];
  v[5] = t[1];
  setData(ByteVector(atom), {Data{TypeImplicit, v}});
}

void Tag::setTrack(unsigned int number, unsigned int total) {
  setPair("trkn", number, total, 8);
}

void Tag::setDisc(unsigned int number, unsigned int total) {
  setPair("disk", number, total, 6);
}

bool Tag::hasInteger(const ByteVector &atom) const {
  const std::vector<Data> v = data(atom);
  if (v.empty()) return false;
  const unsigned int n = v[0].value.size();
  return n == 1 || n == 2 || n == 3 || n == 4 || n == 8;
}

long long Tag::integer(const ByteVector &atom) const {
  if (!hasInteger(atom)) return 0;
  const ByteVector value = data(atom)[0].value;
  const unsigned int n = value.size();
  unsigned long long u = readBE(value, 0, n);
  // Signed by its length.
  if (n < 8 && (u >> (8 * n - 1)) != 0) u |= ~0ULL << (8 * n);
  return static_cast<long long>(u);
}

void Tag::setInteger(const ByteVector &atom, long long value, unsigned int width) {
  setData(atom, {Data{TypeSignedInt, renderBE(static_cast<unsigned long long>(value), width)}});
}

StringList Tag::freeform(const String &name, const String &mean) const {
  StringList l;
  const int i = indexOfFreeform(name, mean);
  if (i < 0) return l;
  for (const Data &v : d->items[static_cast<size_t>(i)].data)
    l.append(decodeText(v));
  return l;
}

void Tag::setFreeform(const String &name, const StringList &values, const String &mean) {
  int i = indexOfFreeform(name, mean);
  if (values.isEmpty()) {
    while (i >= 0) {
      d->items.erase(d->items.begin() + i);
      i = indexOfFreeform(name, mean);
    }
    return;
  }
  Item item;
  item.atom = freeformAtom;
  item.mean = mean;
  item.name = i >= 0 ? d->items[static_cast<size_t>(i)].name : name;
  item.parsed = true;
  for (const String &s : values)
    item.data.push_back(Data{TypeUTF8, s.data(String::UTF8)});
  if (i < 0)
    d->items.push_back(item);
  else
    d->items[static_cast<size_t>(i)] = item;
}

std::vector<std::pair<String, String>> Tag::freeformNames() const {
  std::vector<std::pair<String, String>> l;
  for (const Item &it : d->items) {
    if (it.parsed && it.atom == freeformAtom) l.emplace_back(it.mean, it.name);
  }
  return l;
}

} // namespace MP4
} // namespace Zembra
