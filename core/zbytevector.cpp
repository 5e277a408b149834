// ByteVector: storage, searches, number conversions and the Ogg CRC-32.
#include "zbytevector.h"

#include "zbytevectorlist.h"

#include "zdebug.h"
#include "zrefcounter.h"
#include "zstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <new>
#include <type_traits>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace Zembra {

// The record and its bytes live in one allocation: most vectors are small (identifiers, sizes,
// headers), and this halves what making one costs. Only a sole owner ever grows its record, so
// reallocating it (in place, or by remapping, for large ones) leaves no other pointer behind.
struct ByteVector::Private : RefCounter {
  unsigned int size = 0;     // bytes in use, from the start of the buffer
  unsigned int capacity = 0; // bytes allocated behind the record
  char *bytes() { return reinterpret_cast<char *>(this + 1); }

  static void *allocate(void *old, unsigned int capacity) {
    void *memory = old ? std::realloc(old, sizeof(Private) + capacity)
                       : std::malloc(sizeof(Private) + capacity);
    if (!memory)
      throw std::bad_alloc();
    return memory;
  }
  static Private *create(unsigned int size, unsigned int capacity) {
    Private *p = new (allocate(nullptr, capacity)) Private;
    p->size = size;
    p->capacity = capacity;
    return p;
  }
  // The record holds nothing but numbers, so its bytes may move with the allocation.
  static Private *grow(Private *p, unsigned int capacity) {
    p = static_cast<Private *>(allocate(p, capacity));
    p->capacity = capacity;
    return p;
  }
  static Private *copyOf(const char *data, unsigned int length, unsigned int capacity) {
    Private *p = create(length, capacity);
    if (length)
      std::memcpy(p->bytes(), data, length);
    return p;
  }
  static void destroy(Private *p) {
    p->~Private();
    std::free(p);
  }
};
static_assert(std::is_trivially_copyable<ByteVector::Private>::value,
              "records are moved by reallocation");

namespace {

StaticRecords<ByteVector::Private> staticRecords;
inline ByteVector::Private *emptyRecord() { return staticRecords.empty(); }
inline ByteVector::Private *nullRecord() { return staticRecords.null(); }
inline bool isStatic(const ByteVector::Private *p) { return staticRecords.holds(p); }
inline void retain(ByteVector::Private *p) { staticRecords.retain(p); }

unsigned int crcEntry(unsigned int i) {
  unsigned int r = i << 24;
  for (int k = 0; k < 8; ++k)
    r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
  return r;
}

// t[0] is the usual byte table. t[k][i] is the sum of byte i followed by k zero bytes, so that
// sixteen bytes at a time fold into one step of sixteen look-ups: Ogg pages are checksummed
// whole every time they are written.
struct CrcTable {
  unsigned int t[16][256];
  CrcTable() {
    for (unsigned int i = 0; i < 256; ++i)
      t[0][i] = crcEntry(i);
    for (unsigned int k = 1; k < 16; ++k) {
      for (unsigned int i = 0; i < 256; ++i)
        t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    }
  }
};

inline unsigned int bigEndian32(const unsigned char *p) {
  return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
         (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
}

// The sum of `n` bytes carried on from `sum`, sixteen bytes a step through the tables.
unsigned int crcTables(unsigned int sum, const unsigned char *p, size_t n) {
  static const CrcTable table;
  const unsigned int(&t)[16][256] = table.t;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const unsigned int a = sum ^ bigEndian32(p + i);
    const unsigned int b = bigEndian32(p + i + 4);
    const unsigned int c = bigEndian32(p + i + 8);
    const unsigned int e = bigEndian32(p + i + 12);
    sum = t[15][a >> 24] ^ t[14][(a >> 16) & 0xff] ^ t[13][(a >> 8) & 0xff] ^ t[12][a & 0xff] ^
          t[11][b >> 24] ^ t[10][(b >> 16) & 0xff] ^ t[9][(b >> 8) & 0xff] ^ t[8][b & 0xff] ^
          t[7][c >> 24] ^ t[6][(c >> 16) & 0xff] ^ t[5][(c >> 8) & 0xff] ^ t[4][c & 0xff] ^
          t[3][e >> 24] ^ t[2][(e >> 16) & 0xff] ^ t[1][(e >> 8) & 0xff] ^ t[0][e & 0xff];
  }
  for (; i + 8 <= n; i += 8) {
    // Compilers turn these into one load and a byte swap.
    const unsigned int a = sum ^ bigEndian32(p + i);
    const unsigned int b = bigEndian32(p + i + 4);
    sum = t[7][a >> 24] ^ t[6][(a >> 16) & 0xff] ^ t[5][(a >> 8) & 0xff] ^ t[4][a & 0xff] ^
          t[3][b >> 24] ^ t[2][(b >> 16) & 0xff] ^ t[1][(b >> 8) & 0xff] ^ t[0][b & 0xff];
  }
  for (; i < n; ++i)
    sum = (sum << 8) ^ t[0][((sum >> 24) & 0xff) ^ p[i]];
  return sum;
}

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZEMBRA_CRC_CLMUL 1
// The sum is the bytes as one polynomial (first byte highest) times x^32, modulo the generator.
// With carry-less multiplication sixteen bytes fold onto the sixteen that follow them in a few
// instructions: a 128-bit piece A followed by n bits equals, modulo the generator, its high half
// times (x^(n+64) mod P) plus its low half times (x^n mod P), placed at the same n bits. Whole
// pages are summed every time they are written, so this is most of what writing one costs.

// x^n modulo the generator.
unsigned long long xPowerMod(unsigned int n) {
  unsigned int r = 1;
  for (unsigned int k = 0; k < n; ++k)
    r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
  return r;
}

struct FoldConstants {
  // {low, high} halves of the constants for folding over 128 bits and over 512 bits.
  unsigned long long by128[2] = {xPowerMod(128), xPowerMod(192)};
  unsigned long long by512[2] = {xPowerMod(512), xPowerMod(576)};
};

#define ZEMBRA_FOLD_TARGET __attribute__((target("pclmul,ssse3")))

// 16 bytes turned around, so that the first byte holds the highest bits.
ZEMBRA_FOLD_TARGET inline __m128i loadReversed(const unsigned char *at) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), reverse);
}

ZEMBRA_FOLD_TARGET inline __m128i fold(__m128i a, __m128i constant, __m128i onto) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, constant, 0x11),
                                     _mm_clmulepi64_si128(a, constant, 0x00)),
                       onto);
}

ZEMBRA_FOLD_TARGET unsigned int crcFolded(const unsigned char *p, size_t n) {
  static const FoldConstants k;
  const __m128i by128 =
      _mm_set_epi64x(static_cast<long long>(k.by128[1]), static_cast<long long>(k.by128[0]));
  const __m128i by512 =
      _mm_set_epi64x(static_cast<long long>(k.by512[1]), static_cast<long long>(k.by512[0]));
  size_t i = 0;
  __m128i r;
  if (n >= 128) {
    // Four lanes, each folded over the 64 bytes to its next piece, keep the multiplier busy.
    __m128i a = loadReversed(p), b = loadReversed(p + 16), c = loadReversed(p + 32),
            d = loadReversed(p + 48);
    for (i = 64; i + 64 <= n; i += 64) {
      a = fold(a, by512, loadReversed(p + i));
      b = fold(b, by512, loadReversed(p + i + 16));
      c = fold(c, by512, loadReversed(p + i + 32));
      d = fold(d, by512, loadReversed(p + i + 48));
    }
    r = fold(fold(fold(a, by128, b), by128, c), by128, d);
  } else {
    r = loadReversed(p);
    i = 16;
  }
  for (; i + 16 <= n; i += 16)
    r = fold(r, by128, loadReversed(p + i));
  // What is left is 128 bits with the same sum: its bytes, highest first, through the tables.
  unsigned char rest[16];
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(rest), _mm_shuffle_epi8(r, reverse));
  return crcTables(crcTables(0, rest, 16), p + i, n - i);
}

bool canFold() {
  static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return can;
}
#undef ZEMBRA_FOLD_TARGET
#endif

// Patterns up to this length are found with memchr and memcmp.
const unsigned int shortPattern = 16;

// Boyer-Moore-Horspool over [data, data + size); returns the first aligned window start at or
// after `from`, or -1.
int scanForward(const unsigned char *data, unsigned int size, const unsigned char *pat,
                unsigned int n, unsigned int from, unsigned int align) {
  if (n == 0 || n > size || from > size - n)
    return -1;
  if (align == 0)
    align = 1;
  if (n == 1) {
    for (unsigned int i = from; i < size; ++i) {
      const void *hit = std::memchr(data + i, pat[0], size - i);
      if (!hit)
        return -1;
      i = static_cast<unsigned int>(static_cast<const unsigned char *>(hit) - data);
      if (i % align == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
  if (n <= shortPattern) {
    // Short patterns (signatures, terminators): a vectorised scan for the first byte beats
    // building a skip table.
    const unsigned int last = size - n; // the last start that leaves room for the pattern
    for (unsigned int i = from; i <= last; ++i) {
      const void *hit = std::memchr(data + i, pat[0], last - i + 1);
      if (!hit)
        return -1;
      i = static_cast<unsigned int>(static_cast<const unsigned char *>(hit) - data);
      if (i % align == 0 && std::memcmp(data + i + 1, pat + 1, n - 1) == 0)
        return static_cast<int>(i);
    }
    return -1;
  }
  unsigned int skip[256];
  for (unsigned int &s : skip)
    s = n;
  for (unsigned int i = 0; i + 1 < n; ++i)
    skip[pat[i]] = n - 1 - i;
  for (unsigned int e = from + n - 1; e < size; e += skip[data[e]]) {
    unsigned int k = 0;
    while (k < n && data[e - k] == pat[n - 1 - k])
      ++k;
    if (k == n && (e - n + 1) % align == 0)
      return static_cast<int>(e - n + 1);
  }
  return -1;
}

// The mirror image of scanForward: the last window lying wholly in [data, data + size) whose
// distance from the end is a multiple of `align`, or -1.
int scanBackward(const unsigned char *data, unsigned int size, const unsigned char *pat,
                 unsigned int n, unsigned int align) {
  if (n == 0 || n > size)
    return -1;
  if (align == 0)
    align = 1;
#if defined(__GLIBC__)
  if (n <= shortPattern) {
    // From the last start that leaves room for the pattern down to the first.
    for (unsigned int end = size - n + 1; end > 0;) {
      const void *hit = memrchr(data, pat[0], end);
      if (!hit)
        return -1;
      const unsigned int i =
          static_cast<unsigned int>(static_cast<const unsigned char *>(hit) - data);
      if ((size - i - n) % align == 0 && std::memcmp(data + i + 1, pat + 1, n - 1) == 0)
        return static_cast<int>(i);
      end = i;
    }
    return -1;
  }
#endif
  unsigned int skip[256];
  for (unsigned int &s : skip)
    s = n;
  // Mirrored pattern byte i is pat[n - 1 - i].
  for (unsigned int i = 0; i + 1 < n; ++i)
    skip[pat[n - 1 - i]] = n - 1 - i;
  // Mirrored index m reads data[size - 1 - m]; the window ends (mirrored) at m = e.
  for (unsigned int e = n - 1; e < size; e += skip[data[size - 1 - e]]) {
    unsigned int k = 0;
    while (k < n && data[size - 1 - (e - k)] == pat[k])
      ++k;
    unsigned int mirroredStart = e - n + 1;
    if (k == n && mirroredStart % align == 0)
      return static_cast<int>(size - mirroredStart - n);
  }
  return -1;
}

inline unsigned int cStringLength(const char *s) {
  return static_cast<unsigned int>(std::strlen(s));
}

template <class T> T toNumber(const ByteVector &v, bool msbFirst) {
  if (v.isEmpty()) {
    ZEMBRA_DEBUG("ByteVector::toNumber<T>() -- data is empty, returning 0");
    return 0;
  }
  const unsigned int w = sizeof(T);
  const unsigned int last = std::min(w, v.size()) - 1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
  unsigned long long r = 0;
  for (unsigned int i = 0; i <= last; ++i) {
    unsigned int pos = msbFirst ? last - i : i;
    r |= static_cast<unsigned long long>(p[i]) << (8 * pos);
  }
  return static_cast<T>(r);
}

template <class T> ByteVector fromNumber(T value, bool msbFirst) {
  const unsigned int w = sizeof(T);
  unsigned long long u = static_cast<unsigned long long>(value);
  char bytes[8];
  for (unsigned int i = 0; i < w; ++i) {
    unsigned int shift = msbFirst ? 8 * (w - 1 - i) : 8 * i;
    bytes[i] = static_cast<char>((u >> shift) & 0xff);
  }
  return ByteVector(bytes, w);
}

} // namespace

ByteVector ByteVector::null(ByteVector::NullTag{});

ByteVector::ByteVector(NullTag) : d(nullRecord()), offset_(0), length_(0) { retain(d); }

ByteVector::ByteVector(Private *p, unsigned int offset, unsigned int length)
    : d(p), offset_(offset), length_(length) {}

ByteVector::ByteVector() : d(emptyRecord()), offset_(0), length_(0) { retain(d); }

ByteVector::ByteVector(unsigned int size, char value)
    : d(size ? Private::create(size, size) : emptyRecord()), offset_(0), length_(size) {
  if (size)
    std::memset(d->bytes(), value, size);
}

ByteVector::ByteVector(unsigned int size, Uninitialized)
    : d(size ? Private::create(size, size) : emptyRecord()), offset_(0), length_(size) {}

ByteVector::ByteVector(char c) : d(Private::copyOf(&c, 1, 1)), offset_(0), length_(1) {}

ByteVector::ByteVector(const char *data, unsigned int length)
    : d(length ? Private::copyOf(data, length, length) : emptyRecord()), offset_(0),
      length_(length) {}

ByteVector::ByteVector(const char *data) : ByteVector(data, static_cast<unsigned int>(std::strlen(data))) {}

ByteVector::ByteVector(const ByteVector &v) : d(v.d), offset_(v.offset_), length_(v.length_) {
  retain(d);
}

ByteVector::ByteVector(ByteVector &&v) noexcept : d(v.d), offset_(v.offset_), length_(v.length_) {
  // A moved-from vector is left empty, never null.
  v.d = emptyRecord();
  retain(v.d);
  v.offset_ = 0;
  v.length_ = 0;
}

// Inline: the destructor is the most frequent call of all, and this is all it does.
inline void ByteVector::release() {
  if (!isStatic(d) && d->deref())
    Private::destroy(d);
}

ByteVector::~ByteVector() { release(); }

ByteVector &ByteVector::operator=(const ByteVector &v) {
  if (&v == this)
    return *this;
  retain(v.d);
  release();
  d = v.d;
  offset_ = v.offset_;
  length_ = v.length_;
  return *this;
}

ByteVector &ByteVector::operator=(ByteVector &&v) noexcept {
  if (&v == this)
    return *this;
  std::swap(d, v.d);
  std::swap(offset_, v.offset_);
  std::swap(length_, v.length_);
  return *this;
}

ByteVector &ByteVector::operator=(char c) {
  *this = ByteVector(c);
  return *this;
}

ByteVector &ByteVector::operator=(const char *data) {
  *this = ByteVector(data);
  return *this;
}

ByteVector &ByteVector::setData(const char *data, unsigned int length) {
  *this = ByteVector(data, length);
  return *this;
}

ByteVector &ByteVector::setData(const char *data) {
  *this = ByteVector(data);
  return *this;
}

ByteVector ByteVector::fromCString(const char *s, unsigned int length) {
  ByteVector v;
  if (length == 0xffffffff)
    v.setData(s);
  else
    v.setData(s, length);
  return v;
}

void ByteVector::detach() {
  if (isStatic(d) || d->count() > 1) {
    Private *copy = Private::copyOf(d->bytes() + offset_, length_, length_);
    release();
    d = copy;
    offset_ = 0;
    return;
  }
  // Sole owner of a window: drop what lies outside it so that the buffer is the value.
  if (offset_ != 0 || length_ != d->size) {
    if (offset_ != 0)
      std::memmove(d->bytes(), d->bytes() + offset_, length_);
    d->size = length_;
    offset_ = 0;
  }
}

void ByteVector::reserveDetached(unsigned int needed) {
  if (needed <= d->capacity)
    return;
  // Geometric growth keeps a run of appends linear.
  unsigned long grown = static_cast<unsigned long>(d->capacity) * 2;
  unsigned int capacity =
      static_cast<unsigned int>(std::min<unsigned long>(std::max<unsigned long>(grown, needed),
                                                        0xffffffffUL));
  if (capacity < 16)
    capacity = 16;
  d = Private::grow(d, capacity);
}

char *ByteVector::data() {
  detach();
  return length_ ? d->bytes() : nullptr;
}

const char *ByteVector::data() const { return length_ ? d->bytes() + offset_ : nullptr; }

bool ByteVector::isNull() const { return d == nullRecord(); }

bool ByteVector::isShared() const { return d->count() > 1; }

char &ByteVector::operator[](int index) {
  detach();
  return d->bytes()[static_cast<unsigned int>(index)];
}

const char &ByteVector::operator[](int index) const {
  return d->bytes()[offset_ + static_cast<unsigned int>(index)];
}

char ByteVector::at(unsigned int index) const {
  return index < length_ ? d->bytes()[offset_ + index] : 0;
}

ByteVector ByteVector::mid(unsigned int index, unsigned int length) const {
  if (index >= length_)
    return ByteVector();
  unsigned int n = (length > length_ - index) ? length_ - index : length;
  if (n == 0)
    return ByteVector();
  retain(d);
  return ByteVector(d, offset_ + index, n);
}

ByteVector &ByteVector::resize(unsigned int size, char padding) {
  if (size == length_)
    return *this;
  detach();
  if (size > length_) {
    reserveDetached(size);
    std::memset(d->bytes() + length_, padding, size - length_);
  }
  d->size = size;
  length_ = size;
  return *this;
}

ByteVector &ByteVector::append(const ByteVector &v) {
  if (v.length_ == 0)
    return *this;
  if (length_ == 0 && !isNull()) {
    *this = v;
    return *this;
  }
  // `v` may share our record: take its bytes before detaching.
  const ByteVector keep(v);
  detach();
  reserveDetached(length_ + keep.length_);
  std::memcpy(d->bytes() + length_, keep.begin(), keep.length_);
  length_ += keep.length_;
  d->size = length_;
  return *this;
}

ByteVector &ByteVector::append(char c) {
  detach();
  reserveDetached(length_ + 1);
  d->bytes()[length_] = c;
  ++length_;
  d->size = length_;
  return *this;
}

void ByteVector::clear() { *this = ByteVector(); }

ByteVector::Iterator ByteVector::begin() {
  detach();
  return d->bytes();
}

ByteVector::ConstIterator ByteVector::begin() const { return d->bytes() + offset_; }

ByteVector::Iterator ByteVector::end() {
  detach();
  return d->bytes() + length_;
}

ByteVector::ConstIterator ByteVector::end() const { return d->bytes() + offset_ + length_; }

unsigned int ByteVector::checksum() const {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(begin());
#ifdef ZEMBRA_CRC_CLMUL
  // Below a few blocks the tables are as quick.
  if (length_ >= 64 && canFold()) return crcFolded(p, length_);
#endif
  return crcTables(0, p, length_);
}

int ByteVector::find(const ByteVector &pattern, unsigned int offset, int byteAlign) const {
  return findBytes(pattern.begin(), pattern.size(), offset, byteAlign);
}

int ByteVector::find(const char *pattern, unsigned int offset, int byteAlign) const {
  return findBytes(pattern, cStringLength(pattern), offset, byteAlign);
}

int ByteVector::findBytes(const char *pattern, unsigned int n, unsigned int offset,
                          int byteAlign) const {
  return scanForward(reinterpret_cast<const unsigned char *>(begin()), length_,
                     reinterpret_cast<const unsigned char *>(pattern), n, offset,
                     byteAlign > 0 ? static_cast<unsigned int>(byteAlign) : 1);
}

int ByteVector::rfind(const ByteVector &pattern, unsigned int offset, int byteAlign) const {
  return rfindBytes(pattern.begin(), pattern.size(), offset, byteAlign);
}

int ByteVector::rfind(const char *pattern, unsigned int offset, int byteAlign) const {
  return rfindBytes(pattern, cStringLength(pattern), offset, byteAlign);
}

int ByteVector::rfindBytes(const char *pattern, unsigned int n, unsigned int offset,
                           int byteAlign) const {
  // A non-zero offset limits the search to occurrences lying wholly in the first offset bytes.
  unsigned int limit = (offset == 0 || offset > length_) ? length_ : offset;
  return scanBackward(reinterpret_cast<const unsigned char *>(begin()), limit,
                      reinterpret_cast<const unsigned char *>(pattern), n,
                      byteAlign > 0 ? static_cast<unsigned int>(byteAlign) : 1);
}

bool ByteVector::containsAt(const ByteVector &pattern, unsigned int offset,
                            unsigned int patternOffset, unsigned int patternLength) const {
  return containsBytesAt(pattern.begin(), pattern.size(), offset, patternOffset, patternLength);
}

bool ByteVector::containsAt(const char *pattern, unsigned int offset, unsigned int patternOffset,
                            unsigned int patternLength) const {
  return containsBytesAt(pattern, cStringLength(pattern), offset, patternOffset, patternLength);
}

bool ByteVector::containsBytesAt(const char *pattern, unsigned int size, unsigned int offset,
                                 unsigned int patternOffset, unsigned int patternLength) const {
  // patternLength is the end index within the pattern: bytes [patternOffset, patternLength).
  if (patternLength > size) patternLength = size;
  if (patternLength == 0 || patternOffset >= patternLength || offset >= length_)
    return false;
  unsigned int n = patternLength - patternOffset;
  if (n > length_ - offset)
    return false;
  return std::memcmp(begin() + offset, pattern + patternOffset, n) == 0;
}

bool ByteVector::startsWith(const ByteVector &pattern) const { return containsAt(pattern, 0); }

bool ByteVector::startsWith(const char *pattern) const { return containsAt(pattern, 0); }

bool ByteVector::endsWith(const ByteVector &pattern) const {
  if (pattern.size() > length_)
    return false;
  return containsAt(pattern, length_ - pattern.size());
}

bool ByteVector::endsWith(const char *pattern) const {
  const unsigned int n = cStringLength(pattern);
  if (n > length_) return false;
  return containsBytesAt(pattern, n, length_ - n, 0, 0xffffffff);
}

int ByteVector::partialMatchAtEnd(const ByteVector &pattern) const {
  const unsigned int n = pattern.size();
  if (n == 0 || length_ < n)
    return -1;
  for (unsigned int i = 1; i < n; ++i) {
    if (containsAt(pattern, length_ - n + i, 0, n - i))
      return static_cast<int>(length_ - n + i);
  }
  return -1;
}

short ByteVector::toShort(bool msb) const { return toNumber<short>(*this, msb); }
unsigned short ByteVector::toUShort(bool msb) const { return toNumber<unsigned short>(*this, msb); }
unsigned int ByteVector::toUInt(bool msb) const { return toNumber<unsigned int>(*this, msb); }
long long ByteVector::toLongLong(bool msb) const { return toNumber<long long>(*this, msb); }

ByteVector ByteVector::fromShort(short value, bool msb) { return fromNumber<short>(value, msb); }
ByteVector ByteVector::fromUInt(unsigned int value, bool msb) {
  return fromNumber<unsigned int>(value, msb);
}
ByteVector ByteVector::fromLongLong(long long value, bool msb) {
  return fromNumber<long long>(value, msb);
}

bool ByteVector::operator==(const ByteVector &v) const {
  return length_ == v.length_ && (length_ == 0 || std::memcmp(begin(), v.begin(), length_) == 0);
}

bool ByteVector::operator!=(const ByteVector &v) const { return !operator==(v); }

bool ByteVector::operator==(const char *s) const {
  // Byte by byte, up to the first difference: comparisons with identifiers ("TIT2", "data")
  // mostly differ at the first byte, and the string is never read past its terminator.
  const char *p = begin();
  for (unsigned int i = 0; i < length_; ++i) {
    if (s[i] != p[i] || s[i] == '\0') return false;
  }
  return s[length_] == '\0';
}

bool ByteVector::operator!=(const char *s) const { return !operator==(s); }

bool ByteVector::operator<(const ByteVector &v) const {
  unsigned int n = std::min(length_, v.length_);
  int r = n ? std::memcmp(begin(), v.begin(), n) : 0;
  if (r != 0)
    return r < 0;
  return length_ < v.length_;
}

bool ByteVector::operator>(const ByteVector &v) const { return v < *this; }

ByteVector ByteVector::operator+(const ByteVector &v) const {
  if (v.isEmpty() || isEmpty()) {
    ByteVector sum(*this);
    sum.append(v);
    return sum;
  }
  // Both parts copied once into a record of the final size.
  const unsigned int n = length_ + v.length_;
  ByteVector sum(n, Uninitialized());
  std::memcpy(sum.d->bytes(), begin(), length_);
  std::memcpy(sum.d->bytes() + length_, v.begin(), v.length_);
  return sum;
}

std::ostream &operator<<(std::ostream &s, const ByteVector &v) {
  s.write(v.begin(), v.size());
  return s;
}

namespace {
const char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
} // namespace

ByteVector ByteVector::toBase64() const {
  const unsigned int n = size();
  if (n == 0) return ByteVector();
  // Sized once: a large picture is encoded without growing the buffer.
  ByteVector out(((n + 2) / 3) * 4, '=');
  const unsigned char *in = reinterpret_cast<const unsigned char *>(data());
  char *o = out.data();
  unsigned int i = 0;
  for (; i + 3 <= n; i += 3) {
    const unsigned int v = static_cast<unsigned int>(in[i]) << 16 |
                           static_cast<unsigned int>(in[i + 1]) << 8 | in[i + 2];
    *o++ = base64Alphabet[v >> 18];
    *o++ = base64Alphabet[(v >> 12) & 63];
    *o++ = base64Alphabet[(v >> 6) & 63];
    *o++ = base64Alphabet[v & 63];
  }
  if (i < n) {
    unsigned int v = static_cast<unsigned int>(in[i]) << 16;
    if (i + 1 < n) v |= static_cast<unsigned int>(in[i + 1]) << 8;
    o[0] = base64Alphabet[v >> 18];
    o[1] = base64Alphabet[(v >> 12) & 63];
    if (i + 1 < n) o[2] = base64Alphabet[(v >> 6) & 63];
  }
  return out;
}

ByteVector ByteVector::toBase64(const ByteVectorList &parts) {
  unsigned long long n = 0;
  for (const ByteVector &part : parts)
    n += part.size();
  // The text must fit in a vector, whose size is 32-bit.
  if (n == 0 || (n + 2) / 3 * 4 > 0xFFFFFFFFull) return ByteVector();
  ByteVector out(static_cast<unsigned int>((n + 2) / 3 * 4), '=');
  char *o = out.data();
  auto emit = [&o](unsigned int v) {
    *o++ = base64Alphabet[v >> 18];
    *o++ = base64Alphabet[(v >> 12) & 63];
    *o++ = base64Alphabet[(v >> 6) & 63];
    *o++ = base64Alphabet[v & 63];
  };
  // Bytes left over from a part, finished with the next one's first.
  unsigned int carry = 0, carried = 0;
  for (const ByteVector &part : parts) {
    const unsigned char *in = reinterpret_cast<const unsigned char *>(part.data());
    const unsigned int size = part.size();
    unsigned int i = 0;
    while (carried > 0 && carried < 3 && i < size) {
      carry = carry << 8 | in[i++];
      if (++carried == 3) {
        emit(carry);
        carry = carried = 0;
      }
    }
    for (; i + 3 <= size; i += 3)
      emit(static_cast<unsigned int>(in[i]) << 16 | static_cast<unsigned int>(in[i + 1]) << 8 |
           in[i + 2]);
    for (; i < size; ++i) {
      carry = carry << 8 | in[i];
      ++carried;
    }
  }
  if (carried > 0) {
    const unsigned int v = carry << (8 * (3 - carried));
    o[0] = base64Alphabet[v >> 18];
    o[1] = base64Alphabet[(v >> 12) & 63];
    if (carried == 2) o[2] = base64Alphabet[(v >> 6) & 63];
  }
  return out;
}

ByteVector ByteVector::fromBase64(const ByteVector &text, bool *ok) {
  if (ok) *ok = true;
  unsigned int n = text.size();
  const unsigned char *in = reinterpret_cast<const unsigned char *>(text.data());
  unsigned int pad = 0;
  while (n > 0 && pad < 2 && in[n - 1] == '=') {
    --n;
    ++pad;
  }
  // A single character left over cannot carry a byte; padding must fill the last quantum.
  if (n % 4 == 1 || (pad > 0 && (n + pad) % 4 != 0)) {
    if (ok) *ok = false;
    return ByteVector();
  }
  if (n == 0) return ByteVector();
  ByteVector out(n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1), 0);
  char *o = out.data();
  unsigned int bits = 0, count = 0;
  for (unsigned int i = 0; i < n; ++i) {
    const int v = base64Value(in[i]);
    if (v < 0) {
      if (ok) *ok = false;
      return ByteVector();
    }
    bits = (bits << 6) | static_cast<unsigned int>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      *o++ = static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

} // namespace Zembra
