// FLAC files: open with properties, read every tag and property, set fields through the
// combined tag (and in ID3 tags made for the purpose, or with the ID3v2 tag dropped, now and
// then), save (twice on one object now and then), and open the result again. The audio
// properties must not change, and a file that is not valid must not be written.
#define ZEMBRA_FUZZ_ID3V2
#define ZEMBRA_FUZZ_ID3V1
#define ZEMBRA_FUZZ_XIPH
#include "flacfile.h"
#include "fuzzwalks.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(FLAC::File &f) {
  readTag(f.tag());
  readPictures(f.pictures());
  walkXiph(f.xiphComment());
  walkID3v2(f.ID3v2Tag());
  walkID3v1(f.ID3v1Tag());
  readProperties(f.audioProperties());
  if (FLAC::Properties *p = f.audioProperties()) consume(static_cast<long>(p->sampleWidth()));
  consume(f.streamInfoData());
  consume(f.xiphCommentData());
  consume(f.streamLength());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".flac");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector streamInfo;
  {
    FLAC::File f(in.name(), true);
    readAll(f);
    if (!f.isValid()) {
      ByteVector before = fileBytes(in.name());
      f.save();
      if (fileBytes(in.name()) != before) fail("saving a file that is not valid wrote to it");
      return 0;
    }
    streamInfo = f.streamInfoData();
    writeTag(f.tag(), values);
    if (variant & 64) {
      // Without the ID3v2 tag the values live on in the comment alone (ID3v1 cuts them short);
      // a comment made here is outside the view, so it is written to directly.
      f.removeID3v2Tag();
      writeTag(f.xiphComment(true), values);
    }
    if (variant & 16) f.ID3v2Tag(true)->setTitle(values.title);
    if (variant & 32) f.ID3v1Tag(true)->setTitle(values.title);
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      f.xiphComment(true)->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  FLAC::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag()) fail("a saved file no longer opens");
    if (g.streamInfoData() != streamInfo) fail("a save changed STREAMINFO");
    if (g.xiphComment() == nullptr || g.xiphComment()->title() != values.title ||
        g.xiphComment()->artist() != values.artist)
      fail("saved fields did not come back");
  }
  return 0;
}
