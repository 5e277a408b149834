// MPC::File: a Musepack stream with APE and ID3v1 tags at its end; an ID3v2 tag at its start is
// recognised so that it can be skipped and removed.
#ifndef ZEMBRA_MPCFILE_H
#define ZEMBRA_MPCFILE_H

#include "audioproperties.h"
#include "endtagsfile.h"
#include "mpcproperties.h"
#include "tag.h"
#include "zexport.h"
#include "zfile.h"

namespace Zembra {

namespace MPC {

class ZEMBRA_EXPORT File : public EndTagsFile {
public:
  // Tag kinds, combined as bits for strip().
  enum TagTypes { ID3v1Tags = 1, ID3v2Tags = 2, APETags = 4 };

  // Opens and reads the file.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // tag(), id3v1Tag() and apeTag(): the end tags (EndTagsFile).
  Properties *audioProperties() const override;
  bool save() override;
  // The options change nothing this format writes: the same as save().
  using Zembra::File::save;

  String formatName() const override;

  // Drops the tags of the given kinds (TagTypes ORed) in memory; save() removes them from the
  // file. Pointers to a dropped tag become invalid.
  void removeTags(int tags);
  // Removes the tags of the given kinds from the file in one save, leaving no empty tag in
  // their place. False when the save failed.
  bool strip(int tags);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);
  ByteVector readStreamHeader(long offset);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace MPC
} // namespace Zembra

#endif
