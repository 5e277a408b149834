// Opening by content: FileRef on a name that no extension matches, so that the first bytes
// choose the format; every tag field, property, format name and tag kind is read.
#include "fileref.h"
#include "fuzzsupport.h"

using namespace Zembra;
using namespace ZembraFuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".bin");
  FileRef ref(in.name());
  if (ref.isNull()) return 0;
  readTag(ref.tag());
  readProperties(ref.audioProperties());
  consume(static_cast<long>(ref.file()->formatName().size()));
  const StringList kinds = ref.file()->tagKinds();
  for (auto it = kinds.begin(); it != kinds.end(); ++it)
    consume(static_cast<long>(it->size()));
  return 0;
}
