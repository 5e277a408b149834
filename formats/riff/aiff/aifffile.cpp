// RIFF::AIFF::File: finding COMM, SSND and the tag chunks, and saving the tags.
#include "aifffile.h"

#include "aifftexttag.h"
#include "combinedtag.h"
#include "id3v2tag.h"
#include "rifftext.h"
#include "zdebug.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace RIFF {
namespace AIFF {

namespace {

const char *const textIDs[] = {"NAME", "AUTH", "ANNO", "(c) "};

} // namespace

class File::FilePrivate {
public:
  explicit FilePrivate(ID3v2::FrameFactory *factory) : frameFactory(factory) {}
  ~FilePrivate() {
    delete combinedTag;
    delete textTag;
    delete properties;
  }

  ID3v2::FrameFactory *frameFactory;
  TextTag *textTag = nullptr;
  CombinedTag *combinedTag = nullptr;
  Properties *properties = nullptr;
};

File::File(const char *file, bool readProperties, AudioProperties::ReadStyle style)
    : RIFF::File(file, BigEndian), d(new FilePrivate(nullptr)) {
  read(readProperties, style);
}

File::File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties,
           AudioProperties::ReadStyle style)
    : RIFF::File(file, BigEndian), d(new FilePrivate(frameFactory)) {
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

TextTag *File::textTag() const {
  return isValid() ? d->textTag : nullptr;
}

bool File::isAIFC() const {
  return formType() == "AIFC";
}

void File::read(bool readProperties, AudioProperties::ReadStyle style) {
  if (!isOpen()) return;
  // Made once rather than on every open; never destroyed, as files may close late in the exit.
  static const ByteVector *const form = new ByteVector("FORM");
  if (!readChunks(*form)) {
    ZEMBRA_DEBUG("RIFF::AIFF::File::read() -- Not an IFF file.");
    return;
  }
  if (formType() != "AIFF" && formType() != "AIFC") {
    ZEMBRA_DEBUG("RIFF::AIFF::File::read() -- Not an AIFF file.");
    setValid(false);
    return;
  }
  const Chunk *common = chunk("COMM");
  if (!common || common->length < 18) {
    ZEMBRA_DEBUG("RIFF::AIFF::File::read() -- No common chunk.");
    setValid(false);
    return;
  }

  readID3v2Tag(d->frameFactory);
  d->textTag = new TextTag();
  for (const char *id : textIDs) {
    if (const Chunk *c = chunk(id)) d->textTag->setText(id, decodeText(chunkData(*c)), false);
  }
  d->combinedTag = new CombinedTag(ID3v2Tag(), d->textTag, true);

  if (readProperties) {
    const Chunk *sound = chunk("SSND");
    // The body's first 8 bytes are its offset and block size, not audio.
    const long long soundLength = sound && sound->length > 8 ? sound->length - 8 : 0;
    d->properties = new Properties(chunkData(*common, 512), soundLength, isAIFC(), style);
  }
}

String File::formatName() const {
  return "AIFF";
}

bool File::save() {
  return save(WriteOptions());
}

bool File::save(const WriteOptions &options) {
  // Read-only files and walks that did not complete are refused by applyPlan().
  beginSave();
  if (!isValid()) {
    ZEMBRA_DEBUG("RIFF::AIFF::File::save() -- Cannot save a file that is not a valid AIFF file.");
    return failSave(SaveError::InvalidFile);
  }

  Plan plan;
  const std::vector<Chunk> &list = chunks();

  for (const char *id : textIDs) {
    if (!d->textTag->isChanged(id)) continue;
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].id != id) continue;
      const String value = d->textTag->text(id);
      ByteVector text = value.isEmpty() ? ByteVector() : encodeText(value);
      // Shorter text keeps the chunk's size, filled with NULs, so that the audio after it stays.
      if (!text.isEmpty() && text.size() < list[i].length)
        text.resize(static_cast<unsigned int>(list[i].length), '\0');
      plan.replace(i, text.isEmpty() ? ByteVector() : renderChunk(id, text));
      break;
    }
  }

  if (!planID3v2(plan, "ID3 ", options)) {
    ZEMBRA_DEBUG("RIFF::AIFF::File::save() -- The ID3v2 tag could not be rendered.");
    return failSave(SaveError::TooLarge);
  }

  const bool ok = applyPlan(plan, "RIFF::AIFF::File::save()");
  if (ok) d->textTag->clearChanged();
  return ok;
}

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra
