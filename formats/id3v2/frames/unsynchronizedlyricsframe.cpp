// "USLT": the comment frame's layout under its own identifier.
#include "unsynchronizedlyricsframe.h"

namespace Zembra {
namespace ID3v2 {

UnsynchronizedLyricsFrame::UnsynchronizedLyricsFrame(String::Type encoding)
    : CommentsFrame(ByteVector("USLT"), encoding) {}

UnsynchronizedLyricsFrame::UnsynchronizedLyricsFrame(const ByteVector &data, Header *h)
    : CommentsFrame(data, h) {}

UnsynchronizedLyricsFrame::~UnsynchronizedLyricsFrame() = default;

} // namespace ID3v2
} // namespace Zembra
