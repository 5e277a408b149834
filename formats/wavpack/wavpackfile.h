// WavPack::File: a WavPack stream (.wv) with APE and ID3v1 tags at its end. Saves touch only
// those tags; an ID3v2 tag at the start is skipped, never written.
#ifndef ZEMBRA_WAVPACKFILE_H
#define ZEMBRA_WAVPACKFILE_H

#include "audioproperties.h"
#include "endtagsfile.h"
#include "wavpackproperties.h"
#include "zexport.h"

namespace Zembra {
namespace WavPack {

class ZEMBRA_EXPORT File : public EndTagsFile {
public:
  // Not valid unless the stream starts with a WavPack block.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // tag(), id3v1Tag(), apeTag() and removeTags(): the end tags (EndTagsFile).
  Properties *audioProperties() const override;
  String formatName() const override;
  bool save() override;
  // The options change nothing this format writes: the same as save().
  using Zembra::File::save;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  class FilePrivate;
  FilePrivate *d;
};

} // namespace WavPack
} // namespace Zembra

#endif
