// WavPack::File: a WavPack stream (.wv) with APE and ID3v1 tags at its end. Saves touch only
// those tags; an ID3v2 tag at the start is skipped, never written.
#ifndef ZEMBRA_WAVPACKFILE_H
#define ZEMBRA_WAVPACKFILE_H

#include "audioproperties.h"
#include "tag.h"
#include "wavpackproperties.h"
#include "zexport.h"
#include "zfile.h"

namespace Zembra {

namespace ID3v1 {
class Tag;
}
namespace APE {
class Tag;
}

namespace WavPack {

class ZEMBRA_EXPORT File : public Zembra::File {
public:
  enum TagTypes { ID3v1Tags = 1, APETags = 4 };

  // Not valid unless the stream starts with a WavPack block.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // The combined view (APE first) when both tags exist, else the one that does; never null.
  Zembra::Tag *tag() const override;
  Properties *audioProperties() const override;
  bool save() override;

  // With create set an empty tag is made when there is none, and tag() then covers it too.
  ID3v1::Tag *id3v1Tag(bool create = false);
  APE::Tag *apeTag(bool create = false);

  // Drops the tags of the given kinds (TagTypes ORed) in memory; save() removes them from the
  // file. Pointers to a dropped tag become invalid.
  void removeTags(int tags);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace WavPack
} // namespace Zembra

#endif
