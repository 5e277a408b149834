// ID3v2::Downgrade: frames rendered as version 2.4 turned into the version 2.3 frames that
// carry the same values.
#ifndef ZEMBRA_ID3V2DOWNGRADE_H
#define ZEMBRA_ID3V2DOWNGRADE_H

#include "zbytevector.h"
#include "zbytevectorlist.h"

namespace Zembra {
namespace ID3v2 {

class Downgrade {
public:
  // Adds to `out` the 2.3 frames for one whole 2.4 frame (header and fields): text in UTF-16
  // with a byte order mark where it was UTF-8 or UTF-16BE, several values joined with "/",
  // TDRC as TYER, TDAT and TIME, TDOR as TORY, TMOO and TDRL as TXXX frames, and sizes not
  // synch-safe. Frames with no 2.3 form are dropped with a diagnostic; TIPL and TMCL are kept
  // for finish().
  void add(const ByteVector &frame, ByteVectorList &out);
  // Adds the one IPLS frame that the involvement lists make, if any.
  void finish(ByteVectorList &out);

private:
  ByteVectorList m_people;
  bool m_peopleUnicode = false;
};

} // namespace ID3v2
} // namespace Zembra

#endif
