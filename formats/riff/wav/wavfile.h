// RIFF::WAV::File: a WAV file (RIFF/WAVE; RF64 and BW64 read only) with its ID3v2 chunk and its
// LIST/INFO chunk.
#ifndef ZEMBRA_WAVFILE_H
#define ZEMBRA_WAVFILE_H

#include "audioproperties.h"
#include "rifffile.h"
#include "wavproperties.h"
#include "zexport.h"

namespace Zembra {

class Tag;
namespace ID3v2 {
class FrameFactory;
}

namespace RIFF {
namespace WAV {

class InfoTag;

/*!
 * The tag view reads the ID3v2 chunk ("id3 " or "ID3 ") first and the INFO items where the
 * ID3v2 tag has no value, and writes both. A save rewrites the ID3v2 chunk in place (adding it
 * after the last chunk when there is none; a second one is removed) and the INFO list when it
 * changed, and fixes the RIFF size; every other chunk keeps its bytes. A file whose chunks
 * could not all be walked, and RF64 files, are not written.
 */
class ZEMBRA_EXPORT File : public RIFF::File {
public:
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  //! The frame factory is borrowed and used to read the ID3v2 chunk.
  File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  //! The combined view over the ID3v2 tag and the INFO items; null when the file is invalid.
  Zembra::Tag *tag() const override;
  Properties *audioProperties() const override;
  //! save(WriteOptions()).
  //! "WAV".
  String formatName() const override;
  //! The ID3v2 chunk's kind, then "INFO" for an INFO list.
  StringList tagKinds() override;
  bool save() override;
  //! Takes the padding and the ID3v2 version of the options; there is nothing to strip.
  bool save(const WriteOptions &options) override;

  //! The INFO items (empty when the file has none); null when the file is invalid.
  InfoTag *infoTag() const;
  //! Whether the file holds an INFO list.
  bool hasInfoTag() const;
  //! Whether the file is an RF64 or BW64 file (read only).
  bool isRF64() const;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle style);
  void locateInfo();

  class FilePrivate;
  FilePrivate *d;
};

} // namespace WAV
} // namespace RIFF
} // namespace Zembra

#endif
