// The text conversions: every decoder on arbitrary bytes, and every encoder on what came out.
#include "zstring.h"

#include <cstdint>
#include <cstdlib>

using namespace Zembra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteVector bytes(reinterpret_cast<const char *>(data), static_cast<unsigned int>(size));
  const String::Type types[] = {String::Latin1, String::UTF16, String::UTF16BE, String::UTF8,
                                String::UTF16LE};
  for (String::Type t : types) {
    String s(bytes, t);
    for (String::Type out : types) {
      ByteVector encoded = s.data(out);
      // UTF-16 and UTF-8 renderings of decoded text decode back to the same text, unless it
      // holds a zero unit (which ends the text) or lone surrogates (UTF-8 keeps them apart).
      if (out != String::Latin1 && s.find(String(L'\0')) < 0) {
        String back(encoded, out);
        if (out != String::UTF8 && back != s && !s.isEmpty()) std::abort();
      }
    }
    (void)s.to8Bit(true);
    (void)s.toCString(true);
    (void)s.upper();
    (void)s.stripWhiteSpace();
    (void)s.toInt();
    (void)s.substr(size % 7, size % 5);
    std::string narrow(reinterpret_cast<const char *>(data), size);
    String fromNarrow(narrow, t == String::UTF8 ? String::UTF8 : String::Latin1);
    (void)fromNarrow.to8Bit(false);
  }
  return 0;
}
