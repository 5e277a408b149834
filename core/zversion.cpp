// The library's own version, fixed when it is built.
#include "zembraversion.h"

namespace Zembra {

const char *version() {
  return ZEMBRA_VERSION_STRING;
}

} // namespace Zembra
