// MP4::File: an MP4/M4A file (AAC, ALAC, or video whose metadata alone is handled) with its
// iTunes-style item list.
#ifndef ZEMBRA_MP4FILE_H
#define ZEMBRA_MP4FILE_H

#include "audioproperties.h"
#include "mp4properties.h"
#include "mp4tag.h"
#include "zexport.h"
#include "zfile.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace MP4 {

struct Atom;

/*!
 * The file is valid when its box tree walks cleanly and it has a moov box. The tag is the
 * moov/udta/meta/ilst item list (empty when the file has none).
 *
 * Saving renders the item list in place of the old one and the free boxes right after it, and
 * fixes the sizes of meta, udta and moov; a free box after the list keeps room for later
 * saves. A file without udta, meta or ilst gets them (with the hdlr box players look for).
 * When moov changes size and data follows it, every stco and co64 chunk offset, every tfhd
 * base data offset and every tfra moof offset past the change is moved with it. A file holding
 * offsets that cannot be fixed (iloc or saio boxes, or a 32-bit chunk offset that would overflow)
 * is not saved when the save would move data: saveError() is then InvalidFile.
 */
class ZEMBRA_EXPORT File : public Zembra::File {
public:
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  //! The item list; null when the file is not valid.
  MP4::Tag *tag() const override;
  MP4::Properties *audioProperties() const override;

  bool save() override;
  //! Saves with the options' padding (the size of the free box after the item list).
  bool save(const WriteOptions &options) override;

  //! The covr images, in order, each a front cover; the MIME type from the data type (13
  //! JPEG, 14 PNG, 27 BMP, 12 GIF) or, where that says nothing, from the image's first bytes.
  //! A large image is read from the file when its bytes are first asked for.
  PictureList pictures() const override;
  //! The pictures become the covr item (type, description and sizes are not stored).
  bool setPictures(const PictureList &pictures) override;

  //! "MP4".
  String formatName() const override;
  //! "MP4" when the file has an item list.
  StringList tagKinds() override;

  //! Whether the file has an ilst box.
  bool hasMP4Tag() const;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);
  //! The whole box as it is in the file; empty when it cannot be read.
  ByteVector readWhole(const Atom *box);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace MP4
} // namespace Zembra

#endif
