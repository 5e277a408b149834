// FLAC in Ogg: open with properties, read everything, set the fields, save (twice on one
// object now and then), and open the result again. STREAMINFO must stay as it was, the new
// fields must be readable, and a file that is not valid must not be written.
#define ZEMBRA_FUZZ_XIPH
#include "fuzzwalks.h"
#include "oggflacfile.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(Ogg::FLAC::File &f) {
  walkXiph(f.tag());
  readProperties(f.audioProperties());
  if (Zembra::FLAC::Properties *p = f.audioProperties())
    consume(static_cast<long>(p->sampleWidth()));
  consume(f.streamInfoData());
  consume(f.xiphCommentData());
  consume(f.streamLength());
  if (const Ogg::PageHeader *h = f.lastPageHeader())
    consume(static_cast<long>(h->granulePosition()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".oga");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector streamInfo;
  {
    Ogg::FLAC::File f(in.name(), true);
    readAll(f);
    if (!f.isValid() || !f.tag()) {
      ByteVector before = fileBytes(in.name());
      f.save();
      if (fileBytes(in.name()) != before) fail("saving a file that is not valid wrote to it");
      return 0;
    }
    streamInfo = f.streamInfoData();
    writeTag(f.tag(), values);
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  Ogg::FLAC::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag()) fail("a saved file no longer opens");
    if (g.streamInfoData() != streamInfo) fail("a save changed STREAMINFO");
    if (g.tag()->title() != values.title || g.tag()->artist() != values.artist)
      fail("saved fields did not come back");
  }
  return 0;
}
