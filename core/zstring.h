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
  typedef char16_t Unit;
  typedef std::u16string::iterator Iterator;
  typedef std::u16string::const_iterator ConstIterator;

  // The values of 0 to 3 are the ID3v2 text encoding bytes.
  enum Type { Latin1 = 0, UTF16 = 1, UTF16BE = 2, UTF8 = 3, UTF16LE = 4 };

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

  std::string to8Bit(bool unicode = false) const;
  // Valid until the next toCString on this string, or until the string changes.
  const char *toCString(bool unicode = false) const;
  ByteVector data(Type t) const;
  std::wstring toWString() const;

  Iterator begin();
  ConstIterator begin() const;
  Iterator end();
  ConstIterator end() const;

  unsigned int size() const;
  unsigned int length() const { return size(); }
  bool isEmpty() const;
  bool isNull() const;

  int find(const String &s, int offset = 0) const;
  bool startsWith(const String &s) const;
  String substr(unsigned int position, unsigned int n = 0xffffffff) const;
  String upper() const;
  String stripWhiteSpace() const;
  int toInt() const;
  // True when the text is an optional "-" followed by at least one digit and nothing else.
  bool isNumber() const;
  static String number(int n);

  String &append(const String &s);

  String &operator=(const String &s);
  String &operator=(String &&s) noexcept;
  String &operator=(const std::string &s);
  String &operator=(const char *s);
  String &operator=(char c);
  String &operator=(const std::wstring &s);
  String &operator=(const wchar_t *s);
  String &operator=(wchar_t c);
  String &operator=(const ByteVector &v);

  String &operator+=(const String &s);
  String &operator+=(const wchar_t *s);
  String &operator+=(const char *s);
  String &operator+=(wchar_t c);
  String &operator+=(char c);

  // Neither form detaches: writing through the non-const one changes every copy.
  Unit &operator[](int i);
  const Unit &operator[](int i) const;

  bool operator==(const String &s) const;
  bool operator!=(const String &s) const;
  bool operator<(const String &s) const;

  static String null;

  struct Private; // opaque shared record

protected:
  void detach();

private:
  struct NullTag {};
  explicit String(NullTag);
  void prepare(Type t);
  void release();
  Private *d;
};

ZEMBRA_EXPORT String operator+(const String &a, const String &b);
ZEMBRA_EXPORT String operator+(const char *a, const String &b);
ZEMBRA_EXPORT String operator+(const String &a, const char *b);
ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const String &str);

} // namespace Zembra

#endif
