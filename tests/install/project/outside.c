/* A C program outside the source tree: the C interface and the version, both ways. */
#include <zembra_c.h>
#include <zembraversion.h>

#include <stdio.h>
#include <string.h>

int main(void) {
  ZembraFile none = zembra_file_new("missing.unknown");
  printf("%s\n", zembra_version());
  if (none || strcmp(zembra_version(), ZEMBRA_VERSION_STRING) != 0) return 1;
  return ZEMBRA_VERSION_MAJOR >= 1 ? 0 : 1;
}
