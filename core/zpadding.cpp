// Padding: the one policy for the room left after tags.
#include "zpadding.h"

#include <algorithm>

namespace Zembra {
namespace Padding {

long forGrowth(long audioSize) {
  const long audio = std::max(0L, audioSize);
  return std::min(1024L + audio / 100, 64L * 1024);
}

long choose(long content, long room, long audioSize, long requested, bool rewriting) {
  if (requested >= 0) return requested;
  if (content <= room) {
    const long left = room - content;
    const long excessive = 1024L * 1024 + std::max(0L, audioSize) / 100;
    if (!(rewriting && left > excessive)) return left;
  }
  return forGrowth(audioSize);
}

} // namespace Padding
} // namespace Zembra
