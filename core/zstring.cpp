// String: construction from the five encodings, conversion back, and the text operations.
#include "zstring.h"

#include "zdebug.h"
#include "zrefcounter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string_view>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Zembra {

// The record and its units live in one allocation, as ByteVector's do: a tag's text is mostly
// longer than a string object holds in itself, which cost a second allocation per value. Only
// a sole owner ever grows its record, so reallocating it leaves no other pointer behind.
struct String::Private : RefCounter {
  unsigned int size = 0;          // units in use
  unsigned int capacity = 0;      // units allocated behind the record
  std::string *cstring = nullptr; // the buffer behind toCString, made on first use
  char16_t *units() { return reinterpret_cast<char16_t *>(this + 1); }
  const char16_t *units() const { return reinterpret_cast<const char16_t *>(this + 1); }

  static Private *allocate(void *old, size_t capacity) {
    if (capacity > 0x7fffffffu)
      throw std::bad_alloc();
    const size_t bytes = sizeof(Private) + capacity * sizeof(char16_t);
    void *memory = old ? std::realloc(old, bytes) : std::malloc(bytes);
    if (!memory)
      throw std::bad_alloc();
    return static_cast<Private *>(memory);
  }
  static Private *create(size_t capacity) {
    Private *p = new (allocate(nullptr, capacity)) Private;
    p->capacity = static_cast<unsigned int>(capacity);
    return p;
  }
  static Private *copyOf(const char16_t *u, size_t n) {
    Private *p = create(n);
    if (n)
      std::memcpy(p->units(), u, n * sizeof(char16_t));
    p->size = static_cast<unsigned int>(n);
    return p;
  }
  // The record holds numbers and a pointer it owns, so its bytes may move with the allocation.
  static Private *grow(Private *p, size_t capacity) {
    p = allocate(p, capacity);
    p->capacity = static_cast<unsigned int>(capacity);
    return p;
  }
  static void destroy(Private *p) {
    delete p->cstring;
    p->~Private();
    std::free(p);
  }
};
static_assert(std::is_trivially_copyable<String::Private>::value,
              "records are moved by reallocation");

namespace {

StaticRecords<String::Private> staticRecords;
inline String::Private *emptyRecord() { return staticRecords.empty(); }
inline String::Private *nullRecord() { return staticRecords.null(); }
inline bool isStatic(const String::Private *p) { return staticRecords.holds(p); }
inline void retain(String::Private *p) { staticRecords.retain(p); }
inline void releaseRecord(String::Private *p) {
  if (!isStatic(p) && p->deref())
    String::Private::destroy(p);
}

inline std::u16string_view view(const String::Private *p) {
  return std::u16string_view(p->units(), p->size);
}

inline char16_t swapUnit(char16_t u) {
  return static_cast<char16_t>(((u & 0xff) << 8) | ((u >> 8) & 0xff));
}

// Tags are mostly ASCII, and pictures stored as base64 text are all of it: the conversions
// below take runs of plain bytes sixteen at a time where the processor allows.

// Widens the leading run of bytes below 0x80 (all bytes when `anyByte`), returning how many it
// took.
inline size_t widenRun(const unsigned char *p, size_t n, char16_t *o, bool anyByte) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
    if (!anyByte && _mm_movemask_epi8(v) != 0)
      break;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_unpacklo_epi8(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i + 8), _mm_unpackhi_epi8(v, zero));
  }
  // Most text is short: eight more at once before the last few one by one.
  if (i + 8 <= n) {
    __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + i));
    if (anyByte || (_mm_movemask_epi8(v) & 0xFF) == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), _mm_unpacklo_epi8(v, zero));
      i += 8;
    }
  }
#else
  for (; i + 8 <= n; i += 8) {
    unsigned long long w;
    std::memcpy(&w, p + i, 8);
    if (!anyByte && (w & 0x8080808080808080ULL) != 0)
      break;
    for (unsigned int k = 0; k < 8; ++k)
      o[i + k] = p[i + k];
  }
#endif
  for (; i < n && (anyByte || p[i] < 0x80); ++i)
    o[i] = p[i];
  return i;
}

// Narrows the leading run of units below 0x80 (with `anyUnit`, every unit, keeping its low
// eight bits), returning how many it took.
inline size_t narrowRun(const char16_t *u, size_t n, char *o, bool anyUnit) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i + 8));
    if (!anyUnit &&
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) !=
            0xFFFF)
      break;
    __m128i packed = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), packed);
  }
  if (i + 8 <= n) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
    if (anyUnit || _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero)) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(o + i),
                       _mm_packus_epi16(_mm_and_si128(a, low), zero));
      i += 8;
    }
  }
#endif
  for (; i < n; ++i) {
    if (!anyUnit && u[i] >= 0x80)
      break;
    o[i] = static_cast<char>(u[i] & 0xff);
  }
  return i;
}

// The `n` 16-bit units at p, in either byte order, up to the first zero unit: how many it took.
inline size_t widenUTF16(const unsigned char *p, size_t n, char16_t *o, bool little) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 8 <= n; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 2 * i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0)
      break;
    if (!little)
      v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + i), v);
  }
#endif
  for (; i < n; ++i) {
    const unsigned int a = p[2 * i], b = p[2 * i + 1];
    const char16_t u = static_cast<char16_t>(little ? (b << 8) | a : (a << 8) | b);
    if (u == 0)
      break;
    o[i] = u;
  }
  return i;
}

// Appends at most `n` units, which `fill` writes at the pointer it is given, returning how many
// it wrote, straight into the record: `d` is one of the static records (which are empty) or
// held by this string alone.
template <class Fill> void appendUnits(String::Private *&d, size_t n, Fill fill) {
  if (n == 0)
    return;
  const size_t old = isStatic(d) ? 0 : d->size;
  if (isStatic(d)) {
    d = String::Private::create(n);
  } else if (old + n > d->capacity) {
    // Geometric growth keeps a run of appends linear.
    d = String::Private::grow(d, std::max<size_t>(old + n, std::min<size_t>(
                                                               2 * size_t(d->capacity), 0x7fffffffu)));
  }
  d->size = static_cast<unsigned int>(old + fill(d->units() + old));
}

// Lenient UTF-8 decoding after the Unicode consortium's reference converter. Returns false on
// the first illegal or truncated sequence, having written what was decoded before it; `written`
// tells how many units. Writes into a buffer sized for the worst case (one unit per byte).
bool decodeUTF8(const unsigned char *p, size_t n, char16_t *const first, size_t &written) {
  char16_t *o = first;
  size_t i = 0;
  bool ok = true;
  while (i < n) {
    const size_t run = widenRun(p + i, n - i, o, false);
    o += run;
    i += run;
    if (i >= n)
      break;
    unsigned char lead = p[i];
    if (lead < 0x80) {
      *o++ = lead;
      ++i;
      continue;
    }
    unsigned int trailing = lead < 0xC0 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3
                                        : lead < 0xFC ? 4 : 5;
    if (i + trailing >= n || trailing >= 4 || (lead >= 0x80 && lead <= 0xC1) || lead > 0xF4) {
      ok = false;
      break;
    }
    for (unsigned int k = 1; k <= trailing && ok; ++k)
      ok = p[i + k] >= 0x80 && p[i + k] <= 0xBF;
    if (ok && ((lead == 0xE0 && p[i + 1] < 0xA0) || (lead == 0xF0 && p[i + 1] < 0x90) ||
               (lead == 0xF4 && p[i + 1] > 0x8F)))
      ok = false;
    if (!ok)
      break;
    unsigned int cp = lead & (0x3F >> trailing);
    for (unsigned int k = 1; k <= trailing; ++k)
      cp = (cp << 6) | (p[i + k] & 0x3F);
    i += trailing + 1;
    if (cp <= 0xFFFF) {
      *o++ = static_cast<char16_t>(cp);
    } else if (cp > 0x10FFFF) {
      *o++ = 0xFFFD;
    } else {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  written = static_cast<size_t>(o - first);
  return ok;
}

// The units of the UTF-8 bytes in place of those `d` held; false as above.
bool decodeUTF8(const unsigned char *p, size_t n, String::Private *&d) {
  bool ok = true;
  releaseRecord(d);
  d = emptyRecord();
  appendUnits(d, n, [&](char16_t *o) {
    size_t written = 0;
    ok = decodeUTF8(p, n, o, written);
    return written;
  });
  return ok;
}

// The exact length of the UTF-8 form, so that it can be written into a buffer of its size.
size_t utf8Length(const char16_t *u, size_t n) {
  size_t bytes = 0;
  for (size_t i = 0; i < n; ++i) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i + 8));
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) !=
          0xFFFF)
        break;
      bytes += 16;
      i += 16;
    }
    if (i >= n)
      break;
#endif
    const unsigned int cp = u[i];
    if (cp < 0x80) {
      bytes += 1;
    } else if (cp < 0x800) {
      bytes += 2;
    } else if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 &&
               u[i + 1] <= 0xDFFF) {
      bytes += 4;
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// Writes the UTF-8 form of the units at o, which has room for utf8Length of them; returns the
// end of what it wrote.
char *encodeUTF8(const char16_t *units, size_t n, char *o) {
  for (size_t i = 0; i < n; ++i) {
    const size_t run = narrowRun(units + i, n - i, o, false);
    o += run;
    i += run;
    if (i >= n)
      break;
    unsigned int cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return o;
}

void appendWide(String::Private *&d, const wchar_t *s, size_t n) {
  // Characters past the 16-bit range take two units.
  size_t units = n;
  for (size_t i = 0; i < n; ++i) {
    const unsigned long c = static_cast<unsigned long>(s[i]);
    if (c > 0xFFFF && c <= 0x10FFFF) ++units;
  }
  appendUnits(d, units, [&](char16_t *o) {
    char16_t *const first = o;
    for (size_t i = 0; i < n; ++i) {
      unsigned long c = static_cast<unsigned long>(s[i]);
      if (c > 0xFFFF && c <= 0x10FFFF) {
        c -= 0x10000;
        *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else if (c > 0x10FFFF) {
        *o++ = 0xFFFD;
      } else {
        *o++ = static_cast<char16_t>(c);
      }
    }
    return static_cast<size_t>(o - first);
  });
}

void appendLatin1(String::Private *&d, const char *s, size_t n) {
  appendUnits(d, n, [&](char16_t *o) {
    return widenRun(reinterpret_cast<const unsigned char *>(s), n, o, true);
  });
}

bool isUTF16Type(String::Type t) {
  return t == String::UTF16 || t == String::UTF16BE || t == String::UTF16LE;
}

// Latin-1 or UTF-8 bytes into units. UTF-8 is decoded straight from the bytes rather than
// widened first and narrowed again.
void setNarrow(String::Private *&d, const char *s, size_t n, String::Type t) {
  if (t == String::UTF8) {
    if (!decodeUTF8(reinterpret_cast<const unsigned char *>(s), n, d))
      ZEMBRA_DEBUG("String::prepare() - Unicode conversion error.");
    return;
  }
  appendLatin1(d, s, n);
}

} // namespace

String String::null(String::NullTag{});

String::String(NullTag) : d(nullRecord()) { retain(d); }

String::String() : d(emptyRecord()) { retain(d); }

String::String(const String &s) : d(s.d) { retain(d); }

String::String(String &&s) noexcept : d(s.d) {
  s.d = emptyRecord();
  retain(s.d);
}

String::String(const std::string &s, Type t) : d(emptyRecord()) {
  if (isUTF16Type(t)) {
    ZEMBRA_DEBUG("String::String() -- A std::string should not contain UTF16.");
    return;
  }
  setNarrow(d, s.data(), s.size(), t);
}

String::String(const char *s, Type t) : d(emptyRecord()) {
  if (isUTF16Type(t)) {
    ZEMBRA_DEBUG("String::String() -- A const char * should not contain UTF16.");
    return;
  }
  setNarrow(d, s, std::strlen(s), t);
}

String::String(char c, Type t) : d(emptyRecord()) {
  if (isUTF16Type(t)) {
    ZEMBRA_DEBUG("String::String() -- A std::string should not contain UTF16.");
    return;
  }
  appendLatin1(d, &c, 1);
  prepare(t);
}

String::String(const std::wstring &s, Type t) : d(emptyRecord()) {
  appendWide(d, s.data(), s.size());
  prepare(t);
}

String::String(const wchar_t *s, Type t) : d(emptyRecord()) {
  appendWide(d, s, std::wcslen(s));
  prepare(t);
}

String::String(wchar_t c, Type t) : d(emptyRecord()) {
  appendWide(d, &c, 1);
  prepare(t);
}

String::String(const ByteVector &v, Type t) : d(emptyRecord()) {
  if (v.isEmpty())
    return;
  const char *p = v.data();
  const unsigned int n = v.size();
  if (t == Latin1 || t == UTF8) {
    const void *zero = std::memchr(p, 0, n);
    size_t len = zero ? static_cast<size_t>(static_cast<const char *>(zero) - p) : n;
    if (t == UTF8) {
      // Decode straight from the bytes; the units would only be their low 8 bits anyway.
      if (!decodeUTF8(reinterpret_cast<const unsigned char *>(p), len, d))
        ZEMBRA_DEBUG("String::prepare() - Unicode conversion error.");
      return;
    }
    appendLatin1(d, p, len);
    return;
  }
  if (isUTF16Type(t)) {
    const unsigned char *b = reinterpret_cast<const unsigned char *>(p);
    const size_t count = n / 2;
    bool little = t == UTF16LE;
    size_t mark = 0;
    if (t == UTF16) {
      // The byte order mark, when there is one, says the order and is dropped; text without one
      // is little-endian. No text, or a mark alone, is no string.
      const unsigned int first = count ? (static_cast<unsigned int>(b[0]) << 8) | b[1] : 0;
      mark = first == 0xFEFF || first == 0xFFFE ? 1 : 0;
      little = first != 0xFEFF;
      if (first == 0 || (mark && (count == 1 || (b[2] == 0 && b[3] == 0)))) {
        ZEMBRA_DEBUG("String::prepare() - Invalid UTF16 string.");
        return;
      }
    }
    appendUnits(d, count - mark, [&](char16_t *o) {
      return widenUTF16(b + 2 * mark, count - mark, o, little);
    });
  }
}

String::~String() { release(); }

void String::release() { releaseRecord(d); }

// Called by the constructors, on a record of this string's own or a static empty one.
void String::prepare(Type t) {
  char16_t *const u = d->units();
  const unsigned int n = d->size;
  switch (t) {
  case UTF16LE:
    for (unsigned int i = 0; i < n; ++i)
      u[i] = swapUnit(u[i]);
    break;
  case UTF16: {
    if (n == 0 || (n == 1 && (u[0] == 0xFEFF || u[0] == 0xFFFE))) {
      ZEMBRA_DEBUG("String::prepare() - Invalid UTF16 string.");
      if (!isStatic(d)) d->size = 0;
      break;
    }
    // Only a byte order mark is removed. Writers that leave it out write little-endian text.
    const bool mark = u[0] == 0xFEFF || u[0] == 0xFFFE;
    const bool swap = u[0] != 0xFEFF;
    if (mark) {
      std::memmove(u, u + 1, (n - 1) * sizeof(char16_t));
      d->size = n - 1;
    }
    if (swap) {
      for (unsigned int i = 0; i < d->size; ++i)
        u[i] = swapUnit(u[i]);
    }
    break;
  }
  case UTF8: {
    std::string bytes;
    bytes.reserve(n);
    for (unsigned int i = 0; i < n; ++i)
      bytes.push_back(static_cast<char>(u[i] & 0xff));
    if (!decodeUTF8(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), d))
      ZEMBRA_DEBUG("String::prepare() - Unicode conversion error.");
    break;
  }
  default:
    break;
  }
}

void String::detach() {
  if (isStatic(d) || d->count() > 1) {
    Private *copy = Private::copyOf(d->units(), d->size);
    release();
    d = copy;
  }
}

std::string String::to8Bit(bool unicode) const {
  const char16_t *units = d->units();
  const size_t n = d->size;
  if (n == 0)
    return std::string();
  // Tags are mostly ASCII: one pass narrows the leading run, and only what follows the first
  // wider unit is encoded. Short text is made on the stack, with room for three bytes a unit
  // (the most UTF-8 takes), and copied once.
  const size_t onStack = 256;
  if (n <= onStack) {
    char buffer[3 * onStack];
    const size_t run = narrowRun(units, n, buffer, !unicode);
    const size_t length =
        run == n ? n : static_cast<size_t>(encodeUTF8(units + run, n - run, buffer + run) - buffer);
    // UTF-8 text ends at its first zero unit; Latin-1 text keeps them.
    const char *zero =
        unicode ? static_cast<const char *>(std::memchr(buffer, 0, length)) : nullptr;
    return std::string(buffer, zero ? static_cast<size_t>(zero - buffer) : length);
  }
  std::string out;
  out.resize(n);
  const size_t run = narrowRun(units, n, &out[0], !unicode);
  if (run < n) {
    out.resize(run + utf8Length(units + run, n - run));
    encodeUTF8(units + run, n - run, &out[run]);
  }
  if (unicode) {
    size_t zero = out.find('\0');
    if (zero != std::string::npos) out.resize(zero);
  }
  return out;
}

const char *String::toCString(bool unicode) const {
  if (isStatic(d))
    return "";
  // The buffer belongs to the record: a copy on another thread may share it.
  if (d->count() > 1) const_cast<String *>(this)->detach();
  if (!d->cstring) d->cstring = new std::string;
  *d->cstring = to8Bit(unicode);
  return d->cstring->c_str();
}

ByteVector String::data(Type t) const {
  const std::u16string_view u = view(d);
  ByteVector v;
  switch (t) {
  case Latin1: {
    v.resize(static_cast<unsigned int>(u.size()));
    char *p = v.data();
    for (size_t i = 0; i < u.size(); ++i)
      p[i] = static_cast<char>(u[i] & 0xff);
    return v;
  }
  case UTF8: {
    const size_t n = utf8Length(u.data(), u.size());
    if (n == 0)
      return v;
    ByteVector bytes(static_cast<unsigned int>(n), ByteVector::Uninitialized());
    encodeUTF8(u.data(), u.size(), bytes.data());
    return bytes;
  }
  case UTF16:
  case UTF16BE:
  case UTF16LE: {
    const unsigned int bom = t == UTF16 ? 2 : 0;
    v.resize(static_cast<unsigned int>(u.size() * 2) + bom);
    char *p = v.data();
    if (bom) {
      p[0] = static_cast<char>(0xFF);
      p[1] = static_cast<char>(0xFE);
    }
    const bool big = t == UTF16BE;
    for (size_t i = 0; i < u.size(); ++i) {
      char hi = static_cast<char>(u[i] >> 8), lo = static_cast<char>(u[i] & 0xff);
      p[bom + 2 * i] = big ? hi : lo;
      p[bom + 2 * i + 1] = big ? lo : hi;
    }
    return v;
  }
  }
  return ByteVector();
}

std::wstring String::toWString() const {
  std::wstring w;
  const std::u16string_view u = view(d);
  w.reserve(u.size());
  for (size_t i = 0; i < u.size(); ++i) {
    unsigned long c = u[i];
    if (sizeof(wchar_t) > 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < u.size() &&
        u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00);
      ++i;
    }
    w.push_back(static_cast<wchar_t>(c));
  }
  return w;
}

String::Iterator String::begin() {
  detach();
  return Iterator(d->units());
}
String::ConstIterator String::begin() const { return ConstIterator(d->units()); }
String::Iterator String::end() {
  detach();
  return Iterator(d->units() + d->size);
}
String::ConstIterator String::end() const { return ConstIterator(d->units() + d->size); }

unsigned int String::size() const { return d->size; }
bool String::isEmpty() const { return d->size == 0; }
bool String::isNull() const { return d == nullRecord(); }

int String::find(const String &s, int offset) const {
  if (offset < 0 || static_cast<size_t>(offset) > d->size)
    return -1;
  size_t pos = view(d).find(view(s.d), static_cast<size_t>(offset));
  return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

bool String::startsWith(const String &s) const {
  return s.d->size <= d->size && view(d).compare(0, s.d->size, view(s.d)) == 0;
}

String String::substr(unsigned int position, unsigned int n) const {
  String s;
  if (position >= d->size)
    return s;
  s.d = Private::copyOf(d->units() + position, std::min(n, d->size - position));
  return s;
}

String String::upper() const {
  String s(*this);
  bool changed = false;
  for (char16_t u : view(d)) {
    if (u >= 'a' && u <= 'z') {
      changed = true;
      break;
    }
  }
  if (!changed)
    return s;
  s.detach();
  char16_t *const u = s.d->units();
  for (unsigned int i = 0; i < s.d->size; ++i) {
    if (u[i] >= 'a' && u[i] <= 'z')
      u[i] = static_cast<char16_t>(u[i] - ('a' - 'A'));
  }
  return s;
}

String String::stripWhiteSpace() const {
  auto blank = [](char16_t u) {
    return u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D || u == 0x20;
  };
  const std::u16string_view u = view(d);
  size_t b = 0, e = u.size();
  while (b < e && blank(u[b]))
    ++b;
  while (e > b && blank(u[e - 1]))
    --e;
  if (b == e)
    return String::null;
  if (b == 0 && e == u.size())
    return *this;
  return substr(static_cast<unsigned int>(b), static_cast<unsigned int>(e - b));
}

int String::toInt() const {
  const std::u16string_view u = view(d);
  size_t i = 0;
  bool negative = false;
  if (i < u.size() && u[i] == '-') {
    negative = true;
    ++i;
  }
  unsigned int value = 0;
  for (; i < u.size() && u[i] >= '0' && u[i] <= '9'; ++i)
    value = value * 10u + static_cast<unsigned int>(u[i] - '0');
  if (negative)
    value = 0u - value;
  return static_cast<int>(value);
}

bool String::isNumber() const {
  const std::u16string_view u = view(d);
  size_t i = (!u.empty() && u[0] == '-') ? 1 : 0;
  if (i >= u.size())
    return false;
  for (; i < u.size(); ++i) {
    if (u[i] < '0' || u[i] > '9')
      return false;
  }
  return true;
}

String String::number(int n) {
  std::string s = std::to_string(n);
  return String(s, Latin1);
}

String &String::append(const String &s) {
  if (s.isEmpty())
    return *this;
  const String keep(s); // holds the units while `s` may share our record and we detach
  detach();
  const Private *const other = keep.d;
  appendUnits(d, other->size, [&](char16_t *o) {
    std::memcpy(o, other->units(), other->size * sizeof(char16_t));
    return static_cast<size_t>(other->size);
  });
  return *this;
}

String &String::operator=(const String &s) {
  if (d == s.d)
    return *this;
  retain(s.d);
  release();
  d = s.d;
  return *this;
}

String &String::operator=(String &&s) noexcept {
  std::swap(d, s.d);
  return *this;
}

String &String::operator=(const std::string &s) { return *this = String(s, Latin1); }
String &String::operator=(const char *s) { return *this = String(s, Latin1); }
String &String::operator=(char c) { return *this = String(c, Latin1); }
String &String::operator=(const std::wstring &s) { return *this = String(s, UTF16BE); }
String &String::operator=(const wchar_t *s) { return *this = String(s, UTF16BE); }
String &String::operator=(wchar_t c) { return *this = String(c, UTF16BE); }
String &String::operator=(const ByteVector &v) { return *this = String(v, Latin1); }

String &String::operator+=(const String &s) { return append(s); }

String &String::operator+=(const wchar_t *s) {
  detach();
  appendWide(d, s, std::wcslen(s));
  return *this;
}

String &String::operator+=(const char *s) {
  detach();
  appendLatin1(d, s, std::strlen(s));
  return *this;
}

String &String::operator+=(wchar_t c) {
  detach();
  appendWide(d, &c, 1);
  return *this;
}

String &String::operator+=(char c) {
  detach();
  appendLatin1(d, &c, 1);
  return *this;
}

String::Unit &String::operator[](int i) {
  detach();
  return d->units()[static_cast<size_t>(i)];
}

const String::Unit &String::operator[](int i) const {
  return d->units()[static_cast<size_t>(i)];
}

bool String::operator==(const String &s) const { return d == s.d || view(d) == view(s.d); }
bool String::operator!=(const String &s) const { return !operator==(s); }
bool String::operator<(const String &s) const { return view(d) < view(s.d); }

String operator+(const String &a, const String &b) {
  String s(a);
  s.append(b);
  return s;
}

String operator+(const char *a, const String &b) {
  String s(a, String::Latin1);
  s.append(b);
  return s;
}

String operator+(const String &a, const char *b) {
  String s(a);
  s += b;
  return s;
}

std::ostream &operator<<(std::ostream &s, const String &str) {
  s << str.to8Bit(false);
  return s;
}

} // namespace Zembra
