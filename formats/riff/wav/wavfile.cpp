// RIFF::WAV::File: finding the format, audio and tag chunks, and saving the tags.
#include "wavfile.h"

#include "combinedtag.h"
#include "id3v2tag.h"
#include "wavinfotag.h"
#include "zdebug.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace RIFF {
namespace WAV {

namespace {
// The container's identifiers, made once rather than on every open; never destroyed, so that
// files closed late in the program's exit may still use them.
struct Identifiers {
  ByteVector riff{"RIFF"}, rf64{"RF64"}, bw64{"BW64"};
};
const Identifiers &identifiers() {
  static const Identifiers *ids = new Identifiers;
  return *ids;
}
} // namespace

class File::FilePrivate {
public:
  explicit FilePrivate(ID3v2::FrameFactory *factory) : frameFactory(factory) {}
  ~FilePrivate() {
    delete combinedTag;
    delete infoTag;
    delete properties;
  }

  ID3v2::FrameFactory *frameFactory;
  InfoTag *infoTag = nullptr;
  CombinedTag *combinedTag = nullptr;
  Properties *properties = nullptr;
  // The index of the INFO list among the chunks; -1 without one.
  long infoIndex = -1;
  int infoLists = 0;
  // The INFO list as the file holds it, so that a save leaves an unchanged list alone.
  ByteVector infoInFile;
  bool rf64 = false;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle style)
    : RIFF::File(file, LittleEndian), d(new FilePrivate(nullptr)) {
  read(readProperties, style);
}

File::File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties,
           AudioProperties::ReadStyle style)
    : RIFF::File(file, LittleEndian), d(new FilePrivate(frameFactory)) {
  read(readProperties, style);
}

File::~File() {
  delete d;
}

Zembra::Tag *File::tag() const {
  return isValid() ? d->combinedTag : nullptr;
}

Properties *File::audioProperties() const {
  return isValid() ? d->properties : nullptr;
}

InfoTag *File::infoTag() const {
  return isValid() ? d->infoTag : nullptr;
}

bool File::hasInfoTag() const {
  return d->infoIndex >= 0;
}

bool File::isRF64() const {
  return d->rf64;
}

void File::read(bool readProperties, AudioProperties::ReadStyle style) {
  if (!isOpen()) return;

  // RF64 keeps the real sizes of the RIFF and the audio in a ds64 chunk right after the header.
  seek(0);
  const ByteVector head = readBlock(36);
  const Identifiers &ids = identifiers();
  const ByteVector &large = head.startsWith("BW64") ? ids.bw64 : ids.rf64;
  long long largeDataLength = -1;
  if (head.startsWith(large)) {
    d->rf64 = true;
    if (head.size() >= 36 && head.mid(12, 4) == "ds64" && head.mid(16, 4).toUInt(false) >= 28)
      largeDataLength = head.mid(28, 8).toLongLong(false);
  }
  if (!readChunks(ids.riff, large, largeDataLength)) {
    ZEMBRA_DEBUG("RIFF::WAV::File::read() -- Not a RIFF file.");
    return;
  }
  if (formType() != "WAVE") {
    ZEMBRA_DEBUG("RIFF::WAV::File::read() -- Not a WAVE file.");
    setValid(false);
    return;
  }
  const Chunk *format = chunk("fmt ");
  if (!format || format->length < 16) {
    ZEMBRA_DEBUG("RIFF::WAV::File::read() -- No format chunk.");
    setValid(false);
    return;
  }

  readID3v2Tag(d->frameFactory);
  locateInfo();
  if (d->infoIndex >= 0) {
    d->infoInFile = chunkData(chunks()[static_cast<size_t>(d->infoIndex)]);
    d->infoTag = new InfoTag(d->infoInFile);
    // What the list renders to as read: a save that changed nothing in it leaves it alone.
    d->infoInFile = d->infoTag->render();
  } else {
    d->infoTag = new InfoTag();
  }
  d->combinedTag = new CombinedTag(ID3v2Tag(), d->infoTag, true);

  if (readProperties) {
    const ByteVector fmt = chunkData(*format, 64);
    const Chunk *data = chunk("data");
    const Chunk *fact = chunk("fact");
    const long long factSamples =
        fact && fact->length >= 4 ? chunkData(*fact, 4).toUInt(false) : -1;
    d->properties = new Properties(fmt, data ? data->length : 0, factSamples, style);
  }
}

void File::locateInfo() {
  d->infoIndex = -1;
  d->infoLists = 0;
  const std::vector<Chunk> &list = chunks();
  for (size_t i = 0; i < list.size(); ++i) {
    // Only INFO lists hold tags ("adtl" lists hold cue labels).
    if (list[i].id == "LIST" && list[i].length >= 4 && chunkData(list[i], 4) == "INFO") {
      if (d->infoIndex < 0) d->infoIndex = static_cast<long>(i);
      ++d->infoLists;
    }
  }
}

String File::formatName() const {
  return "WAV";
}

StringList File::tagKinds() {
  StringList kinds = RIFF::File::tagKinds();
  if (d->infoIndex >= 0) kinds.append("INFO");
  return kinds;
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  // Read-only files and walks that did not complete are refused by applyPlan().
  beginSave();
  if (!isValid()) {
    ZEMBRA_DEBUG("RIFF::WAV::File::save() -- Cannot save a file that is not a valid WAV file.");
    return failSave(SaveError::InvalidFile);
  }
  if (d->rf64) {
    ZEMBRA_DEBUG("RIFF::WAV::File::save() -- RF64 files are read only.");
    return failSave(SaveError::InvalidFile);
  }

  // The INFO list goes ahead of a new ID3v2 chunk, as other taggers place them.
  Plan plan;

  const ByteVector info = d->infoTag->render();
  if (info != d->infoInFile) {
    // An emptied list goes, unless a later one would then be read in its place.
    const ByteVector bytes = !info.isEmpty()    ? renderChunk("LIST", info)
                             : d->infoLists > 1 ? renderChunk("LIST", "INFO")
                                                : ByteVector();
    // A list ahead of the audio that changes size leaves "JUNK" behind rather than move it;
    // but where another INFO list follows, it stays the first, which readers take.
    if (d->infoIndex >= 0 && d->infoLists == 1)
      planKeepingAudio(plan, static_cast<size_t>(d->infoIndex), bytes, "JUNK");
    else if (d->infoIndex >= 0)
      plan.replace(static_cast<size_t>(d->infoIndex), bytes);
    else
      plan.append(bytes);
  }

  if (!planID3v2(plan, "id3 ", options)) {
    ZEMBRA_DEBUG("RIFF::WAV::File::save() -- The ID3v2 tag could not be rendered.");
    return failSave(SaveError::TooLarge);
  }

  const bool ok = applyPlan(plan, "RIFF::WAV::File::save()");
  locateInfo();
  if (ok) d->infoInFile = info;
  return ok;
}

} // namespace WAV
} // namespace RIFF
} // namespace Zembra
