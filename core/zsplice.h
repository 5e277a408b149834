// Splice: the whole of one save as a list of edits to the file as it is, applied at once by
// File::applySplice.
#ifndef ZEMBRA_SPLICE_H
#define ZEMBRA_SPLICE_H

#include "zbytevector.h"

#include <vector>

namespace Zembra {

class Splice {
public:
  /*!
   * When an edit written in place is written, so that a save stopped at any moment leaves a
   * file that reads as the old one or the new one. In this order: `Staged` edits lie where
   * nothing reads them yet (the inside of padding); `Live` edits change what is read, each on
   * its own (the one nearest the start, where formats keep their main tag, is written last);
   * the `Commit` edit, a few bytes, makes the staged edits the ones read; `Tidy` edits change
   * only bytes that nothing reads once the commit is made (the old tag, now padding). A live
   * edit or a commit that is more than one write within one page of the file cannot be made in
   * place (a kill can stop a write between pages): the file is then written anew. A save that
   * moves the audio writes all the edits at once.
   */
  enum class Phase { Staged, Live, Commit, Tidy };

  // `replaced` bytes at `offset`, both measured in the file before the splice, give way to
  // `data`. Edits may be added in any order but must not overlap.
  struct Edit {
    long offset;
    long replaced;
    ByteVector data;
    Phase phase = Phase::Live;
  };

  void replace(long offset, long replaced, const ByteVector &data, Phase phase = Phase::Live);
  void insert(long offset, const ByteVector &data) { replace(offset, 0, data); }
  void remove(long offset, long length) { replace(offset, length, ByteVector()); }

  bool isEmpty() const { return m_edits.empty(); }
  // The edits by offset.
  const std::vector<Edit> &edits() const { return m_edits; }
  // How much longer the file gets (negative: shorter).
  long growth() const;
  // Whether two edits overlap or one reaches past `fileLength`.
  bool isValidFor(long fileLength) const;
  // Where the byte at `offset` of the old file lies afterwards (an offset inside a replaced
  // stretch maps to the start of its new bytes).
  long map(long offset) const;

private:
  std::vector<Edit> m_edits;
};

} // namespace Zembra

#endif
