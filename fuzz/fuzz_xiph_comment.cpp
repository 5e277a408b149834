// The Xiph comment parser on arbitrary bytes: read everything, render, parse the rendering
// again (which must render the same bytes), then change the fields and check they come back.
#define ZEMBRA_FUZZ_XIPH
#include "fuzzwalks.h"

using namespace Zembra;
using namespace ZembraFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteVector bytes(reinterpret_cast<const char *>(data), static_cast<unsigned int>(size));
  Ogg::XiphComment c(bytes);
  walkXiph(&c);
  ByteVector rendered = c.render(true);
  Ogg::XiphComment again(rendered);
  if (again.render(true) != rendered) fail("a parsed rendering renders differently");
  if (again.fieldCount() != c.fieldCount() || again.vendorString() != c.vendorString())
    fail("a rendering lost fields or the vendor string");

  Values v(variantOf(data, size));
  writeTag(&c, v);
  c.addField("EXTRA", "1", false);
  c.removeField("ARTIST");
  Ogg::XiphComment written(c.render(false));
  walkXiph(&written);
  if (written.title() != v.title || written.album() != v.album || written.year() != v.year ||
      written.track() != v.track || !written.artist().isEmpty())
    fail("fields set before rendering did not come back");
  return 0;
}
