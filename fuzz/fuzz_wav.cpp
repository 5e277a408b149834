// WAV files: open with properties, read every tag, chunk and property, set fields through the
// combined view (now and then in the INFO list alone), save (twice on one object now and then)
// and open the result again. A file that is not valid, not wholly walked or RF64 must not be
// written; a save must leave the audio bytes and the properties as they were.
#define ZEMBRA_FUZZ_ID3V2
#include "fuzzwalks.h"
#include "wavfile.h"
#include "wavinfotag.h"

using namespace Zembra;
using namespace ZembraFuzz;

namespace {

ByteVector audioOf(RIFF::WAV::File &f) {
  const RIFF::Chunk *c = f.chunk("data");
  return c ? f.chunkData(*c) : ByteVector();
}

void readAll(RIFF::WAV::File &f) {
  readTag(f.tag());
  walkID3v2(f.ID3v2Tag());
  readTag(f.infoTag());
  if (f.infoTag()) consume(f.infoTag()->item("ISFT"));
  readProperties(f.audioProperties());
  if (RIFF::WAV::Properties *p = f.audioProperties()) {
    consume(p->sampleFrames());
    consume(p->bitsPerSample());
    consume(p->codecName());
    consume(p->lengthInMilliseconds());
  }
  for (const RIFF::Chunk &c : f.chunks())
    consume(c.id);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InputFile in(data, size, ".wav");
  unsigned int variant = variantOf(data, size);
  Values values(variant);
  bool saved = false;
  ByteVector audio;
  int sampleRate = 0, channels = 0;
  {
    RIFF::WAV::File f(in.name(), true);
    readAll(f);
    if (!f.isValid() || !f.isComplete() || f.isRF64()) {
      ByteVector before = fileBytes(in.name());
      if (f.tag()) writeTag(f.tag(), values);
      if (f.save()) fail("saving a file that cannot be walked succeeded");
      if (fileBytes(in.name()) != before) fail("a refused save wrote to the file");
      return 0;
    }
    audio = audioOf(f);
    sampleRate = f.audioProperties()->sampleRate();
    channels = f.audioProperties()->channels();
    if (variant & 16)
      writeTag(f.infoTag(), values);
    else
      writeTag(f.tag(), values);
    saved = f.save();
    if (saved && (variant & 8)) {
      values.artist = "Second save";
      f.tag()->setArtist(values.artist);
      saved = f.save();
      readAll(f);
    }
  }
  RIFF::WAV::File g(in.name(), true);
  readAll(g);
  if (saved) {
    if (!g.isValid() || !g.tag() || !g.isComplete()) fail("a saved file no longer opens");
    if (audioOf(g) != audio) fail("a save changed the audio");
    if (g.audioProperties()->sampleRate() != sampleRate ||
        g.audioProperties()->channels() != channels)
      fail("a save changed the properties");
    const Tag *where = (variant & 16) && !(variant & 8) ? g.infoTag() : g.tag();
    if (where->artist() != values.artist) fail("saved fields did not come back");
  }
  return 0;
}
