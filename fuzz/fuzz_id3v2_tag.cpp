// The ID3v2 tag parser alone: read a tag at the start of the input, walk every frame, render
// it, read the rendering back (it must render the same bytes), and check that set fields
// survive a render and a read.
#define ZEMBRA_FUZZ_ID3V2
#include "fuzzwalks.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

// A rendered tag read back from a file of its own.
struct Reread {
  explicit Reread(const ByteVector &bytes)
      : out(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), ".id3"),
        file(out.name()), tag(&file, 0) {
    walkID3v2(&tag);
  }
  InputFile out;
  RawFile file;
  ID3v2::Tag tag;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".id3");
  RawFile raw(in.name());
  ID3v2::Tag tag(&raw, 0);
  walkID3v2(&tag);
  ByteVector rendered = tag.render();
  {
    Reread second(rendered);
    if (second.tag.render() != rendered)
      fail("a read rendering renders differently");
    if (second.tag.frames().size() != tag.frames().size())
      fail("a rendering lost frames");
  }

  Values v(variantOf(data, size));
  writeTag(&tag, v);
  Reread third(tag.render());
  const ID3v2::Tag &t = third.tag;
  if (t.title() != v.title || t.artist() != v.artist || t.album() != v.album ||
      t.comment() != v.comment || t.track() != v.track || (v.year <= 9999 && t.year() != v.year))
    fail("fields set before rendering did not come back");
  return 0;
}
