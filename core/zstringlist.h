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
  StringList() = default;
  StringList(const StringList &) = default;
  StringList &operator=(const StringList &) = default;
  StringList(const String &s);
  StringList(const ByteVectorList &vl, String::Type t = String::Latin1);
  ~StringList() override;

  String toString(const String &separator = " ") const;
  StringList &append(const String &s);
  StringList &append(const StringList &l);
};

ZEMBRA_EXPORT std::ostream &operator<<(std::ostream &s, const StringList &l);

} // namespace Zembra

#endif
