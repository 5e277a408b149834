// Monkey's Audio files: the run of every file with end tags (fuzzendtags.h).
#include "fuzzendtags.h"
#include "monkeysaudiofile.h"

using namespace Zembra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ZembraFuzz::runEndTagsFile<MonkeysAudio::File>(
      data, size, ".ape", 5, [](MonkeysAudio::Properties &p) {
        ZembraFuzz::consume(static_cast<long>(p.bitsPerSample()));
        ZembraFuzz::consume(static_cast<long>(p.samples()));
        ZembraFuzz::consume(static_cast<long>(p.version()));
      });
}
