// AudioProperties: the four technical values of an audio stream.
#ifndef ZEMBRA_AUDIOPROPERTIES_H
#define ZEMBRA_AUDIOPROPERTIES_H

#include "zexport.h"

namespace Zembra {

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

protected:
  // For the format classes.
  explicit AudioProperties(ReadStyle style);

private:
  AudioProperties(const AudioProperties &) = delete;
  AudioProperties &operator=(const AudioProperties &) = delete;
};

} // namespace Zembra

#endif
