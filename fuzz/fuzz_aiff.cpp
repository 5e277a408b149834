// AIFF and AIFF-C files: open with properties, read every tag, chunk and property, set fields
// through the combined view, save (twice on one object now and then) and open the result again. A
// file that is not valid or not wholly walked must not be written; a save must leave the audio
// bytes and the properties as they were.
#define ZEMBRA_FUZZ_ID3V2
#include "aifffile.h"
#include "aifftexttag.h"
#include "fuzzwalks.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

ByteVector audioOf(RIFF::AIFF::File &f) {
  const RIFF::Chunk *c = f.chunk("SSND");
  return c ? f.chunkData(*c) : ByteVector();
}

void readAll(RIFF::AIFF::File &f) {
  readTag(f.tag());
  walkID3v2(f.ID3v2Tag());
  readTag(f.textTag());
  if (f.textTag()) consume(f.textTag()->copyright());
  readProperties(f.audioProperties());
  if (RIFF::AIFF::Properties *p = f.audioProperties()) {
    consume(p->sampleFrames());
    consume(p->bitsPerSample());
    consume(p->codecName());
    consume(p->compressionType());
    consume(p->lengthInMilliseconds());
  }
  for (const RIFF::Chunk &c : f.chunks())
    consume(c.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".aiff");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector audio;
  int sampleRate = 0, channels = 0;
  {
    RIFF::AIFF::File f(in.name(), true);
    readAll(f);
    if (!f.isValid() || !f.isComplete()) {
      ByteVector before = fileBytes(in.name());
      if (f.tag()) writeTag(f.tag(), values);
      if (f.save()) fail("saving a file that cannot be walked succeeded");
      if (fileBytes(in.name()) != before) fail("a refused save wrote to the file");
      return 0;
    }
    audio = audioOf(f);
    sampleRate = f.audioProperties()->sampleRate();
    channels = f.audioProperties()->channels();
    writeTag(f.tag(), values);
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  RIFF::AIFF::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag() || !g.isComplete()) fail("a saved file no longer opens");
    if (audioOf(g) != audio) fail("a save changed the audio");
    if (g.audioProperties()->sampleRate() != sampleRate ||
        g.audioProperties()->channels() != channels)
      fail("a save changed the properties");
    if (g.tag()->artist() != values.artist) fail("saved fields did not come back");
  }
  return 0;
}
