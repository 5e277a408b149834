// MP4::Tag: reading, changing and rendering the items of an ilst box.
#include "mp4tag.h"

#include "id3v1genres.h"
#include "mp4atom.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zfile.h"
#include "zpictureblock.h"
#include "zsplice.h"
#include "zstring.h"

#include <algorithm>
#include <cstring>

namespace Zembra {
namespace MP4 {

namespace {

const ByteVector freeformAtom("----");

// Values this large (covers, mostly) stay in the file until asked for, and a save copies them
// file to file.
const unsigned int deferFrom = 32 * 1024;
// Small items are read through a window of this size rather than one read each.
const unsigned int windowSize = 4096;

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

String decodeText(int type, const ByteVector &value) {
  if (type == Tag::TypeUTF16 || type == 5) return String(value, String::UTF16BE);
  return String(value, String::UTF8);
}

String decodeText(const Tag::Data &d) {
  return decodeText(d.type, d.value);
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

unsigned int bigEndian32(const char *p) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return static_cast<unsigned int>(u[0]) << 24 | u[1] << 16 | u[2] << 8 | u[3];
}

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
  std::vector<DataValue> data;
  // As read, in pieces (a large value still in the file); empty for items made or changed here.
  std::vector<DeferredBytes> raw;
  bool parsed = false; // false: not understood, kept as it is and not offered
};

// Where the bytes of an item list come from: in hand, or its file (large values left there).
class Tag::ItemSource {
public:
  explicit ItemSource(const ByteVector &bytes) : m_bytes(bytes), m_length(bytes.size()) {}
  ItemSource(Zembra::File *file, long offset, unsigned int length)
      : m_file(file), m_offset(offset), m_length(length) {}

  bool inFile() const { return m_file != nullptr; }
  // The bytes of a list in hand (length() of them); null for a list in the file.
  const char *inHand() const {
    return m_file ? nullptr : static_cast<const ByteVector &>(m_bytes).data();
  }
  unsigned int length() const { return m_length; }
  // `n` bytes at `at`, shorter when they run short; from the file through a window that
  // reaches no further than `upTo`.
  ByteVector read(unsigned int at, unsigned int n, unsigned int upTo) {
    if (!m_file) return m_bytes.mid(at, n);
    if (at >= m_windowAt && n <= m_window.size() && at - m_windowAt <= m_window.size() - n)
      return m_window.mid(at - m_windowAt, n);
    // The window ends where a page of the file does: the file's own read windows are whole
    // pages, and one that ran into the next page would have the file read a window more.
    const long from = m_offset + static_cast<long>(at);
    const unsigned int toPage = windowSize - static_cast<unsigned int>(from % windowSize);
    const unsigned int take = std::max(n, std::min(toPage, upTo > at ? upTo - at : 0));
    m_file->seek(m_offset + at);
    ByteVector b = m_file->readBlock(take);
    if (take == n) return b;
    m_window = b;
    m_windowAt = at;
    return b.mid(0, n);
  }
  DeferredBytes defer(unsigned int at, unsigned int n) const {
    return DeferredBytes(m_file, m_offset + at, n);
  }

private:
  ByteVector m_bytes;
  Zembra::File *m_file = nullptr;
  long m_offset = 0;
  unsigned int m_length = 0;
  ByteVector m_window;
  unsigned int m_windowAt = 0;
};

// A box header with a 32-bit size.
class Tag::TagPrivate {
public:
  std::vector<Item> items;
  // An item list read whole waits here, unparsed, until more than the generic fields is asked
  // for: those are found in its bytes.
  ByteVector unparsed;
  bool hasUnparsed = false;
  // Large covers of such a list, walked when it was read (their pictures left in the file),
  // each with the items after it up to the next, which wait as `unparsed` does for those
  // before the first.
  struct Cover {
    Item item;
    ByteVector after;
  };
  std::vector<Cover> covers;
};

std::vector<Tag::Item> &Tag::itemList() const {
  if (d->hasUnparsed) {
    d->hasUnparsed = false;
    const ByteVector payload = d->unparsed;
    d->unparsed = ByteVector();
    std::vector<TagPrivate::Cover> covers;
    covers.swap(d->covers);
    Tag *self = const_cast<Tag *>(this);
    self->parse(payload);
    for (TagPrivate::Cover &cover : covers) {
      d->items.push_back(std::move(cover.item));
      self->parse(cover.after);
    }
  }
  return d->items;
}

Tag::Tag() : d(new TagPrivate) {}

Tag::Tag(const ByteVector &ilstPayload) : d(new TagPrivate) {
  parse(ilstPayload);
}

Tag::~Tag() {
  delete d;
}

void Tag::read(Zembra::File *file, long offset, unsigned int length) {
  if (length < deferFrom) {
    // Nothing in it is large enough to leave in the file: one read.
    file->seek(offset);
    d->unparsed = file->readBlock(length);
    d->hasUnparsed = true;
    return;
  }
  ItemSource source(file, offset, length);
  if (!readAroundCovers(source, file, offset)) parse(source);
}

bool Tag::readAroundCovers(ItemSource &source, Zembra::File *file, long offset) {
  // Where the items lie, up to the first that is no box, as parse() goes.
  const unsigned int length = source.length();
  std::vector<std::pair<unsigned int, unsigned int>> boxes;
  for (unsigned int at = 0; length - at >= 8;) {
    const ByteVector head = source.read(at, 8, length);
    if (head.size() != 8) break;
    const char *bytes = static_cast<const ByteVector &>(head).data();
    const unsigned int size = bigEndian32(bytes);
    if (size < 8 || size > length - at) break;
    // Another large item might be asked for a field: the list is parsed whole.
    if (size >= deferFrom && std::memcmp(bytes + 4, "covr", 4) != 0) return false;
    boxes.emplace_back(at, size);
    at += size;
  }
  // The runs of small items between the covers, in hand; each cover walked on its own, as
  // parse() walks it in the list.
  unsigned int runFrom = 0, runTo = 0;
  // The run up to here, where it waits; false when it came short: its items read whole are
  // kept, and the list ends there, as it ends parse().
  const auto takeRun = [&] {
    ByteVector &waiting = d->covers.empty() ? d->unparsed : d->covers.back().after;
    if (runTo == runFrom) return true;
    const unsigned int wanted = runTo - runFrom;
    waiting = source.read(runFrom, wanted, length);
    runFrom = runTo;
    if (waiting.size() == wanted) return true;
    unsigned int kept = 0;
    const char *bytes = static_cast<const ByteVector &>(waiting).data();
    while (waiting.size() - kept >= 8) {
      const unsigned int size = bigEndian32(bytes + kept);
      if (size < 8 || size > waiting.size() - kept) break;
      kept += size;
    }
    waiting = waiting.mid(0, kept);
    return false;
  };
  for (const std::pair<unsigned int, unsigned int> &box : boxes) {
    if (box.second < deferFrom) {
      runTo += box.second;
      continue;
    }
    if (!takeRun()) break;
    runFrom = runTo = box.first + box.second;
    ItemSource cover(file, offset + static_cast<long>(box.first), box.second);
    const size_t before = d->items.size();
    parse(cover);
    // A cover that could not be read ends the list there, as it ends parse().
    if (d->items.size() == before) break;
    d->covers.push_back(TagPrivate::Cover{std::move(d->items.back()), ByteVector()});
    d->items.pop_back();
  }
  takeRun();
  d->hasUnparsed = true;
  return true;
}

void Tag::reread() {
  // Items as read stay as they are (a large value where the save moved it), and so do changed
  // ones of plain values (no names, no genre to turn into text): they already are what
  // parsing their bytes would give. The others are parsed from what was written.
  const auto keep = [](const Item &item) {
    if (item.parsed && item.atom == "gnre") return false;
    return !item.raw.empty() || (item.parsed && !item.data.empty() && item.atom != freeformAtom);
  };
  const bool hasGenreText = indexOf("\xA9gen") >= 0;
  std::vector<Item> &items = itemList();
  std::vector<ByteVector> rendered(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    if (keep(items[i])) continue;
    std::vector<DeferredBytes> pieces;
    renderItem(items[i], hasGenreText, pieces);
    for (const DeferredBytes &piece : pieces)
      rendered[i].append(piece.data());
  }
  std::vector<Item> old;
  old.swap(items);
  for (size_t i = 0; i < old.size(); ++i) {
    if (keep(old[i]))
      items.push_back(std::move(old[i]));
    else
      parse(rendered[i]);
  }
}

void Tag::parse(const ByteVector &payload) {
  ItemSource source(payload);
  parse(source);
}

void Tag::parse(ItemSource &source) {
  const unsigned int length = source.length();
  unsigned int at = 0;
  // The items of a list in hand are counted first, for one allocation of the right size; a
  // list in the file (a large cover in it) is not read twice for that, and makes room for
  // the dozen or two items that such lists hold.
  if (source.inFile()) {
    if (d->items.capacity() < 16) d->items.reserve(16);
  } else {
    size_t count = 0;
    for (unsigned int p = 0; length - p >= 8; ++count) {
      const unsigned int size = bigEndian32(source.inHand() + p);
      if (size < 8 || size > length - p) break;
      p += size;
    }
    d->items.reserve(d->items.size() + count + 1);
  }
  const auto dropLast = [this] { d->items.pop_back(); };
  // Box headers of a list in hand are looked at where they lie, with no vector made for each.
  const char *const inHand = source.inHand();
  // Filled only for a list in the file.
  ByteVector head, childHead;
  while (length - at >= 8) {
    const char *headBytes = inHand ? inHand + at : nullptr;
    if (!inHand) {
      head = source.read(at, 8, length);
      if (head.size() != 8) return;
      headBytes = static_cast<const ByteVector &>(head).data();
    }
    const unsigned int size = bigEndian32(headBytes);
    if (size < 8 || size > length - at) {
      // What follows is no box: damage that a save leaves out, as it would hide the items
      // written after it from every reader.
      ZEMBRA_DEBUG("MP4::Tag::parse() -- An item runs past the item list; the rest is dropped.");
      return;
    }
    // Made in place; an item cut short is taken back out.
    d->items.emplace_back();
    Item &item = d->items.back();
    // A large item is read box by box, its large values left in the file; a small one whole.
    const bool large = source.inFile() && size >= deferFrom;
    ByteVector whole;
    // A large item's bytes in hand are taken as one piece for each stretch between values left
    // in the file: from `pendingFrom` to where the walk has come.
    unsigned int pendingFrom = at;
    const auto flushPending = [&](unsigned int to) {
      if (to == pendingFrom) return true;
      const ByteVector piece = source.read(pendingFrom, to - pendingFrom, to);
      if (piece.size() != to - pendingFrom) return false;
      item.raw.emplace_back(piece);
      pendingFrom = to;
      return true;
    };
    const char *wholeBytes = nullptr;
    if (!large) {
      whole = source.read(at, size, length);
      if (whole.size() != size) return dropLast();
      item.raw.emplace_back(whole);
      wholeBytes = static_cast<const ByteVector &>(whole).data();
      item.atom = whole.mid(4, 4);
    } else {
      item.atom = head.mid(4, 4);
    }
    const bool freeform = std::memcmp(headBytes + 4, "----", 4) == 0;
    const bool cover = std::memcmp(headBytes + 4, "covr", 4) == 0;
    item.parsed = true;
    unsigned int c = 8;
    while (item.parsed && size - c >= 8) {
      const char *childBytes = wholeBytes ? wholeBytes + c : nullptr;
      if (large) {
        childHead = source.read(at + c, 8, at + c + 8);
        if (childHead.size() != 8) return dropLast();
        childBytes = static_cast<const ByteVector &>(childHead).data();
      }
      const unsigned int csize = bigEndian32(childBytes);
      const char *ctype = childBytes + 4;
      const bool isData = std::memcmp(ctype, "data", 4) == 0;
      const bool isMean = std::memcmp(ctype, "mean", 4) == 0;
      const bool isName = std::memcmp(ctype, "name", 4) == 0;
      if (csize < 8 || csize > size - c) {
        item.parsed = false;
        break;
      }
      const bool deferred = large && isData && csize >= deferFrom + 16;
      // The box (its 16-byte head when its value stays in the file) at `base` of `box`: the
      // item's bytes themselves for a small item.
      ByteVector readBox;
      const ByteVector &box = large ? readBox : whole;
      unsigned int base = 0;
      if (large) {
        const unsigned int n = deferred ? 8 : csize - 8;
        readBox = source.read(at + c, 8 + n, at + c + 8 + n);
        if (readBox.size() != 8 + n) return dropLast();
      } else {
        base = c;
      }
      if (isData && csize >= 16) {
        DataValue v;
        v.first = static_cast<int>(readBE(box, base + 9, 3));
        if (deferred) {
          if (!flushPending(at + c + 16)) return dropLast();
          v.second = source.defer(at + c + 16, csize - 16);
          item.raw.push_back(v.second);
          pendingFrom = at + c + csize;
        } else {
          v.second = box.mid(base + 16, csize - 16);
        }
        item.data.push_back(std::move(v));
      } else if (freeform && (isMean || isName) && csize >= 12 && item.data.empty()) {
        const String s(box.mid(base + 12, csize - 12), String::UTF8);
        (isMean ? item.mean : item.name) = s;
      } else if (!(cover && isName)) {
        item.parsed = false;
      }
      c += csize;
    }
    // The rest, not walked, is kept as it is: left in the file when it is large.
    if (large && size - c >= deferFrom) {
      if (!flushPending(at + c)) return dropLast();
      item.raw.push_back(source.defer(at + c, size - c));
      pendingFrom = at + size;
    }
    if (large && !flushPending(at + size)) return dropLast();
    if (item.data.empty() || c != size || (freeform && item.name.isEmpty())) item.parsed = false;
    at += size;
  }
}

ByteVector Tag::render() const {
  std::vector<DeferredBytes> pieces;
  renderPieces(pieces);
  ByteVectorList parts;
  for (const DeferredBytes &piece : pieces)
    parts.append(piece.data());
  return parts.toByteVector(ByteVector());
}

void Tag::renderPieces(std::vector<DeferredBytes> &out) const {
  const bool hasGenreText = indexOf("\xA9gen") >= 0;
  for (const Item &item : itemList())
    renderItem(item, hasGenreText, out);
}

void Tag::renderItem(const Item &item, bool hasGenreText, std::vector<DeferredBytes> &out) const {
  if (item.parsed && item.atom == "gnre") {
    // The numeric genre gives way to its name, as current taggers write it.
    const String name = genre();
    if (hasGenreText) return;
    const std::vector<DataValue> &g = item.data;
    if (!name.isEmpty() && g.size() == 1 && g[0].second.size() == 2) {
      const ByteVector text = name.data(String::UTF8);
      ByteVector v = boxHeader(8 + 16 + text.size(), ByteVector("\xA9gen"));
      v.append(boxHeader(16 + text.size(), "data"));
      v.append(renderBE(TypeUTF8, 4));
      v.append(ByteVector(4, 0));
      v.append(text);
      out.emplace_back(v);
      return;
    }
  }
  if (!item.raw.empty()) {
    out.insert(out.end(), item.raw.begin(), item.raw.end());
    return;
  }
  // Headers in hand, values as they are: a large cover is not copied.
  ByteVector names;
  if (item.atom == freeformAtom) {
    names.append(renderFullBoxString("mean", item.mean));
    names.append(renderFullBoxString("name", item.name));
  }
  unsigned long long size = 8 + names.size();
  for (const DataValue &v : item.data)
    size += 16 + v.second.size();
  ByteVector head = boxHeader(size, item.atom);
  head.append(names);
  for (const DataValue &v : item.data) {
    head.append(boxHeader(16 + v.second.size(), "data"));
    head.append(renderBE(static_cast<unsigned int>(v.first) & 0xFFFFFF, 4));
    head.append(ByteVector(4, 0));
    out.emplace_back(head);
    out.push_back(v.second);
    head = ByteVector();
  }
  if (!head.isEmpty()) out.emplace_back(head);
}

int Tag::indexOf(const ByteVector &atom) const {
  const std::vector<Item> &items = itemList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].parsed && items[i].atom == atom) return static_cast<int>(i);
  }
  return -1;
}

int Tag::indexOfFreeform(const String &name, const String &mean) const {
  const String n = name.upper();
  const std::vector<Item> &items = itemList();
  for (size_t i = 0; i < items.size(); ++i) {
    const Item &it = items[i];
    if (it.parsed && it.atom == freeformAtom && it.mean == mean && it.name.upper() == n)
      return static_cast<int>(i);
  }
  return -1;
}

bool Tag::contains(const ByteVector &atom) const {
  return indexOf(atom) >= 0;
}

std::vector<Tag::Data> Tag::data(const ByteVector &atom) const {
  std::vector<Data> out;
  const int i = indexOf(atom);
  if (i < 0) return out;
  for (const DataValue &v : itemList()[static_cast<size_t>(i)].data)
    out.push_back(Data{v.first, v.second.data()});
  return out;
}

void Tag::dataValues(const ByteVector &atom, std::vector<DataValue> &out) const {
  const int i = indexOf(atom);
  if (i < 0)
    out.clear();
  else
    out = itemList()[static_cast<size_t>(i)].data;
}

void Tag::setData(const ByteVector &atom, const std::vector<Data> &values) {
  std::vector<DataValue> v;
  for (const Data &value : values)
    v.emplace_back(value.type, DeferredBytes(value.value));
  setDataValues(atom, v);
}

void Tag::setDataValues(const ByteVector &atom, const std::vector<DataValue> &values) {
  const int i = indexOf(atom);
  std::vector<Item> &items = itemList();
  if (values.empty()) {
    remove(atom);
    return;
  }
  Item item;
  item.atom = atom;
  item.data = values;
  item.parsed = true;
  if (i < 0) {
    items.push_back(item);
  } else {
    items[static_cast<size_t>(i)] = item;
    // Later duplicates would shadow nothing but still be written: drop them.
    for (size_t j = items.size(); j-- > static_cast<size_t>(i) + 1;) {
      if (items[j].parsed && items[j].atom == atom)
        items.erase(items.begin() + static_cast<long>(j));
    }
  }
}

void Tag::remove(const ByteVector &atom) {
  std::vector<Item> &items = itemList();
  for (size_t j = items.size(); j-- > 0;) {
    if (items[j].parsed && items[j].atom == atom) items.erase(items.begin() + static_cast<long>(j));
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

template <typename Use>
auto Tag::withFirstValue(const char *atom, const Use &use) const
    -> decltype(use(0, std::declval<const ByteVector &>())) {
  if (d->hasUnparsed && std::memcmp(atom, "----", 4) != 0 && std::memcmp(atom, "covr", 4) != 0) {
    int type = 0;
    ByteVector value;
    if (firstUnparsedValue(atom, type, value)) return use(type, value);
    return {};
  }
  for (const Item &it : itemList()) {
    if (it.parsed && it.atom.size() == 4 && std::memcmp(it.atom.data(), atom, 4) == 0) {
      if (it.data.empty()) return {};
      return use(it.data.front().first, it.data.front().second.data());
    }
  }
  return {};
}

bool Tag::firstUnparsedValue(const char *atom, int &type, ByteVector &value) const {
  // What parse() makes of the list: items up to the first that is no box; of an atom with
  // neither names nor covers, one that parse() understands is a run of data boxes of 16 bytes
  // or more, filling it exactly.
  const auto findIn = [&](const ByteVector &list) {
    const char *const p = list.data();
    const unsigned int length = list.size();
    for (unsigned int at = 0; length - at >= 8;) {
      const unsigned int size = bigEndian32(p + at);
      if (size < 8 || size > length - at) return false;
      if (std::memcmp(p + at + 4, atom, 4) == 0) {
        unsigned int c = 8, firstAt = 0;
        while (size - c >= 8) {
          const unsigned int csize = bigEndian32(p + at + c);
          if (csize < 16 || csize > size - c || std::memcmp(p + at + c + 4, "data", 4) != 0) break;
          if (firstAt == 0) firstAt = at + c;
          c += csize;
        }
        if (firstAt != 0 && c == size) {
          type = static_cast<int>(readBE(list, firstAt + 9, 3));
          value = list.mid(firstAt + 16, bigEndian32(p + firstAt) - 16);
          return true;
        }
      }
      at += size;
    }
    return false;
  };
  // The items between large covers wait in runs of whole boxes, each such a list.
  if (findIn(d->unparsed)) return true;
  for (const TagPrivate::Cover &cover : d->covers) {
    if (findIn(cover.after)) return true;
  }
  return false;
}

String Tag::firstText(const char *atom) const {
  return withFirstValue(atom,
                        [](int type, const ByteVector &value) { return decodeText(type, value); });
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
  // 0, no genre, when there is no value of two bytes.
  const int index = withFirstValue("gnre", [](int, const ByteVector &g) {
    return g.size() == 2 ? static_cast<int>(readU16(g, 0)) : 0;
  });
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
  for (const Item &it : itemList()) {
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
  for (const Item &it : itemList()) {
    if (!it.parsed || it.atom != freeformAtom || it.mean != "com.apple.iTunes") continue;
    String key = it.name.upper();
    for (const FreeformKey &k : freeformKeys) {
      if (key == String(k.name).upper()) key = k.key;
    }
    StringList values;
    for (const DataValue &v : it.data)
      values.append(decodeText(v.first, v.second.data()));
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
  return withFirstValue(atom, [which](int, const ByteVector &v) {
    return v.size() >= 6 ? readU16(v, 2 + 2 * static_cast<unsigned int>(which)) : 0u;
  });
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
  for (const DataValue &v : itemList()[static_cast<size_t>(i)].data)
    l.append(decodeText(v.first, v.second.data()));
  return l;
}

void Tag::setFreeform(const String &name, const StringList &values, const String &mean) {
  int i = indexOfFreeform(name, mean);
  std::vector<Item> &items = itemList();
  if (values.isEmpty()) {
    while (i >= 0) {
      items.erase(items.begin() + i);
      i = indexOfFreeform(name, mean);
    }
    return;
  }
  Item item;
  item.atom = freeformAtom;
  item.mean = mean;
  item.name = i >= 0 ? items[static_cast<size_t>(i)].name : name;
  item.parsed = true;
  for (const String &s : values)
    item.data.emplace_back(TypeUTF8, DeferredBytes(s.data(String::UTF8)));
  if (i < 0)
    items.push_back(item);
  else
    items[static_cast<size_t>(i)] = item;
}

std::vector<std::pair<String, String>> Tag::freeformNames() const {
  std::vector<std::pair<String, String>> l;
  for (const Item &it : itemList()) {
    if (it.parsed && it.atom == freeformAtom) l.emplace_back(it.mean, it.name);
  }
  return l;
}

} // namespace MP4
} // namespace Zembra
