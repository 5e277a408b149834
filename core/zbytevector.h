// ByteVector: the implicitly shared byte array that carries every raw field.
// Copies share one record, counted atomically and copied before a change: copies may be used on
// different threads, each copy by one thread at a time.
#ifndef ZEMBRA_BYTEVECTOR_H
#define ZEMBRA_BYTEVECTOR_H

#include "zexport.h"

#include <iosfwd>

namespace Zembra {

class ByteVectorList;

class ZEMBRA_EXPORT ByteVector {
public:
  // Iterators over the bytes; the non-const ones detach first.
  typedef char *Iterator;
  typedef const char *ConstIterator;

  // Empty (and not null); `size` copies of `value`; one byte; a copy of `length` bytes at `data`; a
  // copy of a zero-terminated string without its terminator; a copy or a move that shares the
  // other's record.
  ByteVector();
  ByteVector(unsigned int size, char value = 0);
  ByteVector(char c);
  ByteVector(const char *data, unsigned int length);
  ByteVector(const char *data);
  ByteVector(const ByteVector &v);
  ByteVector(ByteVector &&v) noexcept;
  virtual ~ByteVector();

  // Shares the other vector's record, or becomes a copy of one byte or of a zero-terminated string,
  // as the constructors.
  ByteVector &operator=(const ByteVector &v);
  ByteVector &operator=(ByteVector &&v) noexcept;
  ByteVector &operator=(char c);
  ByteVector &operator=(const char *data);

  // Detaches, then holds a copy of `length` bytes at `data`, or of a zero-terminated string.
  ByteVector &setData(const char *data, unsigned int length);
  ByteVector &setData(const char *data);
  // A vector of the zero-terminated string (its terminator excluded) when `length` is 0xffffffff,
  // else of `length` bytes of it.
  static ByteVector fromCString(const char *s, unsigned int length = 0xffffffff);

  // The non-const form detaches first, so writing through it never changes another copy.
  char *data();
  const char *data() const;

  // The number of bytes; whether there are none; whether this is a copy of ByteVector::null, the
  // value that stands for missing data (an empty vector is not null).
  unsigned int size() const { return length_; }
  bool isEmpty() const { return length_ == 0; }
  bool isNull() const;

  // The byte at the index, which must lie inside the vector; the non-const form detaches first.
  char &operator[](int index);
  const char &operator[](int index) const;
  // The byte at the index, or 0 at or past the end.
  char at(unsigned int index) const;

  // At most `length` bytes from `index` on (0xffffffff: up to the end); empty when `index` is at or
  // past the end. Costs no copy of the bytes.
  ByteVector mid(unsigned int index, unsigned int length = 0xffffffff) const;
  // Detaches, then drops the tail or pads with `padding` up to `size` bytes.
  ByteVector &resize(unsigned int size, char padding = 0);
  // Detaches, then adds the bytes or the byte at the end.
  ByteVector &append(const ByteVector &v);
  ByteVector &append(char c);
  // Detaches and becomes empty.
  void clear();

  // The start and the end of the bytes.
  Iterator begin();
  ConstIterator begin() const;
  Iterator end();
  ConstIterator end() const;

  // The CRC-32 of the bytes as used in Ogg pages (polynomial 0x04C11DB7, no reflection, no final
  // inversion).
  unsigned int checksum() const;

  // The offset of the first (find) or last (rfind) occurrence of the pattern at or after `offset`,
  // at positions that are multiples of `byteAlign`, or -1.
  int find(const ByteVector &pattern, unsigned int offset = 0, int byteAlign = 1) const;
  int rfind(const ByteVector &pattern, unsigned int offset = 0, int byteAlign = 1) const;
  // Whether the pattern, or its `patternLength` bytes from `patternOffset`, lies at `offset`.
  bool containsAt(const ByteVector &pattern, unsigned int offset, unsigned int patternOffset = 0,
                  unsigned int patternLength = 0xffffffff) const;
  // Whether the vector begins or ends with the pattern.
  bool startsWith(const ByteVector &pattern) const;
  bool endsWith(const ByteVector &pattern) const;
  // The same with a zero-terminated pattern (its terminator excluded), as a ByteVector made of
  // it would give, without making one: signatures are mostly string literals.
  int find(const char *pattern, unsigned int offset = 0, int byteAlign = 1) const;
  int rfind(const char *pattern, unsigned int offset = 0, int byteAlign = 1) const;
  bool containsAt(const char *pattern, unsigned int offset, unsigned int patternOffset = 0,
                  unsigned int patternLength = 0xffffffff) const;
  bool startsWith(const char *pattern) const;
  bool endsWith(const char *pattern) const;
  // The offset at which the longest proper leading piece of the pattern ends the vector, or -1: a
  // pattern cut at the end of a block.
  int partialMatchAtEnd(const ByteVector &pattern) const;

  // The number in the first 2, 4 or 8 bytes, most significant byte first unless told otherwise; 0
  // for an empty vector.
  short toShort(bool mostSignificantByteFirst = true) const;
  unsigned short toUShort(bool mostSignificantByteFirst = true) const;
  unsigned int toUInt(bool mostSignificantByteFirst = true) const;
  long long toLongLong(bool mostSignificantByteFirst = true) const;

  // The 2, 4 or 8 bytes of a number, most significant byte first unless told otherwise.
  static ByteVector fromShort(short value, bool mostSignificantByteFirst = true);
  static ByteVector fromUInt(unsigned int value, bool mostSignificantByteFirst = true);
  static ByteVector fromLongLong(long long value, bool mostSignificantByteFirst = true);

  //! The bytes in base64 (RFC 4648, with "=" padding).
  ByteVector toBase64() const;
  //! The parts' bytes one after another in base64, as toBase64() of them joined, unjoined.
  static ByteVector toBase64(const ByteVectorList &parts);
  /*!
   * Decodes base64 (RFC 4648, padded or not; no line breaks or other characters). A text that
   * is not base64 gives an empty vector and sets `ok` (unless null) to false.
   */
  static ByteVector fromBase64(const ByteVector &text, bool *ok = nullptr);

  // Byte-wise comparisons, also with a zero-terminated string; < and > order as memcmp, a shorter
  // vector first on a tie.
  bool operator==(const ByteVector &v) const;
  bool operator!=(const ByteVector &v) const;
  bool operator==(const char *s) const;
  bool operator!=(const char *s) const;
  bool operator<(const ByteVector &v) const;
  bool operator>(const ByteVector &v) const;
  // The two vectors joined.
  ByteVector operator+(const ByteVector &v) const;

  // The null vector: the value of missing data, told apart from empty data by isNull().
  static ByteVector null;

  // The shared record; opaque.
  struct Private; // opaque shared record

private:
  friend class File;
  friend class String;
  friend class ByteVectorList;
  struct NullTag {};
  struct Uninitialized {};
  explicit ByteVector(NullTag);
  // For buffers that are filled at once (block reads): no pass to zero them first.
  ByteVector(unsigned int size, Uninitialized);
  // True when another vector shares the record, a view of it included.
  bool isShared() const;
  ByteVector(Private *d, unsigned int offset, unsigned int length);
  // Copies may share one buffer and see different windows of it (mid() costs no copy).
  void detach();
  // Grows the buffer of a detached vector to hold at least `needed` bytes.
  void reserveDetached(unsigned int needed);
  void release();
  int findBytes(const char *pattern, unsigned int n, unsigned int offset, int byteAlign) const;
  int rfindBytes(const char *pattern, unsigned int n, unsigned int offset, int byteAlign) const;
  bool containsBytesAt(const char *pattern, unsigned int size, unsigned int offset,
                       unsigned int patternOffset, unsigned int patternLength) const;
  Private *d;
  unsigned int offset_;
  unsigned int length_;
};

// Writes the bytes as they are.
ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const ByteVector &v);

} // namespace Zembra

#endif
