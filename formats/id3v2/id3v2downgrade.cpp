// ID3v2::Downgrade: the version 2.3 form of version 2.4 frames, worked out from their bytes.
#include "id3v2downgrade.h"

#include "zdebug.h"
#include "zstring.h"
#include "zstringlist.h"

#include <cstring>

namespace Zembra {
namespace ID3v2 {

namespace {

// The strings of `data` from `offset` in encoding byte `encoding`, split at terminators; with
// `count` > 0 only that many, the last running to the end unless `lastToEnd` is false (a
// description that something else follows). `offset` moves past what was read.
StringList readStrings(const ByteVector &data, unsigned int &offset, char encoding, int count,
                       bool lastToEnd = true) {
  StringList list;
  const bool wide = encoding == 1 || encoding == 2;
  const String::Type type = encoding == 1   ? String::UTF16
                            : encoding == 2 ? String::UTF16BE
                            : encoding == 3 ? String::UTF8
                                            : String::Latin1;
  const unsigned int width = wide ? 2 : 1;
  // Empty strings between terminators are kept, but a terminator at the very end starts no further
  // string: a, 0, 0, b gives three strings, while a, 0, b, 0 gives two.
  while (offset < data.size() && (count <= 0 || static_cast<int>(list.size()) < count)) {
    unsigned int end = offset;
    // The last counted string takes all that remains, so a terminator inside it does not cut it
    // short.
    const bool last = lastToEnd && count > 0 && static_cast<int>(list.size()) == count - 1;
    if (last) {
      end = data.size();
    } else {
      while (end + width <= data.size() && !(data[end] == 0 && (!wide || data[end + 1] == 0)))
        end += width;
      // With no terminator the string runs to the end, an odd last byte of UTF-16 included.
      if (end + width > data.size()) end = data.size();
    }
    list.append(String(data.mid(offset, end - offset), type));
    // A terminator is skipped only where one was found, so the offset never passes the end of the
    // data.
    offset = end + (end < data.size() ? width : 0);
  }
  return list;
}

bool isLatin1(const String &s) {
  for (unsigned int i = 0; i < s.size(); ++i)
    if (s[i] > 0xFF) return false;
  return true;
}

// A string in encoding 0 or 1, with its terminator when `terminated`.
ByteVector encode(const String &s, bool unicode, bool terminated) {
  ByteVector v = s.data(unicode ? String::UTF16 : String::Latin1);
  if (terminated) v.append(ByteVector(unicode ? 2u : 1u, 0));
  return v;
}

// Writes the size as four plain bytes and both flag bytes as zero. A size of 200 becomes 00 00 00
// C8, where the synch-safe form would be 00 00 01 48.
ByteVector frame23(const ByteVector &id, const ByteVector &fields) {
  ByteVector v = id;
  v.append(ByteVector::fromUInt(fields.size(), true));
  v.append(ByteVector(2, 0));
  v.append(fields);
  return v;
}

ByteVector textFrame(const ByteVector &id, const String &text) {
  const bool unicode = !isLatin1(text);
  ByteVector fields(unicode ? '\1' : '\0');
  fields.append(encode(text, unicode, false));
  return frame23(id, fields);
}

// The list must end in a null pointer, which is what stops the loop.
bool oneOf(const ByteVector &id, const char *const *ids) {
  for (; *ids; ++ids)
    if (id == *ids) return true;
  return false;
}

} // namespace

// The flag bytes of the frame are not looked at: everything from byte 10 on is taken as plain
// fields. Each identifier branch returns, and the special "T" identifiers must be tested before
// the general "T" branch, which would otherwise take them.
void Downgrade::add(const ByteVector &frame, ByteVectorList &out) {
  if (frame.size() < 10) return;
  const ByteVector id = frame.mid(0, 4);
  const ByteVector fields = frame.mid(10);
  static const char *const dropped[] = {"ASPI", "EQU2", "RVA2", "SEEK", "SIGN",
                                        "TDEN", "TDTG", "TPRO", nullptr};
  if (oneOf(id, dropped)) {
    ZEMBRA_DEBUG("ID3v2::Downgrade::add() -- The frame " + String(id, String::Latin1) +
                 " has no version 2.3 form and was left out.");
    return;
  }
  const char encoding = fields.isEmpty() ? 0 : fields[0];
  unsigned int offset = 1;

  if (id == "TIPL" || id == "TMCL") {
    StringList people = readStrings(fields, offset, encoding, 0);
    for (const String &s : people) {
      // One string outside Latin-1 turns the whole later frame to UTF-16. Since that is known only
      // in finish(), the strings wait as UTF-8, which holds them all.
      m_peopleUnicode = m_peopleUnicode || !isLatin1(s);
      m_people.append(s.data(String::UTF8));
    }
    return;
  }
  if (id == "TXXX" || id == "WXXX") {
    // Stops at the description's terminator, which leaves the offset at the first value or at the
    // URL.
    StringList parts = readStrings(fields, offset, encoding, 1, false);
    const String description = parts.isEmpty() ? String() : parts.front();
    ByteVector value;
    bool unicode = !isLatin1(description);
    StringList values;
    if (id == "TXXX") {
      values = readStrings(fields, offset, encoding, 0);
      // One encoding byte covers description and values, so a single character above 0xFF moves
      // them all to UTF-16. The URL of "WXXX" has no say, as its bytes are copied untouched.
      for (const String &v : values)
        unicode = unicode || !isLatin1(v);
    } else {
      value = fields.mid(offset);
    }
    ByteVector f(unicode ? '\1' : '\0');
    f.append(encode(description, unicode, true));
    if (id == "TXXX")
      f.append(encode(values.toString("/"), unicode, false));
    else
      f.append(value);
    out.append(frame23(id, f));
    return;
  }
  if (id.startsWith("T")) {
    const String text = readStrings(fields, offset, encoding, 0).toString("/");
    if (id == "TDRC") {
      // yyyy-MM-ddTHH:mm:ss, any tail left out.
      const std::string s = text.to8Bit(true);
      // Gives the n characters at a position only if all are there and all are digits, else an
      // empty string, so a shorter date yields fewer frames. "2004-05-17T20:15" gives TYER 2004,
      // TDAT 1705 (day first) and TIME 2015; "2004-05" gives TYER alone.
      auto digits = [&](size_t at, size_t n) {
        if (s.size() < at + n) return std::string();
        for (size_t i = at; i < at + n; ++i)
          if (s[i] < '0' || s[i] > '9') return std::string();
        return s.substr(at, n);
      };
      const std::string year = digits(0, 4), month = digits(5, 2), day = digits(8, 2),
                        hour = digits(11, 2), minute = digits(14, 2);
      if (!year.empty()) out.append(textFrame("TYER", String(year)));
      if (!month.empty() && !day.empty()) out.append(textFrame("TDAT", String(day + month)));
      if (!hour.empty() && !minute.empty()) out.append(textFrame("TIME", String(hour + minute)));
      return;
    }
    if (id == "TDOR") {
      out.append(textFrame("TORY", text.substr(0, 4)));
      return;
    }
    if (id == "TMOO" || id == "TDRL") {
      // The description keeps the meaning that the lost identifier carried.
      const String description = id == "TMOO" ? "mood" : "RELEASEDATE";
      const bool unicode = !isLatin1(text);
      ByteVector f(unicode ? '\1' : '\0');
      f.append(encode(description, unicode, true));
      f.append(encode(text, unicode, false));
      out.append(frame23("TXXX", f));
      return;
    }
    out.append(textFrame(id, text));
    return;
  }
  if (id == "COMM" || id == "USLT") {
    if (fields.size() < 4) return;
    // Strings start after the encoding byte and the three language bytes, which are copied as they
    // are.
    offset = 4;
    StringList parts = readStrings(fields, offset, encoding, 2);
    const String description = parts.isEmpty() ? String() : parts.front();
    const String text = parts.size() > 1 ? parts.back() : String();
    const bool unicode = !isLatin1(description) || !isLatin1(text);
    ByteVector f(unicode ? '\1' : '\0');
    f.append(fields.mid(1, 3));
    f.append(encode(description, unicode, true));
    f.append(encode(text, unicode, false));
    out.append(frame23(id, f));
    return;
  }
  if (id == "APIC") {
    const int mimeEnd = fields.find(ByteVector(1, 0), 1);
    // The zero that ends the MIME type is one byte in every encoding, and the picture type after
    // it must be present. For "image/png" the zero is at 10, the picture type at 11 and the
    // description at 12.
    if (mimeEnd < 0 || static_cast<unsigned int>(mimeEnd) + 2 > fields.size()) return;
    offset = static_cast<unsigned int>(mimeEnd) + 2;
    StringList parts = readStrings(fields, offset, encoding, 1, false);
    // The description ends at its terminator, and the picture follows.
    const String description = parts.isEmpty() ? String() : parts.front();
    const bool unicode = !isLatin1(description);
    ByteVector f(unicode ? '\1' : '\0');
    // Copies the MIME type, its zero and the picture type in one piece: with the zero at 10, the
    // 11 bytes from 1 to 11.
    f.append(fields.mid(1, static_cast<unsigned int>(mimeEnd) + 1));
    f.append(encode(description, unicode, true));
    f.append(fields.mid(offset));
    out.append(frame23(id, f));
    return;
  }
  static const char *const encoded[] = {"GEOB", "USER", "OWNE", "COMR", "SYLT", nullptr};
  // These frames begin with an encoding byte; with 0 or 1 there they pass on unchanged below,
  // under a new header.
  if (oneOf(id, encoded) && (encoding == 2 || encoding == 3)) {
    ZEMBRA_DEBUG("ID3v2::Downgrade::add() -- The frame " + String(id, String::Latin1) +
                 " holds text that version 2.3 cannot encode and was left out.");
    return;
  }
  out.append(frame23(id, fields));
}

// Belongs after the last add(), when all the names and their common encoding are known. Clearing
// the list keeps a repeated call from adding the same people again.
void Downgrade::finish(ByteVectorList &out) {
  if (m_people.isEmpty()) return;
  ByteVector f(m_peopleUnicode ? '\1' : '\0');
  for (const ByteVector &person : m_people)
    f.append(encode(String(person, String::UTF8), m_peopleUnicode, true));
  out.append(frame23("IPLS", f));
  m_people.clear();
}

} // namespace ID3v2
} // namespace Zembra
