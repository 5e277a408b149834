// APE::Item: parsing and rendering of one APE tag item.
#include "apeitem.h"

#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"

#include <cstring>
#include <memory>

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
} // namespace

class Item::ItemPrivate {
public:
  ItemType type = Text;
  String key;
  mutable ByteVector binaryValue;
  // A large value left in the file: binaryValue once it is read.
  mutable std::shared_ptr<DeferredBytes> deferred;
  mutable StringList values;
  mutable bool valuesPending = false; // Binary: split from binaryValue on first use
  bool readOnly = false;
  const ByteVector &raw() const {
    if (deferred) {
      binaryValue = deferred->data();
      deferred.reset();
    }
    return binaryValue;
  }
  unsigned int rawSize() const { return deferred ? deferred->size() : binaryValue.size(); }
  void ensureValues() const {
    if (!valuesPending) return;
    valuesPending = false;
    appendValues(raw(), values);
  }
  // The bytes the key takes in the tag: as read, or its UTF-8 form for keys set in memory,
  // so that parsing steps over exactly the bytes it consumed.
  unsigned int keySize = 0;
};

namespace {
// Locator and the reserved type carry only raw bytes.
bool isTextual(Item::ItemType type) {
  return type == Item::Text || type == Item::Binary;
}
} // namespace

Item::Item() : d(new ItemPrivate) {}

Item::Item(const String &key, const String &value) : d(new ItemPrivate) {
  d->key = key;
  d->keySize = key.data(String::UTF8).size();
  d->values.append(value);
}

Item::Item(const String &key, const StringList &values) : d(new ItemPrivate) {
  d->key = key;
  d->keySize = key.data(String::UTF8).size();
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
  return d->key;
}

ByteVector Item::binaryValue() const {
  return d->raw();
}

StringList Item::values() const {
  d->ensureValues();
  return d->values;
}

String Item::toString() const {
  d->ensureValues();
  if (isEmpty() || d->values.isEmpty()) return String::null;
  return d->values.front();
}

int Item::renderedSize() const {
  return static_cast<int>(d->keySize + d->rawSize() + 9);
}

bool Item::isEmpty() const {
  switch (static_cast<int>(d->type)) {
  case Binary:
    if (d->valuesPending) {
      // The answer the split would give, without splitting: no value, or a single one (no
      // zero byte but perhaps a last one) that decodes to nothing.
      const ByteVector &raw = d->raw();
      if (raw.isEmpty()) return true;
      const int zero = raw.find(ByteVector('\0'));
      if (zero >= 0 && static_cast<unsigned int>(zero) + 1 != raw.size()) return false;
      return String(raw.mid(0, zero < 0 ? 0xffffffff : static_cast<unsigned int>(zero)),
                    String::UTF8)
          .isEmpty();
    }
    return d->values.isEmpty() || (d->values.size() == 1 && d->values.front().isEmpty());
  case Text:
    return d->values.isEmpty() || (d->values.size() == 1 && d->values.front().isEmpty());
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
  if (isEmpty()) return ByteVector();

  ByteVector value;
  if (d->type == Text) {
    for (StringList::ConstIterator it = d->values.begin(); it != d->values.end(); ++it) {
      if (it != d->values.begin()) value.append('\0');
      value.append(it->data(String::UTF8));
    }
    d->binaryValue = value;
    d->deferred.reset();
  } else {
    // Binary, Locator and reserved items have no text of their own to rebuild the value
    // from: their raw bytes are written back as read.
    value = d->raw();
  }

  const ByteVector key = d->key.data(String::UTF8);
  // An item without a key, or shorter than the 11 bytes a reader needs to take an item, would
  // not be read back: it is not written.
  if (key.isEmpty() || 9 + key.size() + value.size() < 11) return ByteVector();
  d->keySize = key.size();

  const unsigned int flags =
      (d->readOnly ? 1u : 0u) | ((static_cast<unsigned int>(d->type) & 3u) << 1);

  ByteVectorList parts;
  parts.append(ByteVector::fromUInt(value.size(), false));
  parts.append(ByteVector::fromUInt(flags, false));
  parts.append(key);
  parts.append(ByteVector(1, '\0'));
  parts.append(value);
  return parts.toByteVector(ByteVector());
}

void Item::parse(const ByteVector &data) {
  if (data.size() < 11) {
    ZEMBRA_DEBUG("APE::Item::parse() -- no data in item");
    return;
  }

  const unsigned int valueLength = data.mid(0, 4).toUInt(false);
  const unsigned int flags = data.mid(4, 4).toUInt(false);

  int keyEnd = data.find(ByteVector('\0'), 8);
  if (keyEnd < 0) keyEnd = static_cast<int>(data.size());
  const unsigned int keySize = static_cast<unsigned int>(keyEnd) - 8;

  d->key = String(data.mid(8, keySize), String::UTF8);
  d->keySize = keySize;
  // mid() clamps a value length that runs past the data.
  d->binaryValue = data.mid(8 + keySize + 1, valueLength);
  d->deferred.reset();
  d->readOnly = (flags & 1) != 0;
  d->type = static_cast<ItemType>((flags >> 1) & 3);

  d->values.clear();
  d->valuesPending = false;
  if (d->type == Binary) {
    d->valuesPending = true;
  } else if (isTextual(d->type)) {
    appendValues(d->binaryValue, d->values);
  }
}

void Item::deferValue(File *file, long offset, unsigned int length) {
  d->deferred = DeferredBytes::make(file, offset, length);
  d->binaryValue = ByteVector();
}

} // namespace APE
} // namespace Zembra
