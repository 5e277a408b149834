// MPEG files: open with properties, read every tag and property, set fields (through the
// combined tag, and in the APE tag), save with one of several tag kinds or strip, save a
// second time through the same object now and then, and open the result again. A file that is
// not valid must refuse every save and strip.
#define ZEMBRA_FUZZ_ID3V2
#define ZEMBRA_FUZZ_ID3V1
#define ZEMBRA_FUZZ_APE
#include "fuzzwalks.h"
#include "mpegfile.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(MPEG::File &f) {
  readTag(f.tag());
  readPictures(f.pictures());
  walkID3v2(f.id3v2Tag());
  walkID3v1(f.id3v1Tag());
  walkAPE(f.apeTag());
  readProperties(f.audioProperties());
  if (MPEG::Properties *p = f.audioProperties()) {
    consume(static_cast<long>(p->version()));
    consume(static_cast<long>(p->layer()));
    consume(static_cast<long>(p->channelMode()));
    consume(static_cast<long>(p->isCopyrighted() + p->isOriginal()));
  }
  consume(f.firstFrameOffset());
  consume(f.lastFrameOffset());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".mp3");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  unsigned int mode = (variant >> 4) % 5;
  bool saved = false;
  {
    MPEG::File f(in.name(), true);
    readAll(f);
    if (!f.isValid()) {
      // Not MPEG audio (no frame the stream confirms): nothing is ever written to it.
      if (f.tag()) writeTag(f.tag(), values);
      if (f.save() || f.strip()) fail("a file that is not valid was written");
      return 0;
    }
    switch (mode) {
    case 0: // every tag
      writeTag(f.tag(), values);
      f.apeTag(true)->setTitle(values.title);
      saved = f.save();
      break;
    case 1: // ID3v2 only, keeping the others in the file
      writeTag(f.tag(), values);
      saved = f.save(MPEG::File::ID3v2Tags, false);
      break;
    case 2: // ID3v1 and APE, stripping ID3v2
      writeTag(f.tag(), values);
      f.apeTag(true)->setTitle(values.title);
      saved = f.save(MPEG::File::ID3v1Tags | MPEG::File::APETags, true);
      break;
    case 3:
      f.strip(static_cast<int>(variant >> 8) & MPEG::File::AllTags);
      writeTag(f.tag(), values);
      f.save(MPEG::File::ID3v2Tags | MPEG::File::APETags);
      break;
    default:
      f.strip();
      break;
    }
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save(mode == 1 ? MPEG::File::ID3v2Tags : MPEG::File::AllTags, mode != 1);
      readAll(f);
    }
  }
  MPEG::File g(in.name(), true);
  readAll(g);
  if (saved && (mode == 0 || mode == 1)) {
    // An emptied field falls back to the ID3v1 tag (which mode 1 leaves as it was).
    auto same = [](const String &got, const String &want) { return want.isEmpty() || got == want; };
    if (!g.tag() || !same(g.tag()->title(), values.title) ||
        !same(g.tag()->artist(), values.artist) || !same(g.tag()->album(), values.album))
      fail("saved fields did not come back");
    if (mode == 0 && (!g.apeTag() || g.apeTag()->title() != values.title))
      fail("the saved APE tag did not come back");
  }
  return 0;
}
