// The run shared by the targets of files whose tags are APE and ID3v1 at the end (Musepack,
// WavPack, Monkey's Audio): open with properties, read every tag and property, set fields (with
// an ID3v1 tag made now and then, or tags removed or stripped), save (twice on one object now and
// then), and open the result again.
#ifndef ZEMBRA_FUZZENDTAGS_H
#define ZEMBRA_FUZZENDTAGS_H

#define ZEMBRA_FUZZ_ID3V1
#define ZEMBRA_FUZZ_APE
#include "fuzzwalks.h"

namespace ZembraFuzz {

// FileType: the format's file class; readOwn reads the values of its properties class;
// removable: the TagTypes that removeTags may be given.
template <typename FileType, typename ReadOwn>
int runEndTagsFile(const uint8_t *data, size_t size, const char *suffix, int removable,
                   ReadOwn readOwn) {
  using namespace Zembra;
  const auto readAll = [&readOwn](FileType &f) {
    readTag(f.tag());
    readPictures(f.pictures());
    walkAPE(f.apeTag());
    walkID3v1(f.id3v1Tag());
    readProperties(f.audioProperties());
    if (f.audioProperties()) readOwn(*f.audioProperties());
  };
  InputFile in(data, size, suffix);
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  unsigned int mode = (variant >> 4) % 3;
  bool saved = false, withAPE = false;
  {
    FileType f(in.name(), true);
    readAll(f);
    if (!f.isValid()) return 0;
    if (mode == 1) f.id3v1Tag(true);
    if (mode == 2 && (variant & 4)) f.strip(static_cast<int>(variant >> 8) & removable);
    if (mode == 2) f.removeTags(static_cast<int>(variant >> 8) & removable);
    writeTag(f.tag(), values);
    // Only the APE tag holds the values whole (ID3v1 cuts them to 30 bytes).
    withAPE = f.apeTag() != nullptr;
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  FileType g(in.name(), true);
  readAll(g);
  if (saved && mode != 2 && withAPE) {
    if (!g.apeTag() || g.apeTag()->title() != values.title || g.apeTag()->artist() != values.artist)
      fail("saved fields did not come back");
  }
  return 0;
}

} // namespace ZembraFuzz

#endif
