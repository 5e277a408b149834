// Ogg Opus files: open with properties, read everything, set the fields, save (twice on one
// object now and then), and open the result again. A save must keep the identification
// header, the first audio packet and any binary data after the fields as they were, and make
// the new fields readable; a file that is not valid must not be written.
#define ZEMBRA_FUZZ_XIPH
#include "fuzzwalks.h"
#include "opusfile.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(Ogg::Opus::File &f) {
  walkXiph(f.tag());
  if (const Ogg::XiphComment *c = f.tag()) consume(c->trailingData());
  readProperties(f.audioProperties());
  if (Ogg::Opus::Properties *p = f.audioProperties()) {
    consume(static_cast<long>(p->sampleCount()));
    consume(static_cast<long>(p->inputSampleRate()));
    consume(static_cast<long>(p->opusVersion()));
    consume(static_cast<long>(p->preSkip()));
    consume(static_cast<long>(p->outputGain()));
    consume(static_cast<long>(p->channelMappingFamily()));
  }
  if (const Ogg::PageHeader *h = f.lastPageHeader())
    consume(static_cast<long>(h->granulePosition()));
}

// The data kept after the fields: what trailingData() holds when its first byte's low bit is set.
ByteVector binaryData(const Ogg::Opus::File &f) {
  const ByteVector trailing = f.tag() ? f.tag()->trailingData() : ByteVector();
  return !trailing.isEmpty() && (trailing[0] & 1) ? trailing : ByteVector();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".opus");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector ident, audio, binary;
  {
    Ogg::Opus::File f(in.name(), true);
    readAll(f);
    if (!f.isValid()) {
      ByteVector before = fileBytes(in.name());
      f.save();
      if (fileBytes(in.name()) != before) fail("saving a file that is not valid wrote to it");
      return 0;
    }
    ident = f.packet(0);
    audio = f.packet(2);
    binary = binaryData(f);
    writeTag(f.tag(), values);
    // Now and then without padding, or with a lot of it.
    WriteOptions options;
    options.padding = (variant & 16) ? 0 : (variant & 32) ? 70000 : -1;
    saved = f.save(options);
    if (saved && (variant & 8)) {
      // A second save through the same object works from the layout the first one wrote.
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  Ogg::Opus::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag()) fail("a saved file no longer opens");
    if (g.tag()->title() != values.title || g.tag()->artist() != values.artist ||
        g.tag()->year() != values.year)
      fail("saved fields did not come back");
    if (g.packet(0) != ident || g.packet(2) != audio)
      fail("a save changed the identification header or the audio");
    if (binaryData(g) != binary) fail("a save lost the binary data after the fields");
  }
  return 0;
}
