// APE::Item: one key/value entry of an APE tag, with its type and read-only flag.
#ifndef ZEMBRA_APEITEM_H
#define ZEMBRA_APEITEM_H

#include "zbytevector.h"
#include "zbytevectorlist.h"
#include "zexport.h"
#include "zstring.h"
#include "zstringlist.h"

namespace Zembra {
class File;
class DeferredBytes;
namespace APE {
class Tag;

class ZEMBRA_EXPORT Item {
public:
  // What the value holds: UTF-8 text, binary data, or a locator (a URL, as text).
  enum ItemType { Text = 0, Binary = 1, Locator = 2 };

  Item();
  // A text item with one value, or with several.
  Item(const String &key, const String &value);
  Item(const String &key, const StringList &values);
  // A copy of the other item.
  Item(const Item &item);
  Item &operator=(const Item &item);
  virtual ~Item();

  // The key, as read or given.
  String key() const;
  // A large binary value is read from the file when first asked for (or before the file
  // changes or closes); empty when another program changed the file before that.
  ByteVector binaryValue() const;
  StringList values() const;
  // The first text value, or the null string.
  String toString() const;

  // Key length + raw value length + 9: the bytes the item takes in a tag.
  int renderedSize() const;
  bool isEmpty() const;

  // The read-only flag, kept as read and written as set.
  bool isReadOnly() const;
  void setReadOnly(bool readOnly);

  // The type of the value.
  ItemType type() const;
  void setType(ItemType type);

  // Empty for an empty item, which is never written.
  ByteVector render();
  // The data starts at the item's first byte and may run on past its end.
  void parse(const ByteVector &data);

private:
  // Used by a tag that parsed only the head of a large item: its value, `length` bytes at
  // `offset` of `file`, is read when first needed.
  friend class Tag;
  void deferValue(File *file, long offset, unsigned int length);
  // The raw value, a large one still in the file.
  const DeferredBytes &rawValue() const;
  // Makes this a Binary item of these raw bytes, `head` and then `rest` (which is not copied
  // until the whole value is asked for).
  void setBinary(const ByteVector &head, const ByteVector &rest);
  // The same with `rest` maybe still waiting in the file (a picture kept), read when asked for.
  void setBinary(const ByteVector &head, const DeferredBytes &rest);
  // What render() gives, as pieces appended to `pieces` (a large value uncopied); the number
  // of bytes they make, 0 for an item that is not written. With `waiting`, a value still
  // waiting in the file is not appended but handed there, to follow the pieces.
  unsigned int renderPieces(ByteVectorList &pieces, const DeferredBytes **waiting = nullptr);
  // The same, as its parts: the value's size and the flags, the key, the value's bytes in hand
  // and (a picture's image kept apart) the rest of them in hand, or the value still waiting.
  struct Rendered {
    unsigned int valueSize = 0;
    unsigned int flags = 0;
    ByteVector key;
    ByteVector value;
    ByteVector rest;
    const DeferredBytes *waiting = nullptr;
  };
  // False for an item that is not written; `keepInFile` as a `waiting` given to renderPieces().
  bool renderParts(Rendered &parts, bool keepInFile);
  friend class TagPieces;
  // Whether the key upper-cased is `upperKey` (ASCII, upper case).
  bool hasUpperKey(const char *upperKey) const;
  // Where parse() finds the key and the value in the `size` (at least 11) bytes at `p`.
  struct Layout {
    unsigned int keySize;
    unsigned int valueSize; // cut where the bytes end
    unsigned int flags;
  };
  static Layout layoutOf(const char *p, unsigned int size);
  // The same for a key of `size` bytes at `bytes` as parse() reads it (UTF-8).
  static bool keyBytesAre(const char *bytes, unsigned int size, const char *upperKey);
  // What toString() gives for an item parsed with this type and raw value: a tag answers its
  // fields from the bytes it read, without making the item.
  static String textOf(unsigned int type, const ByteVector &raw);
  // textOf(type, raw).toInt(), read from the bytes: digits are the same bytes decoded or not.
  static int numberOf(unsigned int type, const ByteVector &raw);

  class ItemPrivate;
  ItemPrivate *d;
};

} // namespace APE
} // namespace Zembra

#endif
