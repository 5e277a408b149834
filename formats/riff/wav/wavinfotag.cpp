// RIFF::WAV::InfoTag: parsing and rendering the INFO list, and its text encodings.
#include "wavinfotag.h"

#include "rifftext.h"

#include <cstring>
#include <string>
#include <vector>

namespace Zembra {
namespace RIFF {
namespace WAV {

namespace {

struct Item {
  ByteVector id;
  ByteVector raw; // as stored, terminator included
};

} // namespace

// Real lists hold tens of items; the bytes after this many are kept as they are.
const size_t maxItems = 10000;

class InfoTag::InfoTagPrivate {
public:
  std::vector<Item> items;
  ByteVector rest;

  const Item *find(const char *id) const {
    for (const Item &i : items) {
      if (i.id.size() == 4 && std::memcmp(i.id.data(), id, 4) == 0) return &i;
    }
    return nullptr;
  }
  // The text of a field's item: found without making a buffer of its identifier.
  String text(const char *id) const {
    const Item *i = find(id);
    return i ? decodeText(i->raw) : String::null;
  }
};

InfoTag::InfoTag() : d(new InfoTagPrivate) {}

InfoTag::InfoTag(const ByteVector &listBody) : d(new InfoTagPrivate) {
  if (!listBody.startsWith("INFO")) return;
  const unsigned int n = listBody.size();
  unsigned int pos = 4;
  while (pos + 8 <= n) {
    if (d->items.size() >= maxItems) {
      d->rest = listBody.mid(pos);
      break;
    }
    const ByteVector id = listBody.mid(pos, 4);
    const unsigned int size = listBody.mid(pos + 4, 4).toUInt(false);
    const unsigned int available = n - pos - 8;
    // An item longer than the list keeps what the list holds of it and ends the list.
    const unsigned int length = size < available ? size : available;
    d->items.push_back(Item{id, listBody.mid(pos + 8, length)});
    if (size >= available) break;
    pos += 8 + size + (size & 1);
  }
}

InfoTag::~InfoTag() {
  delete d;
}

String InfoTag::item(const ByteVector &id) const {
  for (const Item &i : d->items) {
    if (i.id == id) return decodeText(i.raw);
  }
  return String::null;
}

void InfoTag::setItem(const ByteVector &id, const String &text) {
  if (id.size() != 4) return;
  std::vector<Item> kept;
  bool set = false;
  for (const Item &i : d->items) {
    if (i.id != id) {
      kept.push_back(i);
    } else if (!set && !text.isEmpty()) {
      kept.push_back(Item{id, encodeText(text)});
      set = true;
    }
  }
  if (!set && !text.isEmpty()) kept.push_back(Item{id, encodeText(text)});
  d->items.swap(kept);
}

void InfoTag::clear() {
  d->items.clear();
  d->rest.clear();
}

String InfoTag::title() const {
  return d->text("INAM");
}
String InfoTag::artist() const {
  return d->text("IART");
}
String InfoTag::album() const {
  return d->text("IPRD");
}
String InfoTag::comment() const {
  return d->text("ICMT");
}
String InfoTag::genre() const {
  return d->text("IGNR");
}

unsigned int InfoTag::year() const {
  const String s = d->text("ICRD");
  const int y = s.substr(0, 4).toInt();
  return y > 0 ? static_cast<unsigned int>(y) : 0;
}

unsigned int InfoTag::track() const {
  String s = d->text("ITRK");
  if (s.isEmpty()) s = d->text("IPRT");
  const int t = s.toInt();
  return t > 0 ? static_cast<unsigned int>(t) : 0;
}

void InfoTag::setTitle(const String &s) {
  setItem("INAM", s);
}
void InfoTag::setArtist(const String &s) {
  setItem("IART", s);
}
void InfoTag::setAlbum(const String &s) {
  setItem("IPRD", s);
}
void InfoTag::setComment(const String &s) {
  setItem("ICMT", s);
}
void InfoTag::setGenre(const String &s) {
  setItem("IGNR", s);
}

void InfoTag::setYear(unsigned int i) {
  // A full date of the same year stays as it is.
  if (i != 0 && year() == i) return;
  setItem("ICRD", i ? String::number(static_cast<int>(i)) : String());
}

void InfoTag::setTrack(unsigned int i) {
  // The track goes where the file keeps it, a total kept; both go when it is cleared.
  if (i == 0 || d->find("ITRK") || !d->find("IPRT"))
    setItem("ITRK", i ? trackText(i, d->text("ITRK")) : String());
  if (i == 0 || d->find("IPRT")) setItem("IPRT", i ? trackText(i, d->text("IPRT")) : String());
}

bool InfoTag::isEmpty() const {
  return d->items.empty();
}

ByteVector InfoTag::render() const {
  if (d->items.empty()) return ByteVector();
  ByteVector out("INFO");
  for (const Item &i : d->items) {
    out.append(i.id);
    out.append(ByteVector::fromUInt(i.raw.size(), false));
    out.append(i.raw);
    if (i.raw.size() & 1) out.append('\0');
  }
  out.append(d->rest);
  return out;
}

} // namespace WAV
} // namespace RIFF
} // namespace Zembra
