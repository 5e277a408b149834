// MP4 files: open with properties, read every item and property, set fields (and, now and
// then, items that grow moov past its padding), save (twice on one object now and then), and
// open the result again. The properties must not change, the saved values must come back, and
// a file that is not valid must not be written.
#include "fuzzsupport.h"
#include "fuzzwalks.h"
#include "mp4file.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

void readAll(MP4::File &f) {
  readTag(f.tag());
  readProperties(f.audioProperties());
  readPictures(f.pictures());
  if (MP4::Properties *p = f.audioProperties()) {
    consume(static_cast<long>(p->lengthInMilliseconds()));
    consume(static_cast<long>(p->bitsPerSample()));
    consume(p->codec());
  }
  if (MP4::Tag *t = f.tag()) {
    for (const char *atom : {"\xA9nam", "aART", "soar", "covr", "trkn", "disk", "tmpo"}) {
      for (const String &s : t->text(atom))
        consume(s);
      consume(t->integer(atom));
    }
    consume(static_cast<long>(t->trackTotal()) + t->discNumber() + t->discTotal());
    for (const auto &n : t->freeformNames()) {
      for (const String &s : t->freeform(n.second, n.first))
        consume(s);
    }
    consume(t->render());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".m4a");
  const unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  int length = -1, rate = -1, channels = -1;
  {
    MP4::File f(in.name(), true);
    readAll(f);
    if (!f.isValid()) {
      const ByteVector before = fileBytes(in.name());
      f.save();
      if (fileBytes(in.name()) != before) fail("saving a file that is not valid wrote to it");
      return 0;
    }
    if (MP4::Properties *p = f.audioProperties()) {
      length = p->lengthInMilliseconds();
      rate = p->sampleRate();
      channels = p->channels();
    }
    writeTag(f.tag(), values);
    if (variant & 16) f.tag()->setTrack(values.track, 12);
    if (variant & 32) f.tag()->setFreeform("MusicBrainz Track Id", StringList(values.title));
    if (variant & 64) f.addPicture(Picture(ByteVector(300, 'p'), "image/png"));
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  MP4::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag()) fail("a saved file no longer opens");
    MP4::Properties *p = g.audioProperties();
    if (!p || p->lengthInMilliseconds() != length || p->sampleRate() != rate ||
        p->channels() != channels)
      fail("a save changed the audio properties");
    if (g.tag()->title() != values.title || g.tag()->artist() != values.artist)
      fail("saved fields did not come back");
  }
  return 0;
}
