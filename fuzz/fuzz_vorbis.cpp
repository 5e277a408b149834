// Ogg Vorbis files: open with properties, read everything, set the fields, save (twice on one
// object now and then), and open the result again. A save must keep the audio packets as
// they were and make the new fields readable; a file that is not valid must not be written.
#define ZEMBRA_FUZZ_XIPH
#include "fuzzwalks.h"
#include "vorbisfile.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(Vorbis::File &f) {
  walkXiph(f.tag());
  readProperties(f.audioProperties());
  if (Vorbis::Properties *p = f.audioProperties()) {
    consume(static_cast<long>(p->vorbisVersion()));
    consume(static_cast<long>(p->bitrateMaximum()));
    consume(static_cast<long>(p->bitrateNominal()));
    consume(static_cast<long>(p->bitrateMinimum()));
  }
  if (const Ogg::PageHeader *h = f.firstPageHeader())
    consume(static_cast<long>(h->granulePosition()));
  if (const Ogg::PageHeader *h = f.lastPageHeader())
    consume(static_cast<long>(h->granulePosition()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".ogg");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector setup, ident;
  {
    Vorbis::File f(in.name(), true);
    readAll(f);
    if (!f.isValid()) {
      ByteVector before = fileBytes(in.name());
      f.save();
      if (fileBytes(in.name()) != before) fail("saving a file that is not valid wrote to it");
      return 0;
    }
    ident = f.packet(0);
    setup = f.packet(2);
    writeTag(f.tag(), values);
    saved = f.save();
    if (saved && (variant & 8)) {
      // A second save through the same object works from the layout the first one wrote.
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  Vorbis::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag()) fail("a saved file no longer opens");
    if (g.tag()->title() != values.title || g.tag()->artist() != values.artist ||
        g.tag()->year() != values.year)
      fail("saved fields did not come back");
    if (g.packet(0) != ident || g.packet(2) != setup)
      fail("a save changed the identification or setup header");
  }
  return 0;
}
