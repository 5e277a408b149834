// The ID3v2 tag parser alone: read a tag at the start of the input, walk every frame, render
// it and read the rendering back, and check that set fields survive a render and a read.
// (A rendering need not render the same bytes again: empty trailing strings and frames that
// version 2.4 dropped are normalised away.)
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
    if (second.tag.render().size() != rendered.size())
      fail("a read rendering renders to another size");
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
