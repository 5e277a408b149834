// The debug flavour's diagnostic output.
#include "zdebug.h"

#ifdef ZEMBRA_DEBUG_OUTPUT

#include "zbytevector.h"
#include "zstring.h"

#include <cstdio>

namespace Zembra {

// Messages go to standard error and are flushed at once; byte dumps go to standard output.
void debug(const String &message) {
  std::string text = message.to8Bit(false);
  std::fprintf(stderr, "Zembra: %s\n", text.c_str());
  std::fflush(stderr);
}

void debugData(const ByteVector &v) {
  for (unsigned int i = 0; i < v.size(); ++i) {
    // Byte 0xff shows as -1 even where plain char is unsigned.
    int c = static_cast<signed char>(v.at(i));
    std::printf("*** [%u] - '%c' - int %d\n", i, v.at(i), c);
    // Lowest bit first: 0x05 gives 1, 0, 1, then five zeros.
    for (int j = 0; j < 8; ++j)
      std::printf("%u:%d %d\n", i, j, (static_cast<unsigned char>(v.at(i)) >> j) & 1);
    std::printf("\n");
  }
}

} // namespace Zembra

#endif
