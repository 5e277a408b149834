// ByteVectorList: split and join.
#include "zbytevectorlist.h"

#include <cstring>

namespace Zembra {

// Joins a list into one buffer sized beforehand, and cuts a vector into pieces that are windows on
// its bytes, so a split copies none of them.
ByteVectorList::~ByteVectorList() = default;

ByteVector ByteVectorList::toByteVector(const ByteVector &separator) const {
  if (size() == 1)
    return front();
  // One allocation of the final size: a rendering joined from many pieces is copied once.
  unsigned long total = 0;
  for (ConstIterator it = begin(); it != end(); ++it)
    total += (it != begin() ? separator.size() : 0) + it->size();
  if (total == 0 || total > 0xffffffffUL) // beyond what a vector can hold
    return ByteVector();
  // Left unzeroed because the loop below fills every byte, separators included, that the sum above
  // counted.
  ByteVector v(static_cast<unsigned int>(total), ByteVector::Uninitialized());
  char *out = v.data();
  for (ConstIterator it = begin(); it != end(); ++it) {
    if (it != begin() && !separator.isEmpty()) {
      std::memcpy(out, separator.data(), separator.size());
      out += separator.size();
    }
    // An empty piece adds no bytes but keeps its separator: "a", "" and "b" with "," give "a,,b".
    if (!it->isEmpty()) {
      std::memcpy(out, it->data(), it->size());
      out += it->size();
    }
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
  // The + 1 keeps a place for the rest: with limit 2, "a,b,c" gives "a" and "b,c".
  while (next != -1 && (limit <= 0 || static_cast<int>(l.size()) + 1 < limit)) {
    l.append(v.mid(start, static_cast<unsigned int>(next) - start));
    start = static_cast<unsigned int>(next) + pattern.size();
    next = v.find(pattern, start, byteAlign);
  }
  // A pattern at the very end leaves no empty last piece, but one at the front gives an empty
  // first: ",a," gives "" and "a".
  if (start < v.size())
    l.append(v.mid(start));
  return l;
}

} // namespace Zembra
