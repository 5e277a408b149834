// Ogg::FLAC::File: a FLAC stream carried in Ogg, with or without the Ogg FLAC mapping header;
// its metadata blocks travel one to a packet.
#ifndef ZEMBRA_OGGFLACFILE_H
#define ZEMBRA_OGGFLACFILE_H

#include "audioproperties.h"
#include "flacproperties.h"
#include "oggfile.h"
#include "xiphcomment.h"
#include "zbytevector.h"
#include "zexport.h"

namespace Zembra {
namespace Ogg {
namespace FLAC {

class ZEMBRA_EXPORT File : public Ogg::File {
public:
  // Opens and reads the file.
  File(const char *file, bool readProperties = true,
       AudioProperties::ReadStyle propertiesStyle = AudioProperties::Normal);
  ~File() override;

  Ogg::XiphComment *tag() const override;
  Zembra::FLAC::Properties *audioProperties() const override;

  // Replaces the packet of the comment block. False for a stream without one: no packet may
  // take the comment then.
  bool save() override;
  /*!
   * As save(), with the padding of the options: a PADDING block packet after the comment packet
   * takes up the comment's change, so that a change that fits rewrites only the pages of those
   * packets; a comment that grows past it gets new padding (see Padding), a stream without one
   * gets one when its comment grows, and a padding of 0 asks for none to be added.
   */
  bool save(const WriteOptions &options) override;

  String formatName() const override;
  StringList tagKinds() override;

  // The STREAMINFO block, the comment block and the length of the audio, as read.
  ByteVector streamInfoData();
  ByteVector xiphCommentData();
  long streamLength();

protected:
  // The first FLAC stream of the file, with or without the mapping header.
  bool acceptsStream(const ByteVector &firstPacket) const override;

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  void read(bool readProperties, AudioProperties::ReadStyle propertiesStyle);
  void scan();
  // The first four bytes of the packet (a metadata block's header), or null without the packet.
  ByteVector blockHeader(unsigned int index);

  class FilePrivate;
  FilePrivate *d;
};

} // namespace FLAC
} // namespace Ogg
} // namespace Zembra

#endif
