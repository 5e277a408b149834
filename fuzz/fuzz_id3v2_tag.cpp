// The ID3v2 tag parser alone: read a tag at the start of the input, walk every frame, render
// it and read the rendering back, and check that set fields survive a render and a read; the
// generic fields read before the frames are made agree with those read after.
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

// Whether two tags give the same generic fields.
bool sameFields(const ID3v2::Tag &a, const ID3v2::Tag &b) {
  const String as[] = {a.title(), a.artist(), a.album(), a.comment(), a.genre()};
  const String bs[] = {b.title(), b.artist(), b.album(), b.comment(), b.genre()};
  for (size_t i = 0; i < 5; ++i) {
    if (as[i] != bs[i] || as[i].isNull() != bs[i].isNull()) return false;
  }
  return a.year() == b.year() && a.track() == b.track() && a.isEmpty() == b.isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".id3");
  RawFile raw(in.name());
  ID3v2::Tag tag(&raw, 0);
  {
    // The fields read from the tag's bytes are those its frames give.
    ID3v2::Tag made(&raw, 0);
    made.frames();
    if (!sameFields(tag, made)) fail("the generic fields differ from those of the frames");
  }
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
