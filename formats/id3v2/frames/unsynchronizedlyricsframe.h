// ID3v2::UnsynchronizedLyricsFrame: "USLT", lyrics with a language code and a description.
#ifndef ZEMBRA_UNSYNCHRONIZEDLYRICSFRAME_H
#define ZEMBRA_UNSYNCHRONIZEDLYRICSFRAME_H

#include "commentsframe.h"
#include "zexport.h"

namespace Zembra {
namespace ID3v2 {

// Laid out as "COMM" is: encoding, language, terminated description, then the text.
class ZEMBRA_EXPORT UnsynchronizedLyricsFrame : public CommentsFrame {
public:
  // A new, empty frame.
  explicit UnsynchronizedLyricsFrame(String::Type encoding = String::Latin1);
  // A whole frame whose header the factory has parsed; takes ownership of the header.
  UnsynchronizedLyricsFrame(const ByteVector &data, Header *h);
  ~UnsynchronizedLyricsFrame() override;
};

} // namespace ID3v2
} // namespace Zembra

#endif
