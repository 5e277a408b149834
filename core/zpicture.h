// Picture: an embedded image (cover art) with its type, MIME type, description and size, the
// same value for every tag format. The image bytes of a large picture stay in the file until
// asked for.
#ifndef ZEMBRA_PICTURE_H
#define ZEMBRA_PICTURE_H

#include "zbytevector.h"
#include "zexport.h"
#include "zlist.h"
#include "zstring.h"

#include <memory>

namespace Zembra {

class DeferredBytes;

class ZEMBRA_EXPORT Picture {
public:
  //! The picture types of ID3v2 "APIC" frames and FLAC PICTURE blocks.
  enum Type {
    Other = 0,
    FileIcon = 1, //!< 32x32 PNG
    OtherFileIcon = 2,
    FrontCover = 3,
    BackCover = 4,
    LeafletPage = 5,
    Media = 6,
    LeadArtist = 7,
    Artist = 8,
    Conductor = 9,
    Band = 10,
    Composer = 11,
    Lyricist = 12,
    RecordingLocation = 13,
    DuringRecording = 14,
    DuringPerformance = 15,
    MovieScreenCapture = 16,
    ColouredFish = 17,
    Illustration = 18,
    BandLogo = 19,
    PublisherLogo = 20
  };

  //! An empty front cover.
  Picture();
  Picture(const ByteVector &data, const String &mimeType, int type = FrontCover,
          const String &description = String());
  Picture(const Picture &other);
  Picture &operator=(const Picture &other);
  ~Picture();

  //! The picture type number (see Type), as stored.
  int type() const;
  void setType(int type);
  String mimeType() const;
  void setMimeType(const String &mimeType);
  String description() const;
  void setDescription(const String &description);

  //! Width, height, colour depth in bits and number of colours: 0 where not stored.
  unsigned int width() const;
  unsigned int height() const;
  unsigned int colourDepth() const;
  unsigned int numColours() const;
  void setWidth(unsigned int width);
  void setHeight(unsigned int height);
  void setColourDepth(unsigned int depth);
  void setNumColours(unsigned int colours);

  /*!
   * The image bytes: a large picture is read from its file on the first call (or before the
   * file changes or closes); empty when another program changed the file before that.
   */
  ByteVector data() const;
  //! The number of image bytes, without reading them.
  unsigned int size() const;
  void setData(const ByteVector &data);

  //! The name of a picture type ("Front cover", ...); "Unknown" past the known ones.
  static const char *typeName(int type);
  /*!
   * The MIME type of an image told by its first bytes: "image/jpeg", "image/png",
   * "image/gif" or "image/webp"; empty for anything else.
   */
  static String mimeTypeOf(const ByteVector &head);
  //! The usual file name extension for a MIME type ("jpg", "png", ...; "bin" when unknown).
  static const char *extensionOf(const String &mimeType);

private:
  friend class PictureData;
  class PicturePrivate;
  std::unique_ptr<PicturePrivate> d;
};

typedef List<Picture> PictureList;

} // namespace Zembra

#endif
