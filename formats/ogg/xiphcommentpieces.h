// XiphCommentPieces: the comment block rendered for a save that copies large values file to
// file. Not part of the installed interface.
#ifndef ZEMBRA_XIPHCOMMENTPIECES_H
#define ZEMBRA_XIPHCOMMENTPIECES_H

#include "xiphcomment.h"
#include "zdeferredbytes.h"
#include "zsplice.h"

namespace Zembra {
namespace Ogg {

class XiphCommentPieces {
public:
  // XiphComment::render() as splice data: the values still waiting in the file are stretches
  // of it, copied as the save writes them.
  static Splice::Data render(const XiphComment &comment, bool addFramingBit);
  // XiphComment(file, pieces), the values left in the file checked with `check` when they are
  // read.
  static XiphComment *read(Zembra::File *file,
                           const std::vector<std::pair<long, unsigned int>> &pieces,
                           const DeferredBytes::Check &check);
};

} // namespace Ogg
} // namespace Zembra

#endif
