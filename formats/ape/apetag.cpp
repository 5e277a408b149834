// APE::Tag: reading an APE tag from a file at its footer, editing its items, and rendering it.
#include "apetag.h"

#include "apetagpieces.h"

#include "lyrics3.h"
#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zfieldnumbers.h"
#include "zfile.h"
#include "zpictureblock.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace Zembra {
namespace APE {

namespace {
const char *const TitleKey = "TITLE";
const char *const ArtistKey = "ARTIST";
const char *const AlbumKey = "ALBUM";
const char *const CommentKey = "COMMENT";
const char *const GenreKey = "GENRE";
const char *const YearKey = "YEAR";
const char *const TrackKey = "TRACK";

enum Field { TitleField, ArtistField, AlbumField, CommentField, GenreField, YearField, TrackField };

const char *const fieldKeys[] = {TitleKey, ArtistKey, AlbumKey, CommentKey,
                                 GenreKey, YearKey,   TrackKey};
// Their lengths, and the longest.
const unsigned int fieldKeySizes[] = {5, 6, 5, 7, 5, 4, 5};
const unsigned int maxFieldKeySize = 7;
// The keys the fields are looked up by in the map, made once: a lookup then builds no key.
// Only ever passed by const reference, so their records are never written after they are made.
const String &fieldKey(Field field) {
  static const String keys[] = {TitleKey, ArtistKey, AlbumKey, CommentKey,
                                GenreKey, YearKey,   TrackKey};
  return keys[field];
}

// Item areas at least this large are read item by item, so that a large binary value (a cover)
// is read from the file only when it is asked for; smaller ones are read whole.
const unsigned int itemByItemSize = 64 * 1024;
// Binary values of at least this many bytes are left in the file until asked for.
const unsigned int deferredValueSize = 32 * 1024;
// Read of an item at once: its sizes, flags and key lie in it.
const unsigned int itemHeadSize = 1024;
// Small items are read through a window of this size.
const unsigned int windowSize = 4096;
// The item keys of the picture types, by type number.
const char *const coverArtKeys[] = {"Cover Art (Other)",
                                    "Cover Art (Icon)",
                                    "Cover Art (Other Icon)",
                                    "Cover Art (Front)",
                                    "Cover Art (Back)",
                                    "Cover Art (Leaflet)",
                                    "Cover Art (Media)",
                                    "Cover Art (Lead Artist)",
                                    "Cover Art (Artist)",
                                    "Cover Art (Conductor)",
                                    "Cover Art (Band)",
                                    "Cover Art (Composer)",
                                    "Cover Art (Lyricist)",
                                    "Cover Art (Recording Location)",
                                    "Cover Art (During Recording)",
                                    "Cover Art (During Performance)",
                                    "Cover Art (Video Capture)",
                                    "Cover Art (Fish)",
                                    "Cover Art (Illustration)",
                                    "Cover Art (Band Logotype)",
                                    "Cover Art (Publisher Logotype)"};
const int coverArtKeyCount = sizeof(coverArtKeys) / sizeof(coverArtKeys[0]);

// The picture type of a cover art key (upper case); Other for one not in the table, -1 for a
// key that is no cover art.
int coverArtType(const String &upperKey) {
  if (upperKey.find("COVER ART") != 0) return -1;
  for (int i = 0; i < coverArtKeyCount; ++i) {
    if (upperKey == String(coverArtKeys[i]).upper()) return i;
  }
  return Picture::Other;
}

// Where the file name of a cover art value ends, or -1.
int fileNameEnd(const DeferredBytes &value) {
  ByteVector head = value.head(4096);
  if (head.size() < value.size() && head.find(ByteVector(1, '\0')) < 0) head = value.data();
  return head.find(ByteVector(1, '\0'));
}

} // namespace

class Tag::TagPrivate {
public:
  Zembra::File *file = nullptr;
  long footerOffset = -1;
  Footer footer;
  // The items as read, in file order, until the map by key is asked for: reading a few
  // fields then builds no map and no upper-cased key. The first item of a key is the one kept.
  std::vector<Item> parsed;
  ItemListMap items;
  // Before that, the items are kept as the bytes each was read from, with where its key and
  // value lie: the generic fields are answered from those bytes, and Items are made only when
  // more is asked for.
  // The bytes read for the items: the item area, or the windows it was read through; the
  // first is kept apart, as most tags are read in one.
  ByteVector firstBuffer;
  std::vector<ByteVector> moreBuffers;
  unsigned int bufferCount = 0;
  const ByteVector &buffer(unsigned int i) const {
    return i == 0 ? firstBuffer : moreBuffers[i - 1];
  }
  unsigned int addBuffer(const ByteVector &bytes) {
    if (bufferCount == 0)
      firstBuffer = bytes;
    else
      moreBuffers.push_back(bytes);
    return bufferCount++;
  }
  struct Span {
    // What Item::parse() is given: `size` bytes at `offset` of a buffer.
    unsigned int buffer = 0;
    unsigned int offset = 0;
    unsigned int size = 0;
    unsigned int keySize = 0;
    unsigned int valueSize = 0;
    unsigned int type = 0;
    long deferredAt = -1; // where a value left in the file lies
  };
  std::vector<Span> spans;
  bool inSpans = false;
  // The first span of each field's key, or -1.
  int fieldSpan[TrackField + 1] = {-1, -1, -1, -1, -1, -1, -1};

  // The spans made into Items, as parsing each one's bytes makes them.
  void makeItems() {
    if (!inSpans) return;
    inSpans = false;
    parsed.reserve(parsed.size() + spans.size());
    for (const Span &span : spans) {
      parsed.emplace_back();
      Item &item = parsed.back();
      item.parse(bytesOf(span));
      if (span.deferredAt >= 0) item.deferValue(file, span.deferredAt, span.valueSize);
    }
    spans = std::vector<Span>();
    firstBuffer = ByteVector();
    moreBuffers = std::vector<ByteVector>();
    bufferCount = 0;
  }
  // The raw value of an item whose value was read.
  ByteVector valueOf(const Span &span) const {
    return buffer(span.buffer).mid(span.offset + 9 + span.keySize, span.valueSize);
  }
  ByteVector bytesOf(const Span &span) const {
    return buffer(span.buffer).mid(span.offset, span.size);
  }
  // Through a const view: the non-const data() would copy a buffer shared with the file.
  const char *dataOf(const Span &span) const { return buffer(span.buffer).data() + span.offset; }
  // The key and value of the item the span's bytes (at least 11) start with.
  void locate(Span &span) const {
    const Item::Layout l = Item::layoutOf(dataOf(span), span.size);
    span.keySize = l.keySize;
    span.valueSize = l.valueSize;
    span.type = (l.flags >> 1) & 3;
  }
  // Keeps the span, and which field its key is.
  void add(Span &&span) {
    if (span.keySize > 0) classify(dataOf(span) + 8, span.keySize, static_cast<int>(spans.size()));
    spans.push_back(std::move(span));
  }
  // Which field, if any, the key of the span at `index` is; a key of plain ASCII is compared
  // upper-cased as it is, any other as decoded.
  void classify(const char *key, unsigned int size, int index) {
    char upper[maxFieldKeySize];
    for (unsigned int i = 0; i < size; ++i) {
      const unsigned char c = static_cast<unsigned char>(key[i]);
      if (c >= 0x80) {
        for (int f = TitleField; f <= TrackField; ++f) {
          if (fieldSpan[f] < 0 && Item::keyBytesAre(key, size, fieldKeys[f])) fieldSpan[f] = index;
        }
        return;
      }
      if (i < maxFieldKeySize)
        upper[i] = static_cast<char>(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    }
    if (size > maxFieldKeySize) return;
    for (int f = TitleField; f <= TrackField; ++f) {
      if (fieldKeySizes[f] == size && std::memcmp(upper, fieldKeys[f], size) == 0) {
        if (fieldSpan[f] < 0) fieldSpan[f] = index;
        return;
      }
    }
  }
  ItemListMap &map() {
    makeItems();
    // Each item is moved into its place (as Map::insert, a key already there keeps its item).
    for (Item &item : parsed) {
      const String key = item.key().upper();
      if (!items.contains(key)) std::swap(items[key].d, item.d);
    }
    parsed.clear();
    return items;
  }
  const Item *find(Field field) const {
    if (!parsed.empty()) {
      for (const Item &item : parsed)
        if (item.hasUpperKey(fieldKeys[field])) return &item;
      return nullptr;
    }
    ItemListMap::ConstIterator it = items.find(fieldKey(field));
    return it == items.end() ? nullptr : &it->second;
  }
  // text(field).toInt() while the items are spans.
  int spanNumber(Field field) {
    const int i = fieldSpan[field];
    if (i < 0) return 0;
    const Span &span = spans[static_cast<size_t>(i)];
    if (span.deferredAt >= 0) return text(field).toInt();
    return Item::numberOf(span.type, valueOf(span));
  }
  String text(Field field) {
    if (inSpans) {
      const int i = fieldSpan[field];
      if (i < 0) return String::null;
      const Span &span = spans[static_cast<size_t>(i)];
      if (span.deferredAt < 0) return Item::textOf(span.type, valueOf(span));
      makeItems(); // a value in the file is the Item's to decide
    }
    // toString() is null for an empty item: asking isEmpty() first would decide it twice.
    const Item *item = find(field);
    return item ? item->toString() : String::null;
  }
  unsigned int number(Field field) {
    const int n = inSpans ? spanNumber(field) : text(field).toInt();
    return n > 0 ? static_cast<unsigned int>(n) : 0;
  }
  // Room for every item the bytes can hold (each steps at least 9 bytes on), so that the spans
  // are never copied to grow.
  void reserve(unsigned int count, unsigned int bytes) {
    spans.reserve(std::min(count, bytes / 9 + 1));
  }
};

Tag::Tag() : d(new TagPrivate) {}

Tag::Tag(Zembra::File *file, long footerOffset) : d(new TagPrivate) {
  d->file = file;
  d->footerOffset = footerOffset;
  read();
}

Tag::~Tag() {
  delete d;
}

ByteVector Tag::preamble() {
  return Footer::preamble();
}

long Tag::findFooter(Zembra::File *file, long end) {
  long lyricsStart = -1;
  return findFooter(file, end, lyricsStart);
}

long Tag::findFooter(Zembra::File *file, long end, long &lyricsStart) {
  lyricsStart = -1;
  if (!file || !file->isValid()) return -1;
  const long originalPosition = file->tell();
  // The footer of a tag that ends at `tagEnd`, or -1.
  const auto footerBefore = [file](long tagEnd) {
    const long offset = tagEnd - static_cast<long>(Footer::blockSize());
    if (tagEnd < 0 || offset < 0) return -1L;
    file->seek(offset);
    // The preamble, compared without building a vector for it.
    return file->readBlock(8) == "APETAGEX" ? offset : -1L;
  };
  long found = footerBefore(end);
  if (found < 0) {
    lyricsStart = Lyrics3::findBlock(file, end);
    found = footerBefore(lyricsStart);
  }
  file->seek(originalPosition);
  return found;
}

Tag::Place Tag::place(Zembra::File *file, long location, long sizeInFile, long end) {
  Place p;
  if (location >= 0) {
    p.offset = location;
    p.replaced = sizeInFile;
  } else {
    const long lyrics = Lyrics3::findBlock(file, end);
    p.offset = lyrics >= 0 ? lyrics : end;
    p.replaced = 0;
  }
  p.tail = end > p.offset + p.replaced ? end - p.offset - p.replaced : 0;
  return p;
}

Footer *Tag::footer() const {
  return &d->footer;
}

const ItemListMap &Tag::items() const {
  return d->map();
}

void Tag::removeItem(const String &key) {
  ItemListMap &items = d->map();
  ItemListMap::Iterator it = items.find(key.upper());
  if (it != items.end()) items.erase(it);
}

void Tag::putValue(const String &key, const String &value, bool replace) {
  if (replace) removeItem(key);
  if (value.isEmpty()) return;

  const String upperKey = key.upper();
  ItemListMap &items = d->map();
  ItemListMap::Iterator it = items.find(upperKey);
  if (replace || it == items.end()) {
    insertItem(key, Item(key, value));
    return;
  }

  // Items offer no way to extend their values in place: store a text item with the longer list.
  StringList values = it->second.values();
  values.append(value);
  Item extended(it->second.key(), values);
  extended.setReadOnly(it->second.isReadOnly());
  items.erase(it);
  items.insert(upperKey, extended);
}

void Tag::insertItem(const String &key, const Item &item) {
  // As Map::insert, a key already present keeps its item; assigning into the new entry spares
  // the two copies insert makes of the item.
  const String upperKey = key.upper();
  ItemListMap &items = d->map();
  if (!items.contains(upperKey)) items[upperKey] = item;
}

PictureList Tag::pictures() const {
  PictureList out;
  const ItemListMap &items = d->map();
  for (ItemListMap::ConstIterator it = items.begin(); it != items.end(); ++it) {
    const int type = coverArtType(it->first);
    if (type < 0 || it->second.type() != Item::Binary) continue;
    const DeferredBytes &value = it->second.rawValue();
    const int end = fileNameEnd(value);
    if (end < 0) {
      ZEMBRA_DEBUG("APE::Tag::pictures() -- A cover art item without a file name is kept as it "
                   "is.");
      continue;
    }
    Picture picture;
    picture.setType(type);
    picture.setDescription(String(value.head(static_cast<unsigned int>(end)), String::UTF8));
    const DeferredBytes image = value.from(static_cast<unsigned int>(end) + 1);
    picture.setMimeType(Picture::mimeTypeOf(image.head(16)));
    PictureData::set(picture, image);
    // The items keep no order of their own: the pictures go by type, the front cover first.
    PictureList::Iterator at = out.begin();
    while (at != out.end() && at->type() <= type)
      ++at;
    out.insert(at, picture);
  }
  return out;
}

void Tag::setPictures(const PictureList &pictures) {
  ItemListMap &items = d->map();
  std::vector<String> read;
  for (ItemListMap::ConstIterator it = items.begin(); it != items.end(); ++it) {
    if (coverArtType(it->first) >= 0 && it->second.type() == Item::Binary &&
        fileNameEnd(it->second.rawValue()) >= 0)
      read.push_back(it->first);
  }
  for (const String &key : read)
    items.erase(items.find(key));
  for (const Picture &picture : pictures) {
    const int type = picture.type();
    const String key = coverArtKeys[type >= 0 && type < coverArtKeyCount ? type : 0];
    ByteVector fileName = picture.description().data(String::UTF8);
    fileName.append('\0');
    Item item(key, StringList());
    item.setBinary(fileName, PictureData::of(picture));
    items[key.upper()] = item;
  }
}

ByteVector Tag::render() const { return TagPieces::render(*this, false).inHand(); }

Splice::Data TagPieces::render(const Tag &tag, bool keepInFile) {
  // Header, items and footer are written into one buffer sized first. A large value in hand (a
  // picture) is not copied into it but follows as a piece of its own, and a value still waiting
  // in the file as a stretch of the file.
  static constexpr unsigned int large = 64 * 1024;
  auto joined = [](const ByteVector &v) { return v.size() < large ? v.size() : 0; };
  Tag::TagPrivate *d = tag.d;
  ItemListMap &items = d->map();
  std::vector<Item::Rendered> parts;
  parts.reserve(items.size());
  unsigned int size = 0;
  unsigned long inHand = 2 * Footer::blockSize();
  for (ItemListMap::Iterator it = items.begin(); it != items.end(); ++it) {
    Item::Rendered r;
    if (!it->second.renderParts(r, keepInFile)) continue;
    size += 9 + r.key.size() + r.valueSize;
    inHand += 9 + joined(r.key) + joined(r.value) + joined(r.rest);
    parts.push_back(std::move(r));
  }

  d->footer.setItemCount(static_cast<unsigned int>(parts.size()));
  d->footer.setTagSize(size + Footer::blockSize());
  d->footer.setHasHeader(true);

  ByteVector bytes(static_cast<unsigned int>(inHand), 0);
  char *out = bytes.data();
  d->footer.renderTo(out, true);
  unsigned int at = Footer::blockSize(), from = 0;
  Splice::Data whole;
  // The buffer so far, then what follows it apart.
  auto cut = [&]() {
    whole.append(bytes.mid(from, at - from));
    from = at;
  };
  auto put = [&](const ByteVector &v) {
    if (v.isEmpty()) return;
    if (v.size() >= large) {
      cut();
      whole.append(v);
      return;
    }
    std::memcpy(out + at, v.data(), v.size());
    at += v.size();
  };
  for (const Item::Rendered &r : parts) {
    putLittle32(out + at, r.valueSize);
    putLittle32(out + at + 4, r.flags);
    at += 8;
    put(r.key);
    out[at++] = '\0';
    put(r.value);
    put(r.rest);
    if (r.waiting) {
      cut();
      PictureData::append(*r.waiting, whole);
    }
  }
  d->footer.renderTo(out + at, false);
  at += Footer::blockSize();
  cut();
  return whole;
}

void Tag::read() {
  if (!d->file || !d->file->isValid() || d->footerOffset < 0) return;

  d->file->seek(d->footerOffset);
  d->footer.setData(d->file->readBlock(Footer::blockSize()));

  const unsigned long tagSize = d->footer.tagSize();
  // A tag size below one block leaves no item area; one that reaches before the start of the
  // file is damaged. Neither is read, so no byte outside the tag is taken for an item.
  if (tagSize <= Footer::blockSize()) return;
  const long end = d->footerOffset + static_cast<long>(Footer::blockSize());
  if (static_cast<unsigned long>(end) < tagSize || d->file->length() < end) return;

  const long start = end - static_cast<long>(tagSize);
  const unsigned int size = static_cast<unsigned int>(tagSize - Footer::blockSize());
  if (size >= itemByItemSize) {
    readItemByItem(start, size);
    return;
  }
  d->file->seek(start);
  parse(d->file->readBlock(size));
}

// The items of an area of `size` bytes, the bytes of each given by `spanAt` at its position
// (false: no item can be read there).
template <typename SpanAt> void Tag::readItems(unsigned int size, const SpanAt &spanAt) {
  // Items read before stay ahead of these.
  d->makeItems();
  d->inSpans = true;
  d->reserve(d->footer.itemCount(), size);
  unsigned int position = 0;
  for (unsigned int i = 0; i < d->footer.itemCount() && position + 11 <= size; ++i) {
    TagPrivate::Span span;
    if (!spanAt(position, span)) break;
    position += span.keySize + span.valueSize + 9;
    d->add(std::move(span));
    if (position > size) break;
  }
}

// What parse() does with the whole item area at `start`, reading each item on its own and a
// large binary value not at all until it is needed.
void Tag::readItemByItem(long start, unsigned int size) {
  // The small items side by side are read through one window rather than one read each.
  int window = -1;
  unsigned int windowAt = 0;
  // `n` bytes at `position` of the area, fewer where the file ends; kept in a buffer, where
  // `span` (unless null) gets where they lie.
  const auto bytesAt = [&](unsigned int position, unsigned int n, TagPrivate::Span *span) {
    unsigned int buffer = 0, offset = 0;
    if (window >= 0 && position >= windowAt &&
        position - windowAt + static_cast<unsigned long long>(n) <=
            d->buffer(static_cast<unsigned int>(window)).size()) {
      buffer = static_cast<unsigned int>(window);
      offset = position - windowAt;
    } else {
      d->file->seek(start + static_cast<long>(position));
      buffer = d->addBuffer(
          d->file->readBlock(n >= windowSize ? n : std::min(size - position, windowSize)));
      if (n < windowSize) {
        window = static_cast<int>(buffer);
        windowAt = position;
      }
    }
    const ByteVector bytes = d->buffer(buffer).mid(offset, n);
    if (span) {
      span->buffer = buffer;
      span->offset = offset;
      span->size = bytes.size();
    }
    return bytes;
  };
  readItems(size, [&](unsigned int position, TagPrivate::Span &span) {
    const unsigned int left = size - position;
    const ByteVector head = bytesAt(position, std::min(left, itemHeadSize), &span);
    if (head.size() < 11) return false;
    const unsigned int valueLength = head.mid(0, 4).toUInt(false);
    const bool binary = ((head.mid(4, 4).toUInt(false) >> 1) & 3) == Item::Binary;
    const void *zero = std::memchr(head.data() + 8, 0, head.size() - 8);
    const int keyEnd = zero ? static_cast<int>(static_cast<const char *>(zero) - head.data()) : -1;
    const bool defer = binary && keyEnd >= 0 && valueLength >= deferredValueSize &&
                       valueLength <= left - static_cast<unsigned int>(keyEnd) - 1;
    if (defer) {
      span.keySize = static_cast<unsigned int>(keyEnd) - 8;
      span.valueSize = valueLength;
      span.type = Item::Binary;
      span.deferredAt = start + static_cast<long>(position) + keyEnd + 1;
      return true;
    }
    // As much as parse() would look at: the item, cut at the end of the area, and never less
    // than the 11 bytes it asks for.
    unsigned long long wanted = left;
    if (keyEnd >= 0)
      wanted = std::min<unsigned long long>(
          left, std::max<unsigned long long>(11, static_cast<unsigned long long>(keyEnd) + 1 +
                                                     valueLength));
    bytesAt(position, static_cast<unsigned int>(wanted), &span);
    // Fewer bytes than an item needs make an empty item, as Item::parse() leaves it.
    if (span.size >= 11) d->locate(span);
    return true;
  });
}

void Tag::parse(const ByteVector &data) {
  d->makeItems();
  const unsigned int buffer = d->addBuffer(data);
  readItems(data.size(), [&](unsigned int position, TagPrivate::Span &span) {
    span.buffer = buffer;
    span.offset = position;
    span.size = data.size() - position;
    d->locate(span);
    return true;
  });
}

String Tag::title() const {
  return d->text(TitleField);
}
String Tag::artist() const {
  return d->text(ArtistField);
}
String Tag::album() const {
  return d->text(AlbumField);
}
String Tag::comment() const {
  return d->text(CommentField);
}
String Tag::genre() const {
  return d->text(GenreField);
}
unsigned int Tag::year() const {
  return d->number(YearField);
}
unsigned int Tag::track() const {
  return d->number(TrackField);
}

void Tag::setTitle(const String &s) {
  putValue(TitleKey, s, true);
}
void Tag::setArtist(const String &s) {
  putValue(ArtistKey, s, true);
}
void Tag::setAlbum(const String &s) {
  putValue(AlbumKey, s, true);
}
void Tag::setComment(const String &s) {
  putValue(CommentKey, s, true);
}
void Tag::setGenre(const String &s) {
  putValue(GenreKey, s, true);
}

void Tag::setYear(unsigned int i) {
  if (i == 0)
    removeItem(YearKey);
  else
    putValue(YearKey, String::number(static_cast<int>(i)), true);
}

void Tag::setTrack(unsigned int i) {
  if (i == 0) {
    removeItem(TrackKey);
    return;
  }
  putValue(TrackKey, trackText(i, d->text(TrackField)), true);
}

namespace {
// Common keys whose item keys differ from them, with the item key written.
const char *const keyTable[][2] = {
    {"TITLE", "Title"},
    {"ARTIST", "Artist"},
    {"ARTISTS", "Artists"},
    {"ALBUM", "Album"},
    {"ALBUMARTIST", "Album Artist"},
    {"DATE", "Year"},
    {"GENRE", "Genre"},
    {"COMMENT", "Comment"},
    {"COMPOSER", "Composer"},
    {"LYRICIST", "Lyricist"},
    {"CONDUCTOR", "Conductor"},
    {"REMIXER", "MixArtist"},
    {"LYRICS", "Lyrics"},
    {"GROUPING", "Grouping"},
    {"BPM", "BPM"},
    {"COMPILATION", "Compilation"},
    {"ISRC", "ISRC"},
    {"LABEL", "Label"},
    {"CATALOGNUMBER", "CatalogNumber"},
    {"BARCODE", "Barcode"},
    {"COPYRIGHT", "Copyright"},
    {"ENCODEDBY", "EncodedBy"},
    {"ENCODERSETTINGS", "EncoderSettings"},
    {"LANGUAGE", "Language"},
    {"MOOD", "Mood"},
    {"DISCSUBTITLE", "DiscSubtitle"},
    {"SUBTITLE", "Subtitle"},
    {"RELEASETYPE", "MUSICBRAINZ_ALBUMTYPE"},
    {"RELEASESTATUS", "MUSICBRAINZ_ALBUMSTATUS"},
    {"MEDIA", "Media"},
    {"ENGINEER", "Engineer"},
    {"PRODUCER", "Producer"},
    {"ARRANGER", "Arranger"},
    {"MIXER", "Mixer"},
    {"DJMIXER", "DJMixer"},
    {"PERFORMER", "Performer"},
    {"WRITER", "Writer"},
};

// Item keys (upper case) that hold a number and a total.
const char *const pairTable[][4] = {{"TRACK", "TRACKNUMBER", "TRACKTOTAL", "Track"},
                                    {"DISC", "DISCNUMBER", "DISCTOTAL", "Disc"}};

// The common key of an item key (upper case).
String commonKey(const String &upperItemKey) {
  for (const auto &entry : keyTable) {
    if (upperItemKey == String(entry[1]).upper()) return entry[0];
  }
  return upperItemKey;
}

// The item key a common key is written under.
String itemKey(const String &upperKey) {
  for (const auto &entry : keyTable) {
    if (upperKey == entry[0]) return entry[1];
  }
  return upperKey;
}

bool validKey(const String &key) {
  if (key.size() < 2 || key.size() > 255) return false;
  for (unsigned int i = 0; i < key.size(); ++i) {
    const wchar_t c = key[static_cast<int>(i)];
    if (c < 0x20 || c > 0x7E) return false;
  }
  const String upper = key.upper();
  return upper != "ID3" && upper != "TAG" && upper != "OGGS" && upper != "MP+";
}
} // namespace

PropertyMap Tag::properties() const {
  PropertyMap map;
  const ItemListMap &items = d->map();
  for (ItemListMap::ConstIterator it = items.begin(); it != items.end(); ++it) {
    if (it->second.type() != Item::Text || it->second.isEmpty()) continue;
    bool pair = false;
    for (const auto &entry : pairTable) {
      if (it->first == entry[0]) {
        insertNumberPair(map, it->second.toString(), entry[1], entry[2]);
        pair = true;
      }
    }
    if (!pair) map.insert(commonKey(it->first), it->second.values());
  }
  return map;
}

PropertyMap Tag::setProperty(const String &key, const StringList &values) {
  const String upperKey = key.upper();
  PropertyMap notStored;
  for (const auto &entry : pairTable) {
    const bool total = upperKey == entry[2];
    if (upperKey != entry[1] && !total) continue;
    const Item *old = nullptr;
    const ItemListMap &items = d->map();
    ItemListMap::ConstIterator it = items.find(String(entry[0]));
    if (it != items.end() && it->second.type() == Item::Text) old = &it->second;
    const String value = values.isEmpty() ? String() : values.front();
    const String text = withNumberPart(old ? old->toString() : String(), total, value);
    putValue(old ? old->key() : String(entry[3]), text);
    if (values.size() > 1) {
      StringList rest = values;
      rest.erase(rest.begin());
      notStored.insert(upperKey, rest);
    }
    return notStored;
  }

  const String name = itemKey(upperKey);
  const ItemListMap &items = d->map();
  ItemListMap::ConstIterator it = items.find(name.upper());
  if (!validKey(name) || (it != items.end() && it->second.type() != Item::Text)) {
    ZEMBRA_DEBUG("APE::Tag::setProperty() -- The key \"" + key +
                 "\" is not valid for a text item of an APE tag.");
    notStored.insert(key.isEmpty() ? String("=") : key, values);
    return notStored;
  }
  StringList kept;
  for (StringList::ConstIterator v = values.begin(); v != values.end(); ++v) {
    if (!v->isEmpty()) kept.append(*v);
  }
  // An item already there keeps the spelling of its key.
  const String written = it != items.end() ? it->second.key() : name;
  removeItem(written);
  if (!kept.isEmpty()) insertItem(written, Item(written, kept));
  return notStored;
}

} // namespace APE
} // namespace Zembra
