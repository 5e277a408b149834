// ID3v2::AttachedPictureFrame: "APIC", an embedded image (also read from version 2.2 "PIC").
#ifndef ZEMBRA_ATTACHEDPICTUREFRAME_H
#define ZEMBRA_ATTACHEDPICTUREFRAME_H

#include "id3v2frame.h"
#include "zexport.h"

namespace Zembra {
class File;
namespace ID3v2 {
class Tag;

class ZEMBRA_EXPORT AttachedPictureFrame : public Frame {
public:
  // A new, empty frame.
  AttachedPictureFrame();
  explicit AttachedPictureFrame(const ByteVector &data);
  // A version 2.2 header makes the frame read the "PIC" layout.
  AttachedPictureFrame(const ByteVector &data, Header *h);
  ~AttachedPictureFrame() override;

  // "[mime/type]", after the description and a space when there is one.
  String toString() const override;

  String::Type textEncoding() const;
  void setTextEncoding(String::Type t);

  String mimeType() const;
  void setMimeType(const String &m);

  // The picture type number of the ID3v2 standard, stored unchecked.
  int pictureType() const;
  void setPictureType(int t);

  String description() const;
  void setDescription(const String &desc);

  ByteVector picture() const;
  void setPicture(const ByteVector &p);

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;

private:
  AttachedPictureFrame(const AttachedPictureFrame &) = delete;
  AttachedPictureFrame &operator=(const AttachedPictureFrame &) = delete;

  void parsePicFields(const ByteVector &data);
  // Used by a tag that read only the head of a large frame: the picture is left in `file`, to
  // be read when asked for. `fields` is where the frame's fields begin there, `fieldsSize` how
  // many bytes they take. False when the head parsed did not reach the picture.
  friend class Tag;
  bool deferPicture(File *file, long fields, unsigned int fieldsSize);

  class AttachedPictureFramePrivate;
  AttachedPictureFramePrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
