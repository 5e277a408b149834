// APE::Item: parsing and rendering of one APE tag item.
#include "apeitem.h"

#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace Zembra {
namespace APE {

namespace {
// The values of a text view: the raw value split at each zero byte and decoded as UTF-8, as
// ByteVectorList::split cuts it (an empty last piece is left out), without gathering a list.
void appendValues(const ByteVector &raw, StringList &values) {
  const char *p = raw.data();
  const unsigned int size = raw.size();
  unsigned int start = 0;
  while (start < size) {
    const void *zero = std::memchr(p + start, 0, size - start);
    if (!zero) break;
    const unsigned int next = static_cast<unsigned int>(static_cast<const char *>(zero) - p);
    values.append(String(raw.mid(start, next - start), String::UTF8));
    start = next + 1;
  }
  if (start < size) values.append(String(raw.mid(start), String::UTF8));
}

// Where the first value of a raw value ends: at its first zero byte, or at its end.
unsigned int firstValueEnd(const ByteVector &bytes) {
  const void *zero = bytes.isEmpty() ? nullptr : std::memchr(bytes.data(), 0, bytes.size());
  return zero ? static_cast<unsigned int>(static_cast<const char *>(zero) - bytes.data())
              : bytes.size();
}

// The first value of a raw value.
String firstValueOf(const ByteVector &bytes) {
  const unsigned int end = firstValueEnd(bytes);
  return end == bytes.size() ? String(bytes, String::UTF8)
                             : String(bytes.mid(0, end), String::UTF8);
}
} // namespace

class Item::ItemPrivate {
public:
  ItemType type = Text;
  // A parsed key is decoded from its bytes (keyData, kept until a key is set) when first
  // asked for.
  mutable String key;
  mutable ByteVector keyData;
  mutable bool keyPending = false;
  // The bytes the key takes in the tag: as read, or its UTF-8 form for keys set in memory,
  // so that parsing steps over exactly the bytes it consumed.
  unsigned int keySize = 0;
  // The raw value; a large one is left in the file until asked for. An item made from a
  // picture keeps its file name apart (valueHead, written before binaryValue), so that the
  // image is not copied to build the value.
  mutable DeferredBytes binaryValue;
  mutable ByteVector valueHead;
  // Made only when values are set or asked for: most items are read for their first value.
  mutable std::optional<StringList> values;
  // Parsed Text and Binary items: the values are split from the raw value on first use.
  mutable bool valuesPending = false;
  // While values are pending: the first value, once decoded.
  mutable String first;
  mutable bool firstReady = false;
  bool readOnly = false;

  const ByteVector &raw() const {
    if (!valueHead.isEmpty()) {
      ByteVector whole = valueHead;
      whole.append(binaryValue.data());
      binaryValue = whole;
      valueHead = ByteVector();
    }
    return binaryValue.data();
  }
  unsigned int rawSize() const { return valueHead.size() + binaryValue.size(); }
  StringList &list() const {
    if (!values) values.emplace();
    return *values;
  }
  bool hasNoValues() const { return !values || values->isEmpty(); }
  void ensureValues() const {
    if (!valuesPending) return;
    valuesPending = false;
    appendValues(raw(), list());
  }
  // The answers the split would give, without splitting: the raw value up to its first zero
  // byte is the first value, and there is a second one when that zero byte is not the last.
  const String &firstValue() const {
    if (!firstReady) {
      first = firstValueOf(raw());
      firstReady = true;
    }
    return first;
  }
  bool pendingIsEmpty() const {
    if (!valueHead.isEmpty() && binaryValue.size() > 0) return false; // an image follows
    // A large value still in the file mostly tells from its head: a zero byte there is not
    // its last, and a first value that starts to decode is not empty.
    const unsigned int headSize = 4096;
    if (binaryValue.isDeferred() && binaryValue.size() > headSize) {
      const ByteVector head = binaryValue.head(headSize);
      if (head.size() == headSize &&
          (std::memchr(head.data(), 0, head.size()) || !String(head, String::UTF8).isEmpty()))
        return false;
    }
    const ByteVector &bytes = raw();
    if (bytes.isEmpty()) return true;
    if (hasSecondValue(bytes)) return false;
    return firstValue().isEmpty();
  }
  // Whether a zero byte ends the first value before the last byte.
  static bool hasSecondValue(const ByteVector &bytes) {
    return firstValueEnd(bytes) + 1 < bytes.size();
  }
  void setKey(const String &k) {
    key = k;
    keyData = ByteVector();
    keyPending = false;
    keySize = k.data(String::UTF8).size();
  }
};

namespace {
// Locator and the reserved type carry only raw bytes.
bool isTextual(Item::ItemType type) {
  return type == Item::Text || type == Item::Binary;
}
} // namespace

Item::Item() : d(new ItemPrivate) {}

Item::Item(const String &key, const String &value) : d(new ItemPrivate) {
  d->setKey(key);
  d->list().append(value);
}

Item::Item(const String &key, const StringList &values) : d(new ItemPrivate) {
  d->setKey(key);
  d->values = values;
}

Item::Item(const Item &item) : d(new ItemPrivate(*item.d)) {}

Item &Item::operator=(const Item &item) {
  if (this != &item) *d = *item.d;
  return *this;
}

Item::~Item() {
  delete d;
}

String Item::key() const {
  if (d->keyPending) {
    // The bytes stay: a key read in plain ASCII is written back as them.
    d->key = String(d->keyData, String::UTF8);
    d->keyPending = false;
  }
  return d->key;
}

ByteVector Item::binaryValue() const {
  return d->raw();
}

StringList Item::values() const {
  d->ensureValues();
  return d->values ? *d->values : StringList();
}

String Item::toString() const {
  if (d->valuesPending) {
    // A first value with text in it is the answer; only an empty one needs the item's
    // emptiness decided.
    const String &first = d->firstValue();
    if (!first.isEmpty()) return first;
    return d->pendingIsEmpty() ? String::null : first;
  }
  if (isEmpty() || d->hasNoValues()) return String::null;
  return d->values->front();
}

int Item::renderedSize() const {
  return static_cast<int>(d->keySize + d->rawSize() + 9);
}

bool Item::isEmpty() const {
  switch (static_cast<int>(d->type)) {
  case Binary:
  case Text:
    if (d->valuesPending) return d->pendingIsEmpty();
    return d->hasNoValues() || (d->values->size() == 1 && d->values->front().isEmpty());
  case Locator:
    return d->raw().isEmpty();
  default:
    return false;
  }
}

bool Item::isReadOnly() const {
  return d->readOnly;
}

void Item::setReadOnly(bool readOnly) {
  d->readOnly = readOnly;
}

Item::ItemType Item::type() const {
  return d->type;
}

void Item::setType(ItemType type) {
  d->ensureValues(); // the values a Binary item was read with outlive a change of type
  d->type = static_cast<ItemType>(static_cast<int>(type) & 3);
}

ByteVector Item::render() {
  ByteVectorList parts;
  if (renderPieces(parts) == 0) return ByteVector();
  return parts.toByteVector(ByteVector());
}

unsigned int Item::renderPieces(ByteVectorList &pieces, const DeferredBytes **waiting) {
  Rendered parts;
  if (waiting) *waiting = nullptr;
  if (!renderParts(parts, waiting != nullptr)) return 0;
  pieces.append(ByteVector::fromUInt(parts.valueSize, false));
  pieces.append(ByteVector::fromUInt(parts.flags, false));
  pieces.append(parts.key);
  pieces.append(ByteVector(1, '\0'));
  pieces.append(parts.value);
  if (!parts.rest.isEmpty()) pieces.append(parts.rest);
  if (waiting) *waiting = parts.waiting;
  return 9 + parts.key.size() + parts.valueSize;
}

namespace {
bool isAscii(const ByteVector &bytes) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
  for (unsigned int i = 0; i < bytes.size(); ++i) {
    if (p[i] >= 0x80) return false;
  }
  return true;
}
} // namespace

bool Item::renderParts(Rendered &parts, bool keepInFile) {
  // Text read and not changed since, in plain ASCII and not ending in a zero byte, splits and
  // joins back to its own bytes: it is written as read, without decoding it.
  const bool asRead = d->type == Text && d->valuesPending && d->valueHead.isEmpty() &&
                      !d->binaryValue.isDeferred() && !d->raw().isEmpty() &&
                      d->raw()[d->raw().size() - 1] != '\0' && isAscii(d->raw());
  if (!asRead && isEmpty()) return false;
  keepInFile = keepInFile && d->type != Text && !d->binaryValue.where().empty();

  ByteVector value;
  if (asRead) {
    value = d->raw();
  } else if (d->type == Text) {
    d->ensureValues();
    const StringList &values = d->list();
    for (StringList::ConstIterator it = values.begin(); it != values.end(); ++it) {
      if (it != values.begin()) value.append('\0');
      value.append(it->data(String::UTF8));
    }
    d->binaryValue = value;
    d->valueHead = ByteVector();
  } else if (!d->valueHead.isEmpty()) {
    value = d->valueHead; // the image follows, uncopied (from the file while it waits there)
  } else if (keepInFile) {
    // The value follows from the file.
  } else {
    // Binary, Locator and reserved items have no text of their own to rebuild the value
    // from: their raw bytes are written back as read.
    value = d->raw();
  }

  // A key read in plain ASCII decodes and encodes to its own bytes.
  const ByteVector key = !d->keyData.isEmpty() && isAscii(d->keyData)
                             ? d->keyData
                             : this->key().data(String::UTF8);
  // An item without a key, or shorter than the 11 bytes a reader needs to take an item, would
  // not be read back: it is not written.
  const unsigned int ownSize =
      keepInFile && d->valueHead.isEmpty() ? d->binaryValue.size() : value.size();
  if (key.isEmpty() || 9 + key.size() + ownSize < 11) return false;
  d->keySize = key.size();

  parts.flags = (d->readOnly ? 1u : 0u) | ((static_cast<unsigned int>(d->type) & 3u) << 1);
  parts.valueSize = d->type == Text ? value.size() : d->rawSize();
  parts.key = key;
  parts.value = value;
  if (keepInFile)
    parts.waiting = &d->binaryValue;
  else if (d->type != Text && !d->valueHead.isEmpty())
    parts.rest = d->binaryValue.data();
  return true;
}

namespace {
unsigned int littleUInt(const char *p) {
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<unsigned int>(u[3]) << 24);
}
} // namespace

Item::Layout Item::layoutOf(const char *p, unsigned int size) {
  Layout l;
  const void *zero = std::memchr(p + 8, 0, size - 8);
  l.keySize = (zero ? static_cast<unsigned int>(static_cast<const char *>(zero) - p) : size) - 8;
  // A value length that runs past the data is cut where the data ends.
  const unsigned int valueAt = 9 + l.keySize;
  const unsigned int valueLength = littleUInt(p);
  l.valueSize = valueAt >= size ? 0 : std::min(valueLength, size - valueAt);
  l.flags = littleUInt(p + 4);
  return l;
}

void Item::parse(const ByteVector &data) {
  if (data.size() < 11) {
    ZEMBRA_DEBUG("APE::Item::parse() -- no data in item");
    return;
  }

  const Layout l = layoutOf(data.data(), data.size());
  const unsigned int keySize = l.keySize;
  const unsigned int flags = l.flags;

  d->key = String();
  d->keyData = data.mid(8, keySize);
  d->keyPending = true;
  d->keySize = keySize;
  d->binaryValue = data.mid(9 + keySize, l.valueSize);
  d->valueHead = ByteVector();
  d->readOnly = (flags & 1) != 0;
  d->type = static_cast<ItemType>((flags >> 1) & 3);

  d->values.reset();
  d->first = String();
  d->firstReady = false;
  d->valuesPending = isTextual(d->type);
}

namespace {
// 1 or 0 when the key's bytes are plain ASCII and tell, upper-cased, whether they are
// `upperKey`; -1 when a byte beyond ASCII leaves it to the decoded key.
int asciiKeyIs(const char *bytes, unsigned int n, const char *upperKey) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes);
  unsigned int i = 0;
  for (; i < n && p[i] < 0x80; ++i) {
    const char c = static_cast<char>(p[i] >= 'a' && p[i] <= 'z' ? p[i] - ('a' - 'A') : p[i]);
    if (c != upperKey[i]) return 0; // also where upperKey ends first
  }
  if (i == n) return upperKey[n] == '\0' ? 1 : 0;
  return -1;
}
} // namespace

bool Item::hasUpperKey(const char *upperKey) const {
  if (d->keyPending) {
    // Plain ASCII bytes decode one to one; other keys are compared in their decoded form.
    const ByteVector &bytes = d->keyData; // the const data(), which does not detach
    const int ascii = asciiKeyIs(bytes.data(), bytes.size(), upperKey);
    if (ascii >= 0) return ascii == 1;
  }
  return key().upper() == String(upperKey);
}

bool Item::keyBytesAre(const char *bytes, unsigned int size, const char *upperKey) {
  const int ascii = asciiKeyIs(bytes, size, upperKey);
  if (ascii >= 0) return ascii == 1;
  return String(ByteVector(bytes, size), String::UTF8).upper() == String(upperKey);
}

String Item::textOf(unsigned int type, const ByteVector &raw) {
  // Locator and the reserved type have no text view; an empty first value is an answer only
  // when another value follows it.
  if (!isTextual(static_cast<ItemType>(type)) || raw.isEmpty()) return String::null;
  const String first = firstValueOf(raw);
  if (!first.isEmpty() || ItemPrivate::hasSecondValue(raw)) return first;
  return String::null;
}

int Item::numberOf(unsigned int type, const ByteVector &raw) {
  if (!isTextual(static_cast<ItemType>(type))) return 0;
  // As String::toInt(): an optional minus sign, then the digits up to the first other byte
  // (a zero byte, or one a decoder would stop at or turn into no digit).
  const unsigned char *p = reinterpret_cast<const unsigned char *>(raw.data());
  const unsigned int n = raw.size();
  unsigned int i = 0;
  const bool negative = n > 0 && p[0] == '-';
  if (negative) ++i;
  unsigned int value = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i)
    value = value * 10u + static_cast<unsigned int>(p[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

const DeferredBytes &Item::rawValue() const {
  if (!d->valueHead.isEmpty()) d->raw(); // joins a value made in two parts
  return d->binaryValue;
}

void Item::setBinary(const ByteVector &head, const ByteVector &rest) {
  setBinary(head, DeferredBytes(rest));
}

void Item::setBinary(const ByteVector &head, const DeferredBytes &rest) {
  d->type = Binary;
  d->valueHead = head;
  d->binaryValue = rest;
  d->values.reset();
  d->first = String();
  d->firstReady = false;
  d->valuesPending = true;
}

void Item::deferValue(File *file, long offset, unsigned int length) {
  d->binaryValue = DeferredBytes(file, offset, length);
  d->valueHead = ByteVector();
  d->first = String();
  d->firstReady = false;
}

} // namespace APE
} // namespace Zembra
