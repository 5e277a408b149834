// zembra_version: the C face of Zembra::version().
#include "zembra_c.h"
#include "zembraversion.h"

extern "C" const char *zembra_version(void) {
  return Zembra::version();
}
