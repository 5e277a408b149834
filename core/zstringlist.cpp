// StringList: construction from byte vectors and the join.
#include "zstringlist.h"

#include <ostream>

namespace Zembra {

StringList::StringList(const String &s) { List<String>::append(s); }

StringList::StringList(const ByteVectorList &vl, String::Type t) {
  for (ByteVectorList::ConstIterator it = vl.begin(); it != vl.end(); ++it)
    List<String>::append(String(*it, t));
}

StringList::~StringList() = default;

String StringList::toString(const String &separator) const {
  String s;
  for (ConstIterator it = begin(); it != end(); ++it) {
    // The separator goes before every string but the first: "a" and "b" with ", " give "a, b", a
    // single string gets no separator, and an empty list gives empty text, not the null string.
    if (it != begin())
      s.append(separator);
    s.append(*it);
  }
  return s;
}

StringList &StringList::append(const String &s) {
  // The base class is named because an unqualified call would come back to this method without
  // end.
  List<String>::append(s);
  return *this;
}

StringList &StringList::append(const StringList &l) {
  List<String>::append(l);
  return *this;
}

std::ostream &operator<<(std::ostream &s, const StringList &l) {
  s << l.toString(" ");
  return s;
}

} // namespace Zembra
