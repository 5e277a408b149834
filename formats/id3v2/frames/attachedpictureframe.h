// ID3v2::AttachedPictureFrame: "APIC", an embedded image (also read from version 2.2 "PIC").
#ifndef ZEMBRA_ATTACHEDPICTUREFRAME_H
#define ZEMBRA_ATTACHEDPICTUREFRAME_H

#include "id3v2frame.h"
#include "zexport.h"
#include "zpicture.h"

#include <memory>
#include <utility>
#include <vector>

namespace Zembra {
class File;
class DeferredBytes;
namespace ID3v2 {
class Tag;

class ZEMBRA_EXPORT AttachedPictureFrame : public Frame {
public:
  // A new, empty frame.
  AttachedPictureFrame();
  explicit AttachedPictureFrame(const ByteVector &data);
  // A version 2.2 header makes the frame read the "PIC" layout.
  AttachedPictureFrame(const ByteVector &data, Header *h);
  // A frame holding the picture (its bytes uncopied; Latin-1 text where that holds it).
  explicit AttachedPictureFrame(const Picture &picture);
  ~AttachedPictureFrame() override;

  // "[mime/type]", after the description and a space when there is one.
  String toString() const override;

  // The encoding of the description.
  String::Type textEncoding() const;
  void setTextEncoding(String::Type t);

  // The MIME type of the picture, for example "image/jpeg".
  String mimeType() const;
  void setMimeType(const String &m);

  // The picture type number of the ID3v2 standard, stored unchecked.
  int pictureType() const;
  void setPictureType(int t);

  // The description of the picture.
  String description() const;
  void setDescription(const String &desc);

  // A large picture is read from the file when first asked for (or before the file changes or
  // closes); empty when another program changed the file before that.
  ByteVector picture() const;
  void setPicture(const ByteVector &p);

  // The frame as a picture value, its bytes still in the file where they wait.
  Picture toPicture() const;
  // The fields as read could not be parsed (a length or terminator missing): they are written
  // back as they were until a setter changes the frame.
  bool isDamaged() const;

protected:
  void parseFields(const ByteVector &data) override;
  ByteVector renderFields() const override;
  void renderFieldPieces(ByteVectorList &pieces) const override;

private:
  AttachedPictureFrame(const AttachedPictureFrame &) = delete;
  AttachedPictureFrame &operator=(const AttachedPictureFrame &) = delete;

  void parseApicFields(const ByteVector &data);
  void parsePicFields(const ByteVector &data);
  void parseDescriptionAndPicture(const ByteVector &data, unsigned int at);
  // The fields ahead of the picture.
  ByteVector renderAhead() const;
  // Used by a tag that read only the head of a large frame: the picture is left in `file`, to
  // be read when asked for. `fields` is where the frame's fields begin there, `fieldsSize` how
  // many bytes they take. False when the head parsed did not reach the picture.
  friend class Tag;
  bool deferPicture(File *file, long fields, unsigned int fieldsSize);
  // For a save that copies the picture file to file: the whole frame but its picture (the
  // header sized for all of it), and where the picture waits in the file. False when it does
  // not wait there.
  friend class TagPieces;
  bool renderHead(ByteVector *head, std::vector<std::pair<long, unsigned int>> *where) const;

  // Kept in place rather than in a private record, which would cost every frame an
  // allocation.
  String::Type textEncoding_ = String::Latin1;
  String mimeType_;
  int pictureType_ = 0;
  String description_;
  // The picture, or where it is in the file until first asked for; none when empty.
  std::unique_ptr<DeferredBytes> picture_;
  // Where the picture begins in the fields last parsed; -1 when they end before it.
  int pictureAt_ = -1;
  // The "APIC" fields could not be parsed: asRead_ holds them as read.
  bool damaged_ = false;
  ByteVector asRead_;
};

} // namespace ID3v2
} // namespace Zembra

#endif
