// Musepack files: the run of every file with end tags (fuzzendtags.h), tags removed including
// the ID3v2 tag in front.
#include "fuzzendtags.h"
#include "mpcfile.h"

using namespace Zembra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return ZembraFuzz::runEndTagsFile<MPC::File>(data, size, ".mpc", 7, [](MPC::Properties &p) {
    ZembraFuzz::consume(static_cast<long>(p.mpcVersion()));
  });
}
