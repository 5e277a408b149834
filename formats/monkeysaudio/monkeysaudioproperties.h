// MonkeysAudio::Properties: length, bitrate, sample rate, channels and bits per sample from the
// header of a Monkey's Audio stream (.ape), in the layout of version 3.98 and later (descriptor
// and header) or the older one. (The namespace APE is the APE tag's.)
#ifndef ZEMBRA_MONKEYSAUDIOPROPERTIES_H
#define ZEMBRA_MONKEYSAUDIOPROPERTIES_H

#include "audioproperties.h"
#include "zexport.h"

namespace Zembra {

class File;

namespace MonkeysAudio {

class ZEMBRA_EXPORT Properties : public AudioProperties {
public:
  // Reads the header of the stream that fills [streamStart, streamEnd) of the borrowed file,
  // which is not kept.
  Properties(Zembra::File *file, long streamStart, long streamEnd, ReadStyle style = Normal);
  ~Properties() override;

  int length() const override;
  int bitrate() const override;
  int sampleRate() const override;
  int channels() const override;

  // Also set: the codec "Monkey's Audio", lossless, the bits per sample and the samples.
  // The encoder's version times 1000 (3990 for 3.99).
  int version() const;

  // Whether the header at the stream start could be read: "MAC " and a whole header.
  static bool isHeader(Zembra::File *file, long streamStart, long streamEnd);

private:
  Properties(const Properties &) = delete;
  Properties &operator=(const Properties &) = delete;

  void read(Zembra::File *file, long streamStart, long streamEnd);

  // The file checks for the header and takes the properties from one read of it.
  friend class File;
  explicit Properties(ReadStyle style);
  // Whether the stream starts with a header: the properties are read from it.
  bool readHeader(Zembra::File *file, long streamStart, long streamEnd);
  // The properties of the stream, or null where it has no header.
  static Properties *readIfHeader(Zembra::File *file, long streamStart, long streamEnd,
                                  ReadStyle style);

  class PropertiesPrivate;
  PropertiesPrivate *d;
};

} // namespace MonkeysAudio
} // namespace Zembra

#endif
