// AudioProperties: the technical values of an audio stream.
#ifndef ZEMBRA_AUDIOPROPERTIES_H
#define ZEMBRA_AUDIOPROPERTIES_H

#include "zexport.h"
#include "zstring.h"

namespace Zembra {

/*!
 * The audio properties of a file. The four virtual values come first and keep their rules
 * (whole seconds, kbit/s). The further values are plain accessors over what each format's
 * properties record when they read the stream; a format that does not know a value leaves it
 * at its default (0, an empty codec name, not lossless). Values of one format alone stay on its
 * class (MPEG::Properties: the LAME encoder delay and padding, the Xing/Info/VBRI header kind).
 */
class ZEMBRA_EXPORT AudioProperties {
public:
  // How much effort reading may spend; no format reads differently for different styles.
  enum ReadStyle { Fast = 0, Normal = 1, Accurate = 2 };

  virtual ~AudioProperties();

  // The length in seconds, the bitrate in kbit/s, the sample rate in Hz and the number of channels;
  // 0 when not known.
  virtual int length() const = 0;     // seconds
  virtual int bitrate() const = 0;    // kbit/s
  virtual int sampleRate() const = 0; // Hz
  virtual int channels() const = 0;

  //! The length in milliseconds, rounded to the nearest.
  int lengthInMilliseconds() const;
  /*!
   * The exact number of samples (per channel) of the stream, where the stream records it:
   * FLAC's STREAMINFO, the last Ogg granule, an MPEG Xing/VBRI frame count less the LAME
   * encoder delay and padding, the Musepack frame or sample count. 0 when it is not recorded.
   */
  long long samples() const;
  //! Bits per sample where the format has them (FLAC); 0 when it does not define them.
  int bitsPerSample() const;
  //! The codec: "MP3", "MP2", "MP1", "Vorbis", "FLAC", "Musepack SV7", ...; empty if unknown.
  String codec() const;
  //! Whether the codec is lossless.
  bool isLossless() const;

protected:
  // For the format classes.
  explicit AudioProperties(ReadStyle style);

  // For the formats, while they read the stream.
  void setLengthInMilliseconds(int milliseconds);
  void setSamples(long long samples);
  void setBitsPerSample(int bits);
  void setCodec(const String &codec);
  //! The same from Latin-1 text, most often a literal: a short name is kept as it is and made a
  //! String only when codec() asks for it.
  void setCodec(const char *codec);
  void setLossless(bool lossless);
  // Sets the milliseconds from a sample count and rate (no change when the rate is 0).
  void setLengthFromSamples(unsigned long long samples, unsigned int sampleRate);
  // The kbit/s of `bytes` over the exact duration in seconds, truncated; 0 without a duration.
  static int bitrateOver(double bytes, double seconds);

private:
  AudioProperties(const AudioProperties &) = delete;
  AudioProperties &operator=(const AudioProperties &) = delete;

  class AudioPropertiesPrivate;
  AudioPropertiesPrivate *d;
};

} // namespace Zembra

#endif
