// Vorbis::File: an Ogg Vorbis stream with its Xiph comment and audio properties.
#ifndef ZEMBRA_VORBISFILE_H
#define ZEMBRA_VORBISFILE_H

#include "audioproperties.h"
#include "oggfile.h"
#include "vorbisproperties.h"
#include "xiphcomment.h"
#include "zexport.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace Vorbis {

class ZEMBRA_EXPORT File : public Ogg::File {
public:
  // Opens and reads the file.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // Null when the comment header was not found.
  Ogg::XiphComment *tag() const override;
  // Null when not asked for or when the comment header was not found.
  Properties *audioProperties() const override;

  bool save() override;
  // Saves with the options' padding: the comment packet carries zeros after its framing bit,
  // so that a comment that shrinks, or grows into them, keeps the pages it was on at their size
  // and nothing after them moves.
  bool save(const WriteOptions &options) override;

  String formatName() const override;
  StringList tagKinds() override;

protected:
  // The first Vorbis stream of the file.
  bool acceptsStream(const ByteVector &firstPacket) const override;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace Vorbis
} // namespace Zembra

#endif
