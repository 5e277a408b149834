// Track and disc numbers: the "n/total" form that ID3v2 and APE share.
#include "zfieldnumbers.h"

namespace Zembra {

namespace {
bool allDigits(const String &s) {
  if (s.isEmpty()) return false;
  for (unsigned int i = 0; i < s.size(); ++i) {
    if (s[static_cast<int>(i)] < '0' || s[static_cast<int>(i)] > '9') return false;
  }
  return true;
}
} // namespace

bool splitNumberPair(const String &text, String &number, String &total) {
  const int slash = text.find("/");
  if (slash < 0) {
    if (!allDigits(text)) return false;
    number = text;
    total = String();
    return true;
  }
  const String n = text.substr(0, static_cast<unsigned int>(slash));
  const String t = text.substr(static_cast<unsigned int>(slash) + 1);
  if (!allDigits(n) || !allDigits(t)) return false;
  number = n;
  total = t;
  return true;
}

void insertNumberPair(PropertyMap &map, const String &text, const char *numberKey,
                      const char *totalKey) {
  if (text.isEmpty()) return;
  String number, total;
  if (!splitNumberPair(text, number, total)) {
    map.insert(numberKey, text);
    return;
  }
  map.insert(numberKey, number);
  if (!total.isEmpty()) map.insert(totalKey, total);
}

String withNumberPart(const String &stored, bool total, const String &value) {
  String number, oldTotal;
  if (!splitNumberPair(stored, number, oldTotal)) {
    // Kept whole as the number: it is what a reader shows as one.
    number = stored;
    oldTotal = String();
  }
  if (total)
    oldTotal = value;
  else
    number = value;
  // "0" stands in front of a total alone; with the total gone it goes as well.
  if (oldTotal.isEmpty()) return number == "0" ? String() : number;
  // A total alone still needs a number in front for "n/total" to read back.
  return (number.isEmpty() ? String("0") : number) + "/" + oldTotal;
}

} // namespace Zembra
