// ByteVectorList: split and join.
#include "zbytevectorlist.h"

namespace Zembra {

ByteVectorList::~ByteVectorList() = default;

ByteVector ByteVectorList::toByteVector(const ByteVector &separator) const {
  ByteVector v;
  for (ConstIterator it = begin(); it != end(); ++it) {
    if (it != begin())
      v.append(separator);
    v.append(*it);
  }
  return v;
}

ByteVectorList ByteVectorList::split(const ByteVector &v, const ByteVector &pattern,
                                     int byteAlign) {
  return split(v, pattern, byteAlign, 0);
}

ByteVectorList ByteVectorList::split(const ByteVector &v, const ByteVector &pattern,
                                     int byteAlign, int limit) {
  ByteVectorList l;
  if (pattern.isEmpty()) {
    if (!v.isEmpty())
      l.append(v);
    return l;
  }
  unsigned int start = 0;
  int next = v.find(pattern, 0, byteAlign);
  while (next != -1 && (limit <= 0 || static_cast<int>(l.size()) + 1 < limit)) {
    l.append(v.mid(start, static_cast<unsigned int>(next) - start));
    start = static_cast<unsigned int>(next) + pattern.size();
    next = v.find(pattern, start, byteAlign);
  }
  if (start < v.size())
    l.append(v.mid(start));
  return l;
}

} // namespace Zembra
