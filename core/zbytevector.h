// ByteVector: the implicitly shared byte array that carries every raw field.
// Copies share one record, counted atomically and copied before a change: copies may be used on
// different threads, each copy by one thread at a time.
#ifndef ZEMBRA_BYTEVECTOR_H
#define ZEMBRA_BYTEVECTOR_H

#include "zexport.h"

#include <iosfwd>

namespace Zembra {

class ZEMBRA_EXPORT ByteVector {
public:
  typedef char *Iterator;
  typedef const char *ConstIterator;

  ByteVector();
  ByteVector(unsigned int size, char value = 0);
  ByteVector(char c);
  ByteVector(const char *data, unsigned int length);
  ByteVector(const char *data);
  ByteVector(const ByteVector &v);
  ByteVector(ByteVector &&v) noexcept;
  virtual ~ByteVector();

  ByteVector &operator=(const ByteVector &v);
  ByteVector &operator=(ByteVector &&v) noexcept;
  ByteVector &operator=(char c);
  ByteVector &operator=(const char *data);

  ByteVector &setData(const char *data, unsigned int length);
  ByteVector &setData(const char *data);
  static ByteVector fromCString(const char *s, unsigned int length = 0xffffffff);

  // The non-const form detaches first, so writing through it never changes another copy.
  char *data();
  const char *data() const;

  unsigned int size() const { return length_; }
  bool isEmpty() const { return length_ == 0; }
  bool isNull() const;

  char &operator[](int index);
  const char &operator[](int index) const;
  // The byte at the index, or 0 at or past the end.
  char at(unsigned int index) const;

  ByteVector mid(unsigned int index, unsigned int length = 0xffffffff) const;
  ByteVector &resize(unsigned int size, char padding = 0);
  ByteVector &append(const ByteVector &v);
  ByteVector &append(char c);
  void clear();

  Iterator begin();
  ConstIterator begin() const;
  Iterator end();
  ConstIterator end() const;

  unsigned int checksum() const;

  int find(const ByteVector &pattern, unsigned int offset = 0, int byteAlign = 1) const;
  int rfind(const ByteVector &pattern, unsigned int offset = 0, int byteAlign = 1) const;
  bool containsAt(const ByteVector &pattern, unsigned int offset, unsigned int patternOffset = 0,
                  unsigned int patternLength = 0xffffffff) const;
  bool startsWith(const ByteVector &pattern) const;
  bool endsWith(const ByteVector &pattern) const;
  int partialMatchAtEnd(const ByteVector &pattern) const;

  short toShort(bool mostSignificantByteFirst = true) const;
  unsigned short toUShort(bool mostSignificantByteFirst = true) const;
  unsigned int toUInt(bool mostSignificantByteFirst = true) const;
  long long toLongLong(bool mostSignificantByteFirst = true) const;

  static ByteVector fromShort(short value, bool mostSignificantByteFirst = true);
  static ByteVector fromUInt(unsigned int value, bool mostSignificantByteFirst = true);
  static ByteVector fromLongLong(long long value, bool mostSignificantByteFirst = true);

  bool operator==(const ByteVector &v) const;
  bool operator!=(const ByteVector &v) const;
  bool operator==(const char *s) const;
  bool operator!=(const char *s) const;
  bool operator<(const ByteVector &v) const;
  bool operator>(const ByteVector &v) const;
  ByteVector operator+(const ByteVector &v) const;

  static ByteVector null;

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
  Private *d;
  unsigned int offset_;
  unsigned int length_;
};

ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const ByteVector &v);

} // namespace Zembra

#endif
