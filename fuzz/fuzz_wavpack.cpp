// WavPack files: the run of every file with end tags (fuzzendtags.h).
#include "fuzzendtags.h"
#include "wavpackfile.h"

using namespace Zembra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ZembraFuzz::runEndTagsFile<WavPack::File>(
      data, size, ".wv", 5, [](WavPack::Properties &p) {
        ZembraFuzz::consume(static_cast<long>(p.bitsPerSample()));
        ZembraFuzz::consume(static_cast<long>(p.samples()));
        ZembraFuzz::consume(static_cast<long>(p.isLossless()));
        ZembraFuzz::consume(static_cast<long>(p.version()));
      });
}
