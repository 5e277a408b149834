// ByteVectorList: a list of byte vectors with a split at a pattern and a join.
#ifndef ZEMBRA_BYTEVECTORLIST_H
#define ZEMBRA_BYTEVECTORLIST_H

#include "zbytevector.h"
#include "zexport.h"
#include "zlist.h"

namespace Zembra {

class ZEMBRA_EXPORT ByteVectorList : public List<ByteVector> {
public:
  // Empty, or a copy sharing the other's record.
  ByteVectorList() = default;
  ByteVectorList(const ByteVectorList &) = default;
  ByteVectorList &operator=(const ByteVectorList &) = default;
  ~ByteVectorList() override;

  // The vectors joined with the separator.
  ByteVector toByteVector(const ByteVector &separator = " ") const;

  // The pieces of `v` between occurrences of the pattern at positions that are multiples of
  // `byteAlign`.
  static ByteVectorList split(const ByteVector &v, const ByteVector &pattern, int byteAlign = 1);
  // A limit above 0 caps the number of pieces; the last piece holds the rest.
  static ByteVectorList split(const ByteVector &v, const ByteVector &pattern, int byteAlign,
                              int limit);
};

} // namespace Zembra

#endif
