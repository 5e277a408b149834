// APE::Tag: reading an APE tag from a file at its footer, editing its items, and rendering it.
#include "apetag.h"

#include "zbytevectorlist.h"
#include "zfile.h"

#include <algorithm>

namespace Zembra {
namespace APE {

class Tag::TagPrivate {
public:
  Zembra::File *file = nullptr;
  long footerOffset = -1;
  Footer footer;
  ItemListMap items;
};

namespace {
const char *const TitleKey = "TITLE";
const char *const ArtistKey = "ARTIST";
const char *const AlbumKey = "ALBUM";
const char *const CommentKey = "COMMENT";
const char *const GenreKey = "GENRE";
const char *const YearKey = "YEAR";
const char *const TrackKey = "TRACK";

// Item areas at least this large are read item by item, so that a large binary value (a cover)
// is read from the file only when it is asked for; smaller ones are read whole.
const unsigned int itemByItemSize = 64 * 1024;
// Binary values of at least this many bytes are left in the file until asked for.
const unsigned int deferredValueSize = 32 * 1024;
// Read of an item at once: its sizes, flags and key lie in it.
const unsigned int itemHeadSize = 1024;
} // namespace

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

Footer *Tag::footer() const {
  return &d->footer;
}

const ItemListMap &Tag::items() const {
  return d->items;
}

void Tag::removeItem(const String &key) {
  ItemListMap::Iterator it = d->items.find(key.upper());
  if (it != d->items.end()) d->items.erase(it);
}

void Tag::putValue(const String &key, const String &value, bool replace) {
  if (replace) removeItem(key);
  if (value.isEmpty()) return;

  const String upperKey = key.upper();
  ItemListMap::Iterator it = d->items.find(upperKey);
  if (replace || it == d->items.end()) {
    insertItem(key, Item(key, value));
    return;
  }

  // Items offer no way to extend their values in place: store a text item with the longer list.
  StringList values = it->second.values();
  values.append(value);
  Item extended(it->second.key(), values);
  extended.setReadOnly(it->second.isReadOnly());
  d->items.erase(it);
  d->items.insert(upperKey, extended);
}

void Tag::insertItem(const String &key, const Item &item) {
  // As Map::insert, a key already present keeps its item; assigning into the new entry spares
  // the two copies insert makes of the item.
  const String upperKey = key.upper();
  if (!d->items.contains(upperKey)) d->items[upperKey] = item;
}

ByteVector Tag::render() const {
  // Header, items and footer are joined once, so that a large item is copied only once.
  ByteVectorList parts;
  parts.append(ByteVector()); // the header, once the size is known
  unsigned int size = 0;
  unsigned int count = 0;
  for (ItemListMap::Iterator it = d->items.begin(); it != d->items.end(); ++it) {
    const ByteVector rendered = it->second.render();
    if (rendered.isEmpty()) continue;
    parts.append(rendered);
    size += rendered.size();
    ++count;
  }

  d->footer.setItemCount(count);
  d->footer.setTagSize(size + Footer::blockSize());
  d->footer.setHasHeader(true);

  parts.front() = d->footer.renderHeader();
  parts.append(d->footer.renderFooter());
  return parts.toByteVector(ByteVector());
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

// What parse() does with the whole item area at `start`, reading each item on its own and a
// large binary value not at all until it is needed.
void Tag::readItemByItem(long start, unsigned int size) {
  unsigned int position = 0;
  for (unsigned int i = 0; i < d->footer.itemCount() && position + 11 <= size; ++i) {
    const unsigned int left = size - position;
    d->file->seek(start + static_cast<long>(position));
    const ByteVector head = d->file->readBlock(std::min(left, itemHeadSize));
    if (head.size() < 11) break;
    const unsigned int valueLength = head.mid(0, 4).toUInt(false);
    const bool binary = ((head.mid(4, 4).toUInt(false) >> 1) & 3) == Item::Binary;
    const int keyEnd = head.find(ByteVector('\0'), 8);
    Item item;
    if (binary && keyEnd >= 0 && valueLength >= deferredValueSize &&
        valueLength <= left - static_cast<unsigned int>(keyEnd) - 1) {
      item.parse(head);
      item.deferValue(d->file, start + static_cast<long>(position) + keyEnd + 1, valueLength);
    } else {
      // As much as parse() would look at: the item, cut at the end of the area, and never
      // less than the 11 bytes it asks for.
      unsigned long long wanted = left;
      if (keyEnd >= 0)
        wanted = std::min<unsigned long long>(
            left, std::max<unsigned long long>(11, static_cast<unsigned long long>(keyEnd) + 1 +
                                                       valueLength));
      d->file->seek(start + static_cast<long>(position));
      item.parse(d->file->readBlock(static_cast<unsigned long>(wanted)));
    }
    insertItem(item.key(), item);
    position += static_cast<unsigned int>(item.renderedSize());
    if (position > size) break;
  }
}

void Tag::parse(const ByteVector &data) {
  unsigned int position = 0;
  for (unsigned int i = 0; i < d->footer.itemCount() && position + 11 <= data.size(); ++i) {
    Item item;
    item.parse(data.mid(position));
    insertItem(item.key(), item);
    position += static_cast<unsigned int>(item.renderedSize());
    if (position > data.size()) break;
  }
}

namespace {
String itemText(const ItemListMap &items, const char *key) {
  ItemListMap::ConstIterator it = items.find(key);
  if (it == items.end() || it->second.isEmpty()) return String::null;
  return it->second.toString();
}

unsigned int itemNumber(const ItemListMap &items, const char *key) {
  const int n = itemText(items, key).toInt();
  return n > 0 ? static_cast<unsigned int>(n) : 0;
}
} // namespace

String Tag::title() const {
  return itemText(d->items, TitleKey);
}
String Tag::artist() const {
  return itemText(d->items, ArtistKey);
}
String Tag::album() const {
  return itemText(d->items, AlbumKey);
}
String Tag::comment() const {
  return itemText(d->items, CommentKey);
}
String Tag::genre() const {
  return itemText(d->items, GenreKey);
}
unsigned int Tag::year() const {
  return itemNumber(d->items, YearKey);
}
unsigned int Tag::track() const {
  return itemNumber(d->items, TrackKey);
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
  if (i == 0)
    removeItem(TrackKey);
  else
    putValue(TrackKey, String::number(static_cast<int>(i)), true);
}

} // namespace APE
} // namespace Zembra
