// Ogg::Opus::File: an Ogg Opus stream with its comment header (OpusTags) and audio properties.
#ifndef ZEMBRA_OPUSFILE_H
#define ZEMBRA_OPUSFILE_H

#include "audioproperties.h"
#include "oggfile.h"
#include "opusproperties.h"
#include "xiphcomment.h"
#include "zexport.h"
#include "zwriteoptions.h"

namespace Zembra {
namespace Ogg {
namespace Opus {

class ZEMBRA_EXPORT File : public Ogg::File {
public:
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  // Null when the identification or comment header was not found.
  Ogg::XiphComment *tag() const override;
  // Null when not asked for or when the file is not valid.
  Properties *audioProperties() const override;

  bool save() override;
  // Rewrites the comment header. Binary data kept after its fields (the first byte's lowest
  // bit set) goes back unchanged, with no padding; otherwise the header carries the options'
  // padding, so that fields that shrink, or grow into it, keep its pages at their size and
  // nothing after them moves.
  bool save(const WriteOptions &options) override;

  String formatName() const override;
  StringList tagKinds() override;

protected:
  // The first Opus stream of the file.
  bool acceptsStream(const ByteVector &firstPacket) const override;

private:
  friend class Properties;
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);
  // Where the audio begins: the end of the comment header as read, or -1.
  long audioOffset() const;

  class FilePrivate;
  FilePrivate *d;
};

} // namespace Opus
} // namespace Ogg
} // namespace Zembra

#endif
