// String: the library's Unicode text, a shared sequence of 16-bit code units.
// Copies share one record, counted atomically and copied before a change: copies may be used on
// different threads, each copy by one thread at a time.
#ifndef ZEMBRA_STRING_H
#define ZEMBRA_STRING_H

#include "zbytevector.h"
#include "zexport.h"

#include <iosfwd>
#include <string>

namespace Zembra {

class ZEMBRA_EXPORT String {
public:
  // A 16-bit code unit, and iterators over the units.
  typedef char16_t Unit;
  typedef std::u16string::iterator Iterator;
  typedef std::u16string::const_iterator ConstIterator;

  // The values of 0 to 3 are the ID3v2 text encoding bytes.
  enum Type { Latin1 = 0, UTF16 = 1, UTF16BE = 2, UTF8 = 3, UTF16LE = 4 };

  // Empty (and not null); copies and moves share the other's record; text decoded from narrow
  // strings, wide strings, one character or bytes as the given Type (narrow text is Latin-1 unless
  // told otherwise, wide text UTF-16).
  String();
  String(const String &s);
  String(String &&s) noexcept;
  String(const std::string &s, Type t = Latin1);
  String(const char *s, Type t = Latin1);
  String(char c, Type t = Latin1);
  String(const std::wstring &s, Type t = UTF16BE);
  String(const wchar_t *s, Type t = UTF16BE);
  String(wchar_t c, Type t = UTF16BE);
  // UTF16 data is read in the order its byte order mark gives; without a mark (as some
  // writers leave it out) it is read little-endian and nothing is dropped.
  String(const ByteVector &v, Type t = Latin1);
  virtual ~String();

  // The text as Latin-1 (each code unit cut to its low byte), or as UTF-8 when `unicode` is true.
  std::string to8Bit(bool unicode = false) const;
  // Valid until the next toCString on this string, or until the string changes.
  const char *toCString(bool unicode = false) const;
  // The text encoded as the given type (UTF16 with a byte order mark).
  ByteVector data(Type t) const;
  // The text as a wide string, one code unit a character.
  std::wstring toWString() const;

  // The start and the end of the code units.
  Iterator begin();
  ConstIterator begin() const;
  Iterator end();
  ConstIterator end() const;

  // The number of 16-bit code units.
  unsigned int size() const;
  unsigned int length() const { return size(); }
  // Whether there are no code units; whether this is a copy of String::null, the value of an absent
  // field (an empty string is not null).
  bool isEmpty() const;
  bool isNull() const;

  // The position of the first occurrence of `s` at or after `offset`, or -1.
  int find(const String &s, int offset = 0) const;
  // Whether the text begins with `s`.
  bool startsWith(const String &s) const;
  // At most `n` code units from `position` on.
  String substr(unsigned int position, unsigned int n = 0xffffffff) const;
  // A copy with only the letters a to z made upper case.
  String upper() const;
  // A copy without the white space at either end.
  String stripWhiteSpace() const;
  // The leading decimal number (an optional "-" and digits); 0 when there is none.
  int toInt() const;
  // True when the text is an optional "-" followed by at least one digit and nothing else.
  bool isNumber() const;
  // The decimal text of a number.
  static String number(int n);

  // Adds the text at the end; returns this string.
  String &append(const String &s);

  // Shares the other string's record, or becomes the text decoded as the matching constructor does.
  String &operator=(const String &s);
  String &operator=(String &&s) noexcept;
  String &operator=(const std::string &s);
  String &operator=(const char *s);
  String &operator=(char c);
  String &operator=(const std::wstring &s);
  String &operator=(const wchar_t *s);
  String &operator=(wchar_t c);
  String &operator=(const ByteVector &v);

  // Adds the text, Latin-1 for narrow text, at the end.
  String &operator+=(const String &s);
  String &operator+=(const wchar_t *s);
  String &operator+=(const char *s);
  String &operator+=(wchar_t c);
  String &operator+=(char c);

  // The non-const form detaches first, so writing through it never changes another copy.
  Unit &operator[](int i);
  const Unit &operator[](int i) const;

  // Compare the code units; < orders them as numbers.
  bool operator==(const String &s) const;
  bool operator!=(const String &s) const;
  bool operator<(const String &s) const;

  // The null string: the value of an absent field, told apart from empty text by isNull().
  static String null;

  // The shared record; opaque.
  struct Private; // opaque shared record

protected:
  // Gives this string a record of its own before a change.
  void detach();

private:
  struct NullTag {};
  explicit String(NullTag);
  void prepare(Type t);
  void release();
  Private *d;
};

// The two texts joined; narrow text is Latin-1.
ZEMBRA_EXPORT String operator+(const String &a, const String &b);
ZEMBRA_EXPORT String operator+(const char *a, const String &b);
ZEMBRA_EXPORT String operator+(const String &a, const char *b);
// Writes the text as Latin-1 (to8Bit()).
ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const String &str);

} // namespace Zembra

#endif
