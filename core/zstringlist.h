// StringList: a list of strings with a join.
#ifndef ZEMBRA_STRINGLIST_H
#define ZEMBRA_STRINGLIST_H

#include "zbytevectorlist.h"
#include "zexport.h"
#include "zlist.h"
#include "zstring.h"

#include <iosfwd>

namespace Zembra {

class ZEMBRA_EXPORT StringList : public List<String> {
public:
  // Empty; a copy sharing the other's record; one string.
  StringList() = default;
  StringList(const StringList &) = default;
  StringList &operator=(const StringList &) = default;
  StringList(const String &s);
  // One string per byte vector, decoded as the given type.
  StringList(const ByteVectorList &vl, String::Type t = String::Latin1);
  ~StringList() override;

  // The strings joined with the separator.
  String toString(const String &separator = " ") const;
  // Adds a string, or every string of another list, at the end.
  StringList &append(const String &s);
  StringList &append(const StringList &l);
};

// Writes the strings joined with a space, as Latin-1.
ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const StringList &l);

} // namespace Zembra

#endif
