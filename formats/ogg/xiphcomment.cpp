// Ogg::XiphComment: parsing and rendering of the comment block and the generic tag fields.
#include "xiphcomment.h"

#include "xiphcommentpieces.h"

#include "zbytevectorlist.h"
#include "zdebug.h"
#include "zdeferredbytes.h"
#include "zfieldnumbers.h"
#include "zfile.h"
#include "zpictureblock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Zembra {
namespace Ogg {

namespace {

// Whether every byte is below 0x80.
bool plainBytes(const ByteVector &v) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
  unsigned char any = 0;
  for (unsigned int i = 0; i < v.size(); ++i)
    any |= p[i];
  return any < 0x80;
}

// Whether a value's decoding may wait until it is asked for. Decoding has no effect but its
// result and, where diagnostics are compiled in, the report of a broken sequence: there only
// plain ASCII (which cannot fail) waits, so that the report comes when the block is parsed.
bool mayWait(const ByteVector &v) {
#ifdef ZEMBRA_DEBUG_OUTPUT
  return plainBytes(v);
#else
  (void)v;
  return true;
#endif
}

// s == String(key), for an ASCII key, without building the string.
bool isKey(const String &s, const char *key, size_t n) {
  if (s.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (s[static_cast<int>(i)] != static_cast<unsigned char>(key[i])) return false;
  }
  return true;
}

// The upper-cased plain ASCII key `raw` equals `key` (itself upper case, n bytes long).
bool isPlainKey(const ByteVector &raw, const char *key, size_t n) {
  if (raw.size() != n) return false;
  const char *p = raw.data();
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != key[i]) return false;
  }
  return true;
}

// Whether the n bytes all lie in 0x20-0x7D, the bytes a plain key is made of: eight at a time.
bool plainAscii(const unsigned char *p, unsigned int n) {
  const std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  // A byte below 0x20 or above 0x7D sets the high bit of its lane in one of the two.
  auto outside = [&](std::uint64_t x) {
    const std::uint64_t below = (x - ones * 0x20) & ~x & highs;
    const std::uint64_t above = ((x + ones * (127 - 0x7D)) | x) & highs;
    return (below | above) != 0;
  };
  unsigned int i = 0;
  for (std::uint64_t eight; i + 8 <= n; i += 8) {
    std::memcpy(&eight, p + i, 8);
    if (outside(eight)) return false;
  }
  if (i == n) return true;
  // The rest padded with a plain byte.
  unsigned char last[8] = {'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A'};
  std::memcpy(last, p + i, n - i);
  std::uint64_t eight;
  std::memcpy(&eight, last, 8);
  return !outside(eight);
}

// Whether the n bytes at k (n from sizeof(Word) to twice that) spell the lower-case letters
// in either case: a byte matches a letter exactly when it equals it with bit 5 set. Two
// overlapping words cover them.
template <typename Word> bool sameLetters(const char *k, const char *lower, unsigned int n) {
  Word caseBits;
  std::memset(&caseBits, 0x20, sizeof(Word));
  Word a, b, c, d;
  std::memcpy(&a, k, sizeof(Word));
  std::memcpy(&b, lower, sizeof(Word));
  std::memcpy(&c, k + n - sizeof(Word), sizeof(Word));
  std::memcpy(&d, lower + n - sizeof(Word), sizeof(Word));
  return (a | caseBits) == b && (c | caseBits) == d;
}

// Whether every character is below 0x80, where UTF-8 is the characters themselves.
bool asciiOnly(const String &s) {
  for (unsigned int i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned int>(s[static_cast<int>(i)]) >= 0x80) return false;
  }
  return true;
}

// A plain ASCII key upper-cased as bytes: what decoding and upper() would give.
String upperPlainKey(const ByteVector &raw) {
  std::string upper(raw.data(), raw.size());
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return String(upper, String::Latin1);
}

// Fields at least this large in a block read from a file wait there until asked for.
const unsigned int deferredFieldSize = 16 * 1024;
// Values below this size keep their bytes once decoded too, to be written back as they were.
const unsigned int keptBytesSize = 16 * 1024;
// Read of such a field at once: its key ends within it, or it is read whole.
const unsigned int keyHeadSize = 256;

using Pieces = std::vector<std::pair<long, unsigned int>>;

// The bytes of a comment block: in memory, or in pieces of a file (a packet over many pages).
class BlockSource {
public:
  explicit BlockSource(const ByteVector &data) : memory(data), total(data.size()) {}
  BlockSource(Zembra::File *file, const Pieces &inFile, DeferredBytes::Check check = {})
      : stream(file), pieces(&inFile), valueCheck(std::move(check)) {
    for (const auto &piece : inFile)
      total += piece.second;
  }

  unsigned int size() const { return total; }
  bool inFile() const { return stream != nullptr; }
  // The block in memory (not inFile()).
  const ByteVector &bytes() const { return memory; }

  // The little-endian number in the four bytes at pos (pos + 4 <= size()).
  unsigned int uint32At(unsigned int pos) const {
    if (stream) return read(pos, 4).toUInt(false);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(memory.data()) + pos;
    return static_cast<unsigned int>(p[0]) | static_cast<unsigned int>(p[1]) << 8 |
           static_cast<unsigned int>(p[2]) << 16 | static_cast<unsigned int>(p[3]) << 24;
  }
  Zembra::File *file() const { return stream; }
  // The n bytes at pos, left where they are in the file.
  DeferredBytes deferred(unsigned int pos, unsigned int n) const {
    return DeferredBytes(stream, piecesOf(pos, n), valueCheck);
  }

  // Up to n bytes at pos: a view when they lie in one piece.
  ByteVector read(unsigned int pos, unsigned int n) const {
    if (!stream) return memory.mid(pos, n);
    // The lengths and short fields ahead of a large value come from one read of their piece.
    if (n <= nearSize && pos >= nearStart && pos - nearStart <= near.size() &&
        n <= near.size() - (pos - nearStart))
      return near.mid(pos - nearStart, n);
    // Most reads lie within one piece: no list of pieces for them.
    const size_t k = pieceAt(pos);
    if (k < pieces->size()) {
      const auto &piece = (*pieces)[k];
      const unsigned int left = cursorStart + piece.second - pos;
      if (n <= left) {
        stream->seek(piece.first + static_cast<long>(pos - cursorStart));
        if (n > nearSize) return stream->readBlock(n);
        near = stream->readBlock(std::min(left, nearSize));
        nearStart = pos;
        return near.mid(0, n);
      }
    }
    ByteVectorList parts;
    for (const auto &piece : piecesOf(pos, n)) {
      stream->seek(piece.first);
      parts.append(stream->readBlock(piece.second));
    }
    if (parts.size() == 1) return parts.front();
    return parts.toByteVector(ByteVector());
  }

  // The file's pieces holding up to n bytes at pos.
  Pieces piecesOf(unsigned int pos, unsigned int n) const {
    Pieces out;
    size_t k = pieceAt(pos);
    const size_t end = pieces->size();
    out.reserve(end - k);
    if (k >= end || n == 0) return out;
    // A part of the first piece, whole pieces, then a part of the last.
    const auto &first = (*pieces)[k];
    const unsigned int skip = pos - cursorStart;
    const unsigned int take = std::min(n, first.second - skip);
    out.emplace_back(first.first + static_cast<long>(skip), take);
    n -= take;
    unsigned int at = cursorStart;
    for (++k; k < end && n > 0; ++k) {
      at += (*pieces)[k - 1].second;
      const auto &piece = (*pieces)[k];
      if (n < piece.second) {
        out.emplace_back(piece.first, n);
        n = 0;
      } else {
        out.push_back(piece);
        n -= piece.second;
      }
      // The parse goes on after these bytes: the search for the next piece starts here.
      cursor = k;
      cursorStart = at;
    }
    return out;
  }

private:
  // The index of the piece holding the byte at pos (the count of pieces past the end), its
  // start left in cursorStart. The parse reads forwards, so the search goes on from the piece
  // found last rather than from the first: a packet over many pages has as many pieces.
  size_t pieceAt(unsigned int pos) const {
    if (pos < cursorStart) {
      cursor = 0;
      cursorStart = 0;
    }
    const size_t count = pieces->size();
    while (cursor < count && pos - cursorStart >= (*pieces)[cursor].second) {
      cursorStart += (*pieces)[cursor].second;
      ++cursor;
    }
    return cursor;
  }

  ByteVector memory;
  Zembra::File *stream = nullptr;
  const Pieces *pieces = nullptr;
  DeferredBytes::Check valueCheck;
  unsigned int total = 0;
  mutable size_t cursor = 0;
  mutable unsigned int cursorStart = 0;
  // Bytes of the block from nearStart, all within one piece, from the last short read.
  static constexpr unsigned int nearSize = 1024;
  mutable ByteVector near;
  mutable unsigned int nearStart = 0;
};

} // namespace

class XiphComment::XiphCommentPrivate {
public:
  // One value: its UTF-8 bytes as read (a large one left in the file) until a caller reads it
  // as text, so that a value nobody looks at is written back as it was, never decoded (nor
  // cut short where it does not decode).
  struct Value {
    Value() = default;
    explicit Value(const String &s) : text(s) {}
    explicit Value(const DeferredBytes &asRead) : bytes(asRead), raw(true), decoded(false) {}
    DeferredBytes bytes;
    String text;
    bool raw = false; // bytes holds the value as read
    bool decoded = true;
    const String &get() {
      if (!decoded) take(String(bytes.data(), String::UTF8));
      return text;
    }
    // The value decoded from its bytes.
    void take(const String &decodedText) {
      text = decodedText;
      decoded = true;
      // A small value keeps its bytes for writing back; a large one is not held twice.
      if (bytes.size() >= keptBytesSize) {
        bytes = ByteVector();
        raw = false;
      }
    }
    // The UTF-8 bytes (reading a value still in the file).
    ByteVector utf8() const { return raw ? bytes.data() : text.data(String::UTF8); }
  };
  using Values = std::vector<Value>;
  // Values by upper-case key, in the key order of FieldListMap.
  using Store = std::map<String, Values>;

  // A field parsed but not yet in the store. Most readers ask for a few generic fields only:
  // those are found here.
  struct Field {
    // A plain ASCII key as read, upper-cased only when the store is built; any other key is
    // decoded and upper-cased at once into upperKey.
    ByteVector plainKey;
    String upperKey;
    bool plain = false;
    Value value;
    // `n`: the key's length, measured once for a search of every field.
    bool is(const char *key, size_t n) const {
      return plain ? isPlainKey(plainKey, key, n) : isKey(upperKey, key, n);
    }
    String key() const { return plain ? upperPlainKey(plainKey) : upperKey; }
  };

  // A field as parsed. Most fields have a plain key: those are only where their key and value
  // lie in one of `blocks` (the block in memory, or the field read from the file), with no
  // value of their own until one is needed. Any other is one of `parsedFields`.
  struct Pending {
    unsigned int block;
    unsigned int keyStart;
    unsigned int keyLength;
    unsigned int valueStart;
    unsigned int valueLength;
    long parsed; // index in parsedFields, or -1
  };
  // keyLength is the key's length for every entry: most keys are told apart by it alone.
  bool pendingIs(const Pending &p, const char *key, size_t n) const {
    if (p.keyLength != n) return false;
    if (p.parsed >= 0) return parsedFields[static_cast<size_t>(p.parsed)].is(key, n);
    const char *k = (p.block == 0 ? firstBytes : blockBytes[p.block - 1]) + p.keyStart;
    for (size_t i = 0; i < n; ++i) {
      char c = k[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != key[i]) return false;
    }
    return true;
  }
  ByteVector pendingValueBytes(const Pending &p) const {
    return p.parsed >= 0 ? parsedFields[static_cast<size_t>(p.parsed)].value.utf8()
                         : blockAt(p.block).mid(p.valueStart, p.valueLength);
  }
  // The value of an entry lying in the block as text, decoded once.
  String pendingText(size_t index) {
    if (const String *known = decodedText(index)) return *known;
    const Pending &p = pending[index];
    if (decodedPending.empty()) decodedPending.reserve(8);
    decodedPending.emplace_back(
        index, String(blockAt(p.block).mid(p.valueStart, p.valueLength), String::UTF8));
    return decodedPending.back().second;
  }
  // The entry's value as the store keeps it.
  Value pendingValue(size_t index) {
    const Pending &p = pending[index];
    Value v(DeferredBytes(blockAt(p.block).mid(p.valueStart, p.valueLength)));
    if (const String *known = decodedText(index)) v.take(*known);
    return v;
  }
  // The store, once the fields still pending are added to it in the order they were read.
  Store &fields() {
    if (!pending.empty()) {
      for (size_t i = 0; i < pending.size(); ++i) {
        const Pending &p = pending[i];
        if (p.parsed >= 0) {
          Field &f = parsedFields[static_cast<size_t>(p.parsed)];
          store[f.key()].push_back(std::move(f.value));
        } else {
          store[upperPlainKey(blockAt(p.block).mid(p.keyStart, p.keyLength))].push_back(
              pendingValue(i));
        }
      }
      for (int g = 0; g < Generics; ++g) {
        if (!replaced[g]) continue;
        // What clearing the key and adding the value gives.
        const Store::iterator it = store.find(genericKey(Generic(g)));
        if (it != store.end()) it->second.clear();
        if (!replacement[g].isEmpty()) store[genericKey(Generic(g))].emplace_back(replacement[g]);
        replaced[g] = false;
      }
      replacement.clear();
      anyReplaced = false;
      pending.clear();
      parsedFields.clear();
      decodedPending.clear();
      for (int g = 0; g < Generics; ++g) {
        firstPending[g] = -1;
        genericText[g] = String();
        genericDecoded[g] = false;
      }
      blocks.clear();
      blockBytes.clear();
      firstBlock = ByteVector();
      firstBytes = nullptr;
      haveFirstBlock = false;
    }
    return store;
  }
  // A change to the store: the text view is made again when next asked for.
  Store &change() {
    viewValid = false;
    return fields();
  }

  // Every value as text.
  const FieldListMap &view() {
    if (!viewValid) {
      FieldListMap map;
      for (auto &entry : fields()) {
        StringList values;
        for (Value &v : entry.second)
          values.append(v.get());
        map.insert(entry.first, values);
      }
      // Made once and then assigned: a reference handed out stays good.
      if (textView)
        *textView = map;
      else
        textView.reset(new FieldListMap(map));
      viewValid = true;
    }
    return *textView;
  }

  // No store has been built, or it holds nothing yet.
  bool noStore() const { return store.empty(); }

  void add(const String &upperKey, const String &value) { change()[upperKey].emplace_back(value); }

  // The keys the generic fields read. Where each first lies among the pending fields is noted
  // as they are parsed, so that reading the generic view makes no search.
  enum Generic { Title, Artist, Album, Description, Comment, Genre, Date, TrackNumber, Generics };
  static const char *genericKey(Generic g) {
    static const char *const keys[Generics] = {"TITLE", "ARTIST",  "ALBUM", "DESCRIPTION",
                                               "COMMENT", "GENRE", "DATE",  "TRACKNUMBER"};
    return keys[g];
  }
  // The generic field of an upper-case key, or Generics.
  static Generic genericOf(const char *key) {
    for (int g = 0; g < Generics; ++g) {
      if (std::strcmp(key, genericKey(Generic(g))) == 0) return Generic(g);
    }
    return Generics;
  }
  // Generic fields set while every field is still pending: each value stands for every value
  // read under its key (an empty one for none), and goes into the store when it is built.
  bool replaced[Generics] = {};
  std::vector<String> replacement; // by generic field, made at the first set
  bool anyReplaced = false;
  // Whether the pending entry is one of a key set so.
  bool isReplaced(const Pending &p) const {
    if (!anyReplaced) return false;
    for (int g = 0; g < Generics; ++g) {
      const char *key = genericKey(Generic(g));
      if (replaced[g] && pendingIs(p, key, std::strlen(key))) return true;
    }
    return false;
  }
  // Every parsed key plain ASCII: the block renders from the records, sorted as the store is.
  bool plainKeysOnly = true;
  // The pending entry holding the key's first value, or -1; good while the fields are pending.
  long firstPending[Generics] = {-1, -1, -1, -1, -1, -1, -1, -1};
  // Its value decoded, once asked for.
  String genericText[Generics];
  bool genericDecoded[Generics] = {};
  // Notes the entry just added when it is the first of a generic key.
  void noteGeneric() {
    const Pending &p = pending.back();
    const unsigned int n = p.keyLength;
    // Most keys are told apart by their length alone.
    if (n < 4 || (n > 7 && n != 11)) return;
    const long index = static_cast<long>(pending.size()) - 1;
    if (p.parsed >= 0) {
      for (int g = 0; g < Generics; ++g) {
        if (firstPending[g] < 0 && std::strlen(genericKey(Generic(g))) == n &&
            pendingIs(p, genericKey(Generic(g)), n))
          firstPending[g] = index;
      }
      return;
    }
    const char *k = (p.block == 0 ? firstBytes : blockBytes[p.block - 1]) + p.keyStart;
    // The key its first letter and length can be; the generic keys are letters only, and a
    // byte matches a letter in either case exactly when it equals the lower-case letter with
    // bit 5 set.
    Generic g = Generics;
    const char *lower = nullptr;
    switch (k[0] | 0x20) {
    case 'a': g = n == 6 ? Artist : n == 5 ? Album : Generics; break;
    case 'c': g = n == 7 ? Comment : Generics; break;
    case 'd': g = n == 4 ? Date : n == 11 ? Description : Generics; break;
    case 'g': g = n == 5 ? Genre : Generics; break;
    case 't': g = n == 5 ? Title : n == 11 ? TrackNumber : Generics; break;
    default: return;
    }
    if (g == Generics || firstPending[g] >= 0) return;
    static const char *const lowerKeys[Generics] = {"title",   "artist", "album", "description",
                                                    "comment", "genre",  "date",  "tracknumber"};
    lower = lowerKeys[g];
    // Compared in two overlapping words that cover the key.
    if (n < 8 ? !sameLetters<std::uint32_t>(k, lower, n) : !sameLetters<std::uint64_t>(k, lower, n))
      return;
    firstPending[g] = index;
  }
  bool pendingOnly() const { return noStore() && !pending.empty(); }
  // The number of values, while the fields are pending.
  unsigned int recordCount() const {
    unsigned int count = static_cast<unsigned int>(pending.size());
    if (!anyReplaced) return count;
    for (const Pending &p : pending)
      count -= isReplaced(p) ? 1 : 0;
    for (int g = 0; g < Generics; ++g)
      count += replaced[g] && !replacement[g].isEmpty() ? 1 : 0;
    return count;
  }
  bool hasValues(Generic g) {
    if (pendingOnly()) return replaced[g] ? !replacement[g].isEmpty() : firstPending[g] >= 0;
    return hasValues(genericKey(g));
  }
  String firstValue(Generic g) {
    if (!pendingOnly()) return firstValue(genericKey(g));
    if (replaced[g]) return replacement[g].isEmpty() ? String::null : replacement[g];
    const long index = firstPending[g];
    if (index < 0) return String::null;
    const Pending &p = pending[static_cast<size_t>(index)];
    if (p.parsed >= 0) return parsedFields[static_cast<size_t>(p.parsed)].value.get();
    if (!genericDecoded[g]) {
      genericText[g] = String(blockAt(p.block).mid(p.valueStart, p.valueLength), String::UTF8);
      genericDecoded[g] = true;
    }
    return genericText[g];
  }
  // The text of a pending entry decoded already, or null.
  const String *decodedText(size_t index) const {
    for (int g = 0; g < Generics; ++g) {
      if (genericDecoded[g] && firstPending[g] == static_cast<long>(index)) return &genericText[g];
    }
    for (const auto &known : decodedPending) {
      if (known.first == index) return &known.second;
    }
    return nullptr;
  }

  // The first value of the key, or null; answered from the pending fields while they are all.
  String firstValue(const char *key) {
    if (noStore() && !pending.empty()) {
      const Generic g = anyReplaced ? genericOf(key) : Generics;
      if (g != Generics && replaced[g]) return firstValue(g);
      const size_t n = std::strlen(key);
      for (size_t i = 0; i < pending.size(); ++i) {
        const Pending &p = pending[i];
        if (!pendingIs(p, key, n)) continue;
        if (p.parsed >= 0) return parsedFields[static_cast<size_t>(p.parsed)].value.get();
        return pendingText(i);
      }
      return String::null;
    }
    Store &map = fields();
    Store::iterator it = map.find(key);
    if (it == map.end() || it->second.empty()) return String::null;
    return it->second.front().get();
  }

  // The values of a key as bytes, without decoding any.
  std::vector<ByteVector> rawValues(const char *key) {
    std::vector<ByteVector> out;
    if (noStore() && !pending.empty()) {
      const Generic g = anyReplaced ? genericOf(key) : Generics;
      if (g != Generics && replaced[g]) {
        if (!replacement[g].isEmpty()) out.push_back(replacement[g].data(String::UTF8));
        return out;
      }
      const size_t n = std::strlen(key);
      for (const Pending &p : pending) {
        if (pendingIs(p, key, n)) out.push_back(pendingValueBytes(p));
      }
      return out;
    }
    Store &map = fields();
    Store::const_iterator it = map.find(key);
    if (it == map.end()) return out;
    for (const Value &v : it->second)
      out.push_back(v.utf8());
    return out;
  }

  bool hasValues(const char *key) {
    if (noStore() && !pending.empty()) {
      const Generic g = anyReplaced ? genericOf(key) : Generics;
      if (g != Generics && replaced[g]) return hasValues(g);
      const size_t n = std::strlen(key);
      for (const Pending &p : pending) {
        if (pendingIs(p, key, n)) return true;
      }
      return false;
    }
    Store &map = fields();
    Store::const_iterator it = map.find(key);
    return it != map.end() && !it->second.empty();
  }

  // The key the generic comment is read from and written to: DESCRIPTION when it has a value,
  // else COMMENT when it has one, else null.
  const char *commentKey() {
    if (hasValues("DESCRIPTION")) return "DESCRIPTION";
    if (hasValues("COMMENT")) return "COMMENT";
    return nullptr;
  }

  // Empties the key's values; the key itself stays.
  void clearKey(const String &key) {
    Store &map = change();
    Store::iterator it = map.find(key);
    if (it != map.end()) it->second.clear();
  }

  // A generic text field: an empty value clears it, as in the other tag formats.
  void setText(const char *key, const String &value) {
    // Before the store is built the value waits beside the records, for the block to render
    // from them.
    const Generic g = pendingOnly() ? genericOf(key) : Generics;
    if (g != Generics) {
      if (replacement.empty()) replacement.resize(Generics);
      replaced[g] = true;
      replacement[g] = value;
      anyReplaced = true;
      viewValid = false;
      return;
    }
    clearKey(key);
    if (!value.isEmpty()) add(key, value);
  }

  void parse(const BlockSource &data);
  // The comment block: as splice data into `pieces` (values still in the file as stretches of
  // it), or as bytes into `bytes`.
  void renderTo(Splice::Data *pieces, ByteVector *bytes, bool addFramingBit);
  // Keeps a field read whole (or, deferred, its key and the head of its value); eq is where the
  // '=' is when plainKey. The field kept, or null for one without a key.
  Field *parseField(const ByteVector &field, int eq, bool plainKey) {
    return parseField(field, 0, field.size(), eq, plainKey);
  }
  // The field of n bytes at start in `block`, taken without a view of the field itself.
  Field *parseField(const ByteVector &block, unsigned int start, unsigned int n, int eq,
                    bool plainKey);

  const String &vendor() {
    if (!vendorDecoded) {
      vendorString = String(vendorBytes, String::UTF8);
      vendorBytes = ByteVector();
      vendorDecoded = true;
    }
    return vendorString;
  }

  // Built when first needed: most readers ask for a few fields, found among the pending ones.
  Store store;
  std::vector<Pending> pending; // in the order read, empty keys left out
  std::vector<Field> parsedFields;
  // The values of entries lying in the block decoded so far, by entry.
  std::vector<std::pair<size_t, String>> decodedPending;
  // The block in memory that pending fields lie in, and its bytes.
  // The first block kept apart: a block in memory is the only one, with no list for it.
  ByteVector firstBlock;
  const char *firstBytes = nullptr;
  bool haveFirstBlock = false;
  std::vector<ByteVector> blocks;
  std::vector<const char *> blockBytes;
  const ByteVector &blockAt(unsigned int index) const {
    return index == 0 ? firstBlock : blocks[index - 1];
  }
  // Keeps the bytes pending fields lie in; the index of the block.
  unsigned int addBlock(const ByteVector &bytes) {
    if (!haveFirstBlock) {
      firstBlock = bytes;
      firstBytes = bytes.data();
      haveFirstBlock = true;
      return 0;
    }
    blocks.push_back(bytes);
    blockBytes.push_back(bytes.data());
    return static_cast<unsigned int>(blocks.size());
  }
  // A plain key field lying in the block at `start`, its '=' `eq` bytes on, `n` bytes long.
  void addPending(unsigned int blockIndex, unsigned int start, unsigned int n, int eq) {
    const unsigned int valueStart = start + static_cast<unsigned int>(eq) + 1;
    const unsigned int valueLength = n - static_cast<unsigned int>(eq) - 1;
#ifdef ZEMBRA_DEBUG_OUTPUT
    // Decoded here only for the report of a broken sequence.
    const ByteVector value = blockAt(blockIndex).mid(valueStart, valueLength);
    if (!mayWait(value)) (void)String(value, String::UTF8);
#endif
    pending.push_back(
        Pending{blockIndex, start, static_cast<unsigned int>(eq), valueStart, valueLength, -1});
    noteGeneric();
  }
  // The values as text, for fieldsByKey(); made when first asked for, again after a change.
  std::unique_ptr<FieldListMap> textView;
  bool viewValid = false;
  String vendorString;
  // The vendor string as read, until decoded.
  ByteVector vendorBytes;
  bool vendorDecoded = true;
  // What lay after the last field.
  DeferredBytes trailing;
};

XiphComment::XiphComment() : d(new XiphCommentPrivate) {}

XiphComment::XiphComment(const ByteVector &data) : d(new XiphCommentPrivate) {
  parse(data);
}

XiphComment::XiphComment(Zembra::File *file,
                         const std::vector<std::pair<long, unsigned int>> &pieces)
    : d(new XiphCommentPrivate) {
  d->parse(BlockSource(file, pieces));
}

XiphComment::~XiphComment() {
  delete d;
}

String XiphComment::title() const {
  return d->firstValue(XiphCommentPrivate::Title);
}
String XiphComment::artist() const {
  return d->firstValue(XiphCommentPrivate::Artist);
}
String XiphComment::album() const {
  return d->firstValue(XiphCommentPrivate::Album);
}

String XiphComment::comment() const {
  if (d->hasValues(XiphCommentPrivate::Description))
    return d->firstValue(XiphCommentPrivate::Description);
  if (d->hasValues(XiphCommentPrivate::Comment)) return d->firstValue(XiphCommentPrivate::Comment);
  return String::null;
}

String XiphComment::genre() const {
  return d->firstValue(XiphCommentPrivate::Genre);
}

unsigned int XiphComment::year() const {
  if (!d->hasValues(XiphCommentPrivate::Date)) return 0;
  return static_cast<unsigned int>(d->firstValue(XiphCommentPrivate::Date).toInt());
}

unsigned int XiphComment::track() const {
  if (!d->hasValues(XiphCommentPrivate::TrackNumber)) return 0;
  return static_cast<unsigned int>(d->firstValue(XiphCommentPrivate::TrackNumber).toInt());
}

void XiphComment::setTitle(const String &s) {
  d->setText("TITLE", s);
}
void XiphComment::setArtist(const String &s) {
  d->setText("ARTIST", s);
}
void XiphComment::setAlbum(const String &s) {
  d->setText("ALBUM", s);
}

void XiphComment::setComment(const String &s) {
  const char *key = d->commentKey();
  if (!key) {
    d->setText("COMMENT", s);
    return;
  }
  // A copy under the other name that still holds the old text would read as a second, stale
  // comment; one that says something else is the user's and stays.
  const String old = d->firstValue(key);
  const char *other = std::strcmp(key, "DESCRIPTION") == 0 ? "COMMENT" : "DESCRIPTION";
  d->setText(key, s);
  if (d->hasValues(other)) removeField(other, old);
}

void XiphComment::setGenre(const String &s) {
  d->setText("GENRE", s);
}

void XiphComment::setYear(unsigned int i) {
  d->setText("DATE", i == 0 ? String() : String::number(static_cast<int>(i)));
}

void XiphComment::setTrack(unsigned int i) {
  d->setText("TRACKNUMBER",
             i == 0 ? String() : trackText(i, d->firstValue(XiphCommentPrivate::TrackNumber)));
}

bool XiphComment::isEmpty() const {
  if (d->pendingOnly()) return d->recordCount() == 0;
  for (const auto &entry : d->fields()) {
    if (!entry.second.empty()) return false;
  }
  return true;
}

namespace {
// Pictures travel as base64 fields; they are not text fields.
bool isPictureKey(const String &upperKey) {
  return upperKey == "METADATA_BLOCK_PICTURE" || upperKey == "COVERART";
}

bool validKey(const String &key) {
  if (key.isEmpty()) return false;
  for (unsigned int i = 0; i < key.size(); ++i) {
    const wchar_t c = key[static_cast<int>(i)];
    if (c < 0x20 || c > 0x7D || c == '=') return false;
  }
  return true;
}

// Numbers whose total may also be held inside them ("5/12").
const char *const numberPairs[][2] = {{"TRACKNUMBER", "TRACKTOTAL"}, {"DISCNUMBER", "DISCTOTAL"}};

// The number field and its total field, and which of the two `upperKey` is (-1: neither).
int numberPair(const String &upperKey, const char *&numberKey, const char *&totalKey) {
  for (const auto &pair : numberPairs) {
    for (int i = 0; i < 2; ++i) {
      if (upperKey == pair[i]) {
        numberKey = pair[0];
        totalKey = pair[1];
        return i;
      }
    }
  }
  return -1;
}
} // namespace

PropertyMap XiphComment::properties() const {
  PropertyMap map;
  // The pictures are not fields: they stay as they are, undecoded.
  for (auto &entry : d->fields()) {
    if (isPictureKey(entry.first)) continue;
    StringList values;
    for (XiphCommentPrivate::Value &v : entry.second)
      values.append(v.get());
    map.insert(entry.first, values);
  }
  for (const auto &pair : numberPairs) {
    const StringList numbers = map.value(pair[0]);
    String number, total;
    if (numbers.size() == 1 && !map.contains(pair[1]) &&
        splitNumberPair(numbers.front(), number, total) && !total.isEmpty()) {
      map.replace(pair[0], number);
      map.insert(pair[1], total);
    }
  }
  return map;
}

PropertyMap XiphComment::setProperty(const String &key, const StringList &values) {
  const String upperKey = key.upper();
  PropertyMap notStored;
  if (!validKey(key) || isPictureKey(upperKey)) {
    ZEMBRA_DEBUG("Ogg::XiphComment::setProperty() -- The key \"" + key +
                 "\" is not valid in a Xiph comment.");
    notStored.insert(key.isEmpty() ? String("=") : key, values);
    return notStored;
  }
  // A total held inside the number field ("5/12") gets a field of its own before either part
  // changes, so that the other part stays.
  const char *numberKey = nullptr;
  const char *totalKey = nullptr;
  if (numberPair(upperKey, numberKey, totalKey) >= 0 && !d->hasValues(totalKey)) {
    XiphCommentPrivate::Store &fields = d->fields();
    XiphCommentPrivate::Store::iterator numbers = fields.find(numberKey);
    String number, total;
    if (numbers != fields.end() && numbers->second.size() == 1 &&
        splitNumberPair(numbers->second.front().get(), number, total) && !total.isEmpty()) {
      addField(numberKey, number);
      addField(totalKey, total);
    }
  }
  removeField(upperKey);
  for (StringList::ConstIterator it = values.begin(); it != values.end(); ++it) {
    if (!it->isEmpty()) addField(upperKey, *it, false);
  }
  return notStored;
}

unsigned int XiphComment::fieldCount() const {
  if (d->pendingOnly()) return d->recordCount();
  unsigned int count = 0;
  for (const auto &entry : d->fields())
    count += static_cast<unsigned int>(entry.second.size());
  return count;
}

const FieldListMap &XiphComment::fieldsByKey() const {
  return d->view();
}

String XiphComment::vendorString() const {
  return d->vendor();
}

ByteVector XiphComment::trailingData() const {
  return d->trailing.data();
}

unsigned int XiphComment::trailingSize() const {
  return d->trailing.size();
}

void XiphComment::addField(const String &key, const String &value, bool replace) {
  const String upperKey = key.upper();
  if (replace) removeField(upperKey);
  if (key.isEmpty()) return;
  d->add(upperKey, value);
}

void XiphComment::removeField(const String &key, const String &value) {
  XiphCommentPrivate::Store &fields = d->change();
  XiphCommentPrivate::Store::iterator it = fields.find(key);
  if (it == fields.end()) return;
  if (value.isNull()) {
    it->second.clear();
    return;
  }
  XiphCommentPrivate::Values kept;
  for (XiphCommentPrivate::Value &v : it->second) {
    if (v.get() != value) kept.push_back(std::move(v));
  }
  it->second.swap(kept);
}

namespace {

const char pictureKey[] = "METADATA_BLOCK_PICTURE";

// A METADATA_BLOCK_PICTURE value as a picture; false when it does not decode.
bool decodePicture(const ByteVector &value, Picture &picture) {
  bool ok = false;
  const ByteVector block = ByteVector::fromBase64(value, &ok);
  return ok && PictureBlock::parse(DeferredBytes(block), picture);
}

// The COVERART values that decode, as front covers with the MIME type of the same place.
PictureList decodeCoverArt(const std::vector<ByteVector> &art, const std::vector<ByteVector> &mime,
                           unsigned int *damaged) {
  PictureList out;
  for (size_t i = 0; i < art.size(); ++i) {
    bool ok = false;
    const ByteVector image = ByteVector::fromBase64(art[i], &ok);
    if (!ok || image.isEmpty()) {
      ++*damaged;
      continue;
    }
    String type = i < mime.size() ? String(mime[i], String::UTF8) : String();
    if (type.isEmpty()) type = Picture::mimeTypeOf(image.mid(0, 16));
    out.append(Picture(image, type, Picture::FrontCover));
  }
  return out;
}

} // namespace

PictureList XiphComment::pictures() const {
  PictureList out;
  for (const ByteVector &value : d->rawValues(pictureKey)) {
    Picture picture;
    if (decodePicture(value, picture))
      out.append(picture);
    else
      ZEMBRA_DEBUG("Ogg::XiphComment::pictures() -- A METADATA_BLOCK_PICTURE field does not "
                   "decode; it is kept as it is.");
  }
  unsigned int damaged = 0;
  out.append(decodeCoverArt(d->rawValues("COVERART"), d->rawValues("COVERARTMIME"), &damaged));
  if (damaged > 0)
    ZEMBRA_DEBUG("Ogg::XiphComment::pictures() -- A COVERART field does not decode; it is kept "
                 "as it is.");
  return out;
}

void XiphComment::setPictures(const PictureList &pictures) {
  XiphCommentPrivate::Store &fields = d->change();
  XiphCommentPrivate::Values kept;
  XiphCommentPrivate::Store::iterator it = fields.find(pictureKey);
  if (it != fields.end()) {
    for (XiphCommentPrivate::Value &v : it->second) {
      Picture unused;
      if (!decodePicture(v.utf8(), unused)) kept.push_back(std::move(v));
    }
  }
  // Base64 is ASCII: the bytes are the field's UTF-8 as they are, with no text made of them,
  // encoded from the block's pieces, the image bytes not copied into a block first.
  for (const Picture &picture : pictures) {
    ByteVectorList block;
    PictureBlock::render(picture, block);
    kept.emplace_back(DeferredBytes(ByteVector::toBase64(block)));
  }
  fields[pictureKey].swap(kept);
  // The older form is read, never written: those read are now among the pictures above.
  unsigned int damaged = 0;
  decodeCoverArt(d->rawValues("COVERART"), d->rawValues("COVERARTMIME"), &damaged);
  if (damaged == 0) {
    removeField("COVERART");
    removeField("COVERARTMIME");
  }
}

void XiphComment::XiphCommentPrivate::renderTo(Splice::Data *pieces, ByteVector *bytes,
                                               bool addFramingBit) {
  // What the block is made of, in order. The bytes in hand between two stretches left in the
  // file (or large values in hand, passed on shared) are written into one buffer at the end,
  // so that the block is copied once and takes no allocation for each of its parts.
  struct Item {
    // Bytes: the `number` bytes at `raw`, good until the block is written. Key: the plain
    // ASCII key `text`, whose UTF-8 is its characters as bytes. RawKey: the `number` bytes of
    // a plain key at `raw`, upper-cased as they are written. Shared: held[number].
    enum Kind { Number, Byte, Bytes, Key, RawKey, Shared, Stretches };
    Item(Kind k, unsigned int n, const char *r = nullptr, const String *t = nullptr,
         DeferredBytes::Pieces w = {})
        : kind(k), number(n), raw(r), text(t), where(std::move(w)) {}
    Kind kind;
    unsigned int number;
    const char *raw;
    const String *text;
    DeferredBytes::Pieces where;
  };
  std::vector<Item> items;
  // Bytes made for the render, kept until the block is written: the items point into them
  // (read through a const view, which never copies shared bytes).
  std::vector<ByteVector> held;
  auto heldBytes = [&held]() { return static_cast<const ByteVector &>(held.back()).data(); };
  ByteVector vendorUtf8;

  // One field after its key: the value still in the file (`where`, `inFile` bytes), or the n
  // bytes at `offset` of `value`; `lasts` when those stay good until the block is written.
  auto pushField = [&](Item key, unsigned int keySize, DeferredBytes::Pieces where,
                       unsigned int inFile, const ByteVector &value, unsigned int offset,
                       unsigned int n, bool lasts) {
    items.push_back(Item{Item::Number, keySize + 1 + (where.empty() ? n : inFile)});
    items.push_back(std::move(key));
    items.push_back(Item{Item::Byte, '='});
    if (!where.empty()) {
      // Still in the file: copied from there as the save writes it.
      items.push_back(Item{Item::Stretches, 0, nullptr, nullptr, std::move(where)});
    } else if (pieces && n >= keptBytesSize) {
      // A large value in hand goes as its own piece, shared rather than copied.
      held.push_back(offset == 0 && n == value.size() ? value : value.mid(offset, n));
      items.push_back(Item{Item::Shared, static_cast<unsigned int>(held.size() - 1)});
    } else if (lasts) {
      items.push_back(Item{Item::Bytes, n, value.data() + offset});
    } else {
      held.push_back(value);
      items.push_back(Item{Item::Bytes, n, heldBytes() + offset});
    }
  };
  auto pushValue = [&](Item key, unsigned int keySize, const Value &v) {
    DeferredBytes::Pieces where = pieces && v.raw ? v.bytes.where() : DeferredBytes::Pieces();
    const unsigned int size = where.empty() ? 0 : v.bytes.size();
    const ByteVector value = where.empty() ? v.utf8() : ByteVector();
    pushField(std::move(key), keySize, std::move(where), size, value, 0, value.size(), false);
  };
  auto pushVendor = [&](unsigned int count) {
    // A vendor string still as read is written as it was when plain ASCII: decoding and
    // encoding it again gives the same bytes.
    vendorUtf8 = !vendorDecoded && plainBytes(vendorBytes) ? vendorBytes
                                                           : vendor().data(String::UTF8);
    items.reserve(5 + 4 * static_cast<size_t>(count));
    items.push_back(Item{Item::Number, vendorUtf8.size()});
    items.push_back(
        Item{Item::Bytes, vendorUtf8.size(), static_cast<const ByteVector &>(vendorUtf8).data()});
    items.push_back(Item{Item::Number, count});
  };

  if (pendingOnly() && plainKeysOnly) {
    // From the records, without the store: the fields in its order (by upper-cased key, the
    // values of a key as read), each set generic field in place of its key's values.
    struct Record {
      const char *key;
      unsigned int keyLength;
      long index; // pending entry, or -1 - the generic field set
    };
    std::vector<Record> records;
    records.reserve(pending.size() + (anyReplaced ? Generics : 0));
    for (size_t i = 0; i < pending.size(); ++i) {
      const Pending &p = pending[i];
      if (isReplaced(p)) continue;
      const char *key = p.parsed >= 0
                            ? parsedFields[static_cast<size_t>(p.parsed)].plainKey.data()
                            : (p.block == 0 ? firstBytes : blockBytes[p.block - 1]) + p.keyStart;
      records.push_back(Record{key, p.keyLength, static_cast<long>(i)});
    }
    for (int g = 0; g < Generics && anyReplaced; ++g) {
      if (replaced[g] && !replacement[g].isEmpty()) {
        const char *key = genericKey(Generic(g));
        records.push_back(
            Record{key, static_cast<unsigned int>(std::strlen(key)), -1 - static_cast<long>(g)});
      }
    }
    // Upper-cased plain keys compare as their strings do: byte by byte, a prefix first.
    auto before = [](const Record &a, const Record &b) {
      const unsigned int n = std::min(a.keyLength, b.keyLength);
      for (unsigned int i = 0; i < n; ++i) {
        char x = a.key[i], y = b.key[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return x < y;
      }
      return a.keyLength < b.keyLength;
    };
    // Blocks this library wrote are in order already.
    if (!std::is_sorted(records.begin(), records.end(), before))
      std::stable_sort(records.begin(), records.end(), before);
    pushVendor(static_cast<unsigned int>(records.size()));
    for (const Record &r : records) {
      Item key{Item::RawKey, r.keyLength, r.key};
      if (r.index < 0) {
        const ByteVector value = replacement[-1 - r.index].data(String::UTF8);
        pushField(std::move(key), r.keyLength, {}, 0, value, 0, value.size(), false);
        continue;
      }
      const Pending &p = pending[static_cast<size_t>(r.index)];
      if (p.parsed >= 0) {
        pushValue(std::move(key), r.keyLength, parsedFields[static_cast<size_t>(p.parsed)].value);
        continue;
      }
      // A large value decoded already is written from its text, as the store keeps it.
      const String *known =
          p.valueLength >= keptBytesSize ? decodedText(static_cast<size_t>(r.index)) : nullptr;
      if (known) {
        const ByteVector value = known->data(String::UTF8);
        pushField(std::move(key), r.keyLength, {}, 0, value, 0, value.size(), false);
      } else {
        pushField(std::move(key), r.keyLength, {}, 0, blockAt(p.block), p.valueStart,
                  p.valueLength, true);
      }
    }
  } else {
    const Store &all = fields();
    unsigned int count = 0;
    for (const auto &entry : all)
      count += static_cast<unsigned int>(entry.second.size());
    held.reserve(count + all.size());
    pushVendor(count);
    for (const auto &entry : all) {
      const bool asciiKey = asciiOnly(entry.first);
      if (!asciiKey) held.push_back(entry.first.data(String::UTF8));
      const char *key = asciiKey ? nullptr : heldBytes();
      const unsigned int keySize = asciiKey ? entry.first.size() : held.back().size();
      for (const Value &v : entry.second) {
        if (asciiKey)
          pushValue(Item{Item::Key, keySize, nullptr, &entry.first}, keySize, v);
        else
          pushValue(Item{Item::Bytes, keySize, key}, keySize, v);
      }
    }
  }
  if (addFramingBit) items.push_back(Item{Item::Byte, 1});

  // Writes the items in hand from `first` up to `last` into one buffer.
  auto gather = [&items](size_t first, size_t last) {
    unsigned int total = 0;
    for (size_t i = first; i < last; ++i)
      total += items[i].kind == Item::Number ? 4 : items[i].kind == Item::Byte ? 1 : items[i].number;
    ByteVector out(total, 0);
    char *at = out.data();
    for (size_t i = first; i < last; ++i) {
      const Item &item = items[i];
      if (item.kind == Item::Number) {
        for (int k = 0; k < 4; ++k)
          *at++ = static_cast<char>((item.number >> (8 * k)) & 0xff);
      } else if (item.kind == Item::Byte) {
        *at++ = static_cast<char>(item.number);
      } else if (item.kind == Item::Key) {
        const String &key = *item.text;
        for (unsigned int k = 0; k < item.number; ++k)
          *at++ = static_cast<char>(key[static_cast<int>(k)]);
      } else if (item.kind == Item::RawKey) {
        for (unsigned int k = 0; k < item.number; ++k) {
          const char c = item.raw[k];
          *at++ = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        }
      } else if (item.number > 0) {
        std::memcpy(at, item.raw, item.number);
        at += item.number;
      }
    }
    return out;
  };
  if (!pieces) {
    *bytes = gather(0, items.size());
    return;
  }
  size_t runStart = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    const Item &item = items[i];
    if (item.kind != Item::Shared && item.kind != Item::Stretches) continue;
    if (i > runStart) pieces->append(gather(runStart, i));
    if (item.kind == Item::Shared) {
      pieces->append(held[item.number]);
    } else {
      for (const auto &piece : item.where)
        pieces->appendFile(piece.first, piece.second);
    }
    runStart = i + 1;
  }
  if (items.size() > runStart) pieces->append(gather(runStart, items.size()));
}

ByteVector XiphComment::render(bool addFramingBit) const {
  ByteVector data;
  d->renderTo(nullptr, &data, addFramingBit);
  return data;
}

XiphComment *XiphCommentPieces::read(Zembra::File *file, const Pieces &pieces,
                                     const DeferredBytes::Check &check) {
  XiphComment *comment = new XiphComment();
  comment->d->parse(BlockSource(file, pieces, check));
  return comment;
}

Splice::Data XiphCommentPieces::render(const XiphComment &comment, bool addFramingBit) {
  Splice::Data data;
  comment.d->renderTo(&data, nullptr, addFramingBit);
  return data;
}

void XiphComment::parse(const ByteVector &data) {
  d->parse(BlockSource(data));
}

void XiphComment::XiphCommentPrivate::parse(const BlockSource &data) {
  // Every length is checked against the bytes left: a damaged block yields what it holds.
  const unsigned int size = data.size();
  unsigned int pos = 0;

  if (size < 4) return;
  const unsigned int memoryBlock = data.inFile() ? 0 : addBlock(data.bytes());
  const unsigned int vendorLength = data.uint32At(pos);
  pos += 4;
  vendorBytes = data.read(pos, vendorLength);
  vendorDecoded = false;
  if (!mayWait(vendorBytes)) vendor();
  if (vendorLength > size - pos) return;
  pos += vendorLength;

  if (size - pos < 4) return;
  const unsigned int count = data.uint32At(pos);
  pos += 4;
  // Each field takes at least its four length bytes: no more are reserved than the data holds.
  pending.reserve(pending.size() + std::min(count, (size - pos) / 4));
  // Fields read from a file are each a block of their own.
  if (data.inFile()) {
    blocks.reserve(blocks.size() + std::min(count, (size - pos) / 4));
    blockBytes.reserve(blocks.capacity());
  }

  unsigned int i = 0;
  for (; i < count && size - pos >= 4; ++i) {
    const unsigned int length = data.uint32At(pos);
    pos += 4;
    const bool truncated = length > size - pos;
    // A large field in the file is read only as far as its key; its value when asked for.
    const bool mayDefer = data.inFile() && !truncated && length >= deferredFieldSize;
    if (!data.inFile()) {
      // In memory: the key and the value are views of the block, with no view of the field.
      const unsigned int n = truncated ? size - pos : length;
      const unsigned char *bytes =
          reinterpret_cast<const unsigned char *>(data.bytes().data()) + pos;
      const void *equalsSign = n == 0 ? nullptr : std::memchr(bytes, '=', n);
      const int eq = equalsSign
                         ? static_cast<int>(static_cast<const unsigned char *>(equalsSign) - bytes)
                         : -1;
      const bool plainKey = eq >= 0 && plainAscii(bytes, static_cast<unsigned int>(eq));
      if (plainKey && eq > 0) {
        // What parseField() would keep, left where it lies.
        addPending(memoryBlock, pos, n, eq);
      } else {
        parseField(data.bytes(), pos, n, eq, plainKey);
      }
      if (truncated) return;
      pos += length;
      continue;
    }
    const ByteVector field = data.read(pos, mayDefer ? keyHeadSize : length);
    // With a plain ASCII key, decoding key and value apart gives what decoding the whole field
    // and splitting it gives, without a second copy of a large value. Other keys take the
    // long way, where a broken sequence ends the whole decode.
    const void *equalsSign =
        field.isEmpty() ? nullptr : std::memchr(field.data(), '=', field.size());
    const int eq =
        equalsSign ? static_cast<int>(static_cast<const char *>(equalsSign) - field.data()) : -1;
    const bool plainKey =
        eq >= 0 && plainAscii(reinterpret_cast<const unsigned char *>(field.data()),
                              static_cast<unsigned int>(eq));
    if (mayDefer && !plainKey) {
      // No plain key in the head: the whole field after all.
      parseField(data.read(pos, length), -1, false);
    } else if (mayDefer) {
      Field *f = parseField(field, eq, true);
      if (f) {
        const unsigned int valueAt = pos + static_cast<unsigned int>(eq) + 1;
        f->value = Value(data.deferred(valueAt, pos + length - valueAt));
      }
    } else if (plainKey && eq > 0) {
      addPending(addBlock(field), 0, field.size(), eq);
    } else {
      parseField(field, eq, plainKey);
    }
    if (truncated) return;
    pos += length;
  }
  // A count that ran past the data leaves nothing known to follow the fields.
  if (i == count && pos < size) {
    if (data.inFile())
      trailing = data.deferred(pos, size - pos);
    else
      trailing = data.read(pos, size - pos);
  }
}

XiphComment::XiphCommentPrivate::Field *
XiphComment::XiphCommentPrivate::parseField(const ByteVector &source, unsigned int start,
                                            unsigned int n, int eq, bool plainKey) {
  // What addField(key, value, false) would be given; the map is built when first needed.
  // Built in place: a field moved in would cost its members twice over.
  if (plainKey && eq == 0) return nullptr; // a field without a key is left out
  parsedFields.emplace_back();
  Field &f = parsedFields.back();
  if (plainKey) {
    f.plain = true;
    f.plainKey = source.mid(start, static_cast<unsigned int>(eq));
    const ByteVector value = source.mid(start + static_cast<unsigned int>(eq) + 1,
                                        n - static_cast<unsigned int>(eq) - 1);
    f.value = Value(DeferredBytes(value));
    // Decoded here only for the report of a broken sequence; the bytes are what is kept.
    if (!mayWait(value)) (void)String(value, String::UTF8);
  } else {
    plainKeysOnly = false;
    const String text(source.mid(start, n), String::UTF8);
    const int equals = text.find("=");
    if (equals < 0) {
      // Text cut short (or no field at all): neither its key nor its value is known.
      ZEMBRA_DEBUG("Ogg::XiphComment::parse() -- Dropped a field without \"=\".");
      parsedFields.pop_back();
      return nullptr;
    }
    f.upperKey = text.substr(0, static_cast<unsigned int>(equals)).upper();
    f.value = Value(text.substr(static_cast<unsigned int>(equals) + 1));
    if (f.upperKey.isEmpty()) {
      parsedFields.pop_back();
      return nullptr;
    }
  }
  const unsigned int keyLength = f.plain ? f.plainKey.size() : f.upperKey.size();
  pending.push_back(Pending{0, 0, keyLength, 0, 0, static_cast<long>(parsedFields.size()) - 1});
  noteGeneric();
  return &f;
}

} // namespace Ogg
} // namespace Zembra
