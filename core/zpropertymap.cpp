// PropertyMap: keys upper-cased on the way in, empty value lists never kept.
#include "zpropertymap.h"

namespace Zembra {

// Keeps lists of values under upper-case keys in a shared, copy-on-write map. The keyed methods
// here hide the base class's own, upper-case the key and then work through Base, so a direct Base
// call needs a key already in upper case. insert skips empty lists, and replace and merge are
// built on it.
typedef Map<String, StringList> Base;

PropertyMap::PropertyMap() = default;
PropertyMap::PropertyMap(const PropertyMap &other) = default;
PropertyMap &PropertyMap::operator=(const PropertyMap &other) = default;
PropertyMap::~PropertyMap() = default;

PropertyMap &PropertyMap::insert(const String &key, const StringList &values) {
  if (values.isEmpty()) return *this;
  const String upperKey = key.upper();
  // The non-const find detaches first, so the iterator and the end() it is compared with belong to
  // the same record.
  Iterator it = Base::find(upperKey);
  if (it == Base::end())
    Base::insert(upperKey, values);
  else
    it->second.append(values);
  return *this;
}

PropertyMap &PropertyMap::replace(const String &key, const StringList &values) {
  erase(key);
  return insert(key, values);
}

void PropertyMap::erase(const String &key) {
  const String upperKey = key.upper();
  // The const lookup detaches nothing when the key is absent, and Base::erase must not be given
  // end().
  if (!Base::contains(upperKey)) return;
  Base::erase(Base::find(upperKey));
}

PropertyMap &PropertyMap::merge(const PropertyMap &other) {
  for (ConstIterator it = other.begin(); it != other.end(); ++it)
    insert(it->first, it->second);
  return *this;
}

bool PropertyMap::contains(const String &key) const {
  return Base::contains(key.upper());
}

StringList PropertyMap::value(const String &key) const {
  ConstIterator it = Base::find(key.upper());
  return it == Base::end() ? StringList() : it->second;
}

bool PropertyMap::operator==(const PropertyMap &other) const {
  if (size() != other.size()) return false;
  // Keys are in order on both sides, so one parallel walk is enough; the equal sizes checked
  // before keep b and y from running past their ends. The order of values counts.
  for (ConstIterator a = begin(), b = other.begin(); a != end(); ++a, ++b) {
    if (a->first != b->first || a->second.size() != b->second.size()) return false;
    for (StringList::ConstIterator x = a->second.begin(), y = b->second.begin();
         x != a->second.end(); ++x, ++y) {
      if (*x != *y) return false;
    }
  }
  return true;
}

bool PropertyMap::operator!=(const PropertyMap &other) const {
  return !(*this == other);
}

String PropertyMap::toString() const {
  String s;
  for (ConstIterator it = begin(); it != end(); ++it) {
    for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      s += it->first + "=" + *v + "\n";
  }
  return s;
}

} // namespace Zembra
