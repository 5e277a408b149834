// The APE tag parser alone: the input's last 32 bytes are taken as the footer. Read every
// item, render, read the rendering back (it must hold as many items), and check that set
// fields survive a render and a read.
#define ZEMBRA_FUZZ_APE
#include "fuzzwalks.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

// Items that render to nothing (empty ones, say) are kept while reading but not written; a
// text item of nothing but empty values comes back as an empty one.
unsigned int writtenItems(const APE::Tag &t) {
  unsigned int n = 0;
  for (auto it = t.items().begin(); it != t.items().end(); ++it) {
    APE::Item item = it->second;
    bool blank = item.type() == APE::Item::Text;
    const StringList values = item.values();
    for (auto v = values.begin(); blank && v != values.end(); ++v)
      blank = v->isEmpty();
    n += item.render().isEmpty() || blank ? 0 : 1;
  }
  return n;
}

// A rendered tag read back from a file of its own.
struct Reread {
  explicit Reread(const ByteVector &bytes)
      : out(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), ".ape"),
        file(out.name()), tag(&file, static_cast<long>(bytes.size()) - 32) {
    walkAPE(&tag);
  }
  InputFile out;
  RawFile file;
  APE::Tag tag;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".ape");
  RawFile raw(in.name());
  APE::Tag tag(&raw, size >= 32 ? static_cast<long>(size) - 32 : 0);
  walkAPE(&tag);
  ByteVector rendered = tag.render();
  if (tag.footer()->totalTagSize() != rendered.size())
    fail("the footer does not describe the rendering");
  {
    Reread second(rendered);
    if (writtenItems(second.tag) != writtenItems(tag)) fail("a read rendering lost items");
  }

  Values v(variantOf(data, size));
  writeTag(&tag, v);
  // The input may hold an item of that key, whose values would come first.
  tag.removeItem("Extra");
  tag.putValue("Extra", "one", false);
  tag.putValue("EXTRA", "two", false);
  Reread third(tag.render());
  const APE::Tag &t = third.tag;
  if (t.title() != v.title || t.artist() != v.artist || t.album() != v.album ||
      t.comment() != v.comment || t.genre() != v.genre || t.track() != v.track ||
      t.year() != v.year)
    fail("fields set before rendering did not come back");
  auto extra = t.items().find("EXTRA");
  if (extra == t.items().end() || extra->second.values().size() != 2)
    fail("a value added without replacing was lost");
  return 0;
}
