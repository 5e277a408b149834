// RIFF::AIFF::File: an AIFF or AIFF-C file (IFF FORM of type AIFF or AIFC) with its ID3v2
// chunk and its text chunks.
#ifndef ZEMBRA_AIFFFILE_H
#define ZEMBRA_AIFFFILE_H

#include "aiffproperties.h"
#include "audioproperties.h"
#include "rifffile.h"
#include "zexport.h"

namespace Zembra {

class Tag;
namespace ID3v2 {
class FrameFactory;
}

namespace RIFF {
namespace AIFF {

class TextTag;

/*!
 * The tag view reads the ID3v2 chunk ("ID3 " or "id3 ") first and the text chunks (NAME, AUTH,
 * ANNO) where the ID3v2 tag has no value, and writes both. A save rewrites the ID3v2 chunk in
 * place (adding it after the last chunk when there is none; a second one is removed) and the
 * text chunks whose values changed, and fixes the FORM size; every other chunk keeps its bytes.
 * A file whose chunks could not all be walked is not written.
 */
class ZEMBRA_EXPORT File : public RIFF::File {
public:
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  //! The frame factory is borrowed and used to read the ID3v2 chunk.
  File(const char *file, ID3v2::FrameFactory *frameFactory, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  //! The combined view over the ID3v2 tag and the text chunks; null when the file is invalid.
  Zembra::Tag *tag() const override;
  Properties *audioProperties() const override;
  //! save(WriteOptions()).
  //! "AIFF".
  String formatName() const override;
  bool save() override;
  //! Takes the padding and the ID3v2 version of the options; there is nothing to strip.
  bool save(const WriteOptions &options) override;

  //! The text chunks' values; null when the file is invalid.
  TextTag *textTag() const;
  //! Whether the form is AIFF-C.
  bool isAIFC() const;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle style);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace AIFF
} // namespace RIFF
} // namespace Zembra

#endif
