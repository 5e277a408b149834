// RIFF text: reading UTF-8 or Windows-1252, writing Windows-1252 where it can hold the text.
#include "rifftext.h"

#include <string>

namespace Zembra {
namespace RIFF {

namespace {

// Windows-1252 at 0x80 to 0x9F; 0 where the code page has no character.
const char16_t cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                 0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Strict check that decodeText() uses to choose the encoding: one bad sequence fails the whole
// text, while pure ASCII and empty input pass.
bool isValidUTF8(const ByteVector &v) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(v.data());
  const unsigned int n = v.size();
  unsigned int i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    unsigned int follow;
    unsigned int min;
    unsigned int cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // min is the lowest code point that needs this length, so that overlong forms fail below: C0
      // 80 gives cp 0, under 0x80.
      follow = 1, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      follow = 2, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      follow = 3, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    // i < n holds here, so the subtraction cannot wrap; a sequence cut off by the end of the text
    // is refused before its bytes are read.
    if (n - i <= follow) return false;
    for (unsigned int k = 1; k <= follow; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

} // namespace

String decodeText(const ByteVector &raw) {
  // A C string: the text ends at the first NUL.
  int end = raw.find(ByteVector('\0'));
  const ByteVector text = end < 0 ? raw : raw.mid(0, static_cast<unsigned int>(end));
  if (isValidUTF8(text)) return String(text, String::UTF8);
  std::wstring w;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Byte 0x80 becomes U+20AC; one with a 0 entry, such as 0x81, keeps its own value as the code
    // point.
    const char16_t u = c >= 0x80 && c < 0xA0 && cp1252High[c - 0x80] ? cp1252High[c - 0x80] : c;
    w.push_back(static_cast<wchar_t>(u));
  }
  return String(w);
}

ByteVector encodeText(const String &s) {
  ByteVector out;
  bool fits = true;
  for (String::Unit u : s) {
    // U+0080 to U+009F are left out because decodeText() reads most of those bytes as other
    // characters.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.append(static_cast<char>(u));
      continue;
    }
    int b = -1;
    for (int k = 0; k < 32 && b < 0; ++k) {
      // U+2122 sits at index 25, which gives byte 0x99.
      if (cp1252High[k] && cp1252High[k] == u) b = 0x80 + k;
    }
    if (b < 0) {
      fits = false;
      break;
    }
    out.append(static_cast<char>(b));
  }
  // Starts over from the whole string, so the two encodings never mix in one item.
  if (!fits) out = s.data(String::UTF8);
  out.append('\0');
  return out;
}

} // namespace RIFF
} // namespace Zembra
