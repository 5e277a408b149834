// Splice: the plan of a save, kept sorted so that it can be applied in one pass.
#include "zsplice.h"

#include <algorithm>

namespace Zembra {

void Splice::replace(long offset, long replaced, const ByteVector &data, Phase phase) {
  if (replaced == 0 && data.isEmpty()) return;
  Edit edit{offset, replaced, data, phase};
  auto at = std::upper_bound(m_edits.begin(), m_edits.end(), offset,
                             [](long o, const Edit &e) { return o < e.offset; });
  m_edits.insert(at, edit);
}

long Splice::growth() const {
  long g = 0;
  for (const Edit &e : m_edits)
    g += static_cast<long>(e.data.size()) - e.replaced;
  return g;
}

bool Splice::isValidFor(long fileLength) const {
  long end = 0;
  for (const Edit &e : m_edits) {
    if (e.offset < end || e.replaced < 0 || e.offset + e.replaced > fileLength) return false;
    end = e.offset + e.replaced;
  }
  return true;
}

long Splice::map(long offset) const {
  long shift = 0;
  for (const Edit &e : m_edits) {
    if (offset < e.offset) break;
    if (offset < e.offset + e.replaced) return e.offset + shift;
    shift += static_cast<long>(e.data.size()) - e.replaced;
  }
  return offset + shift;
}

} // namespace Zembra
