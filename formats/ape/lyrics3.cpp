// Lyrics3: finding a Lyrics3v2 block by its end mark, its size and its begin mark.
#include "lyrics3.h"

#include "zfile.h"

namespace Zembra {
namespace Lyrics3 {

namespace {
// "LYRICSBEGIN", the fields, then the size of both as six decimal digits and "LYRICS200".
const long tailSize = 6 + 9;
const long beginSize = 11;
} // namespace

long findBlock(File *file, long end) {
  if (!file || !file->isOpen() || end < tailSize + beginSize || end > file->length()) return -1;

  const long originalPosition = file->tell();
  file->seek(end - tailSize);
  const ByteVector tail = file->readBlock(tailSize);
  long start = -1;
  if (tail.size() == tailSize && tail.mid(6) == "LYRICS200") {
    long size = 0;
    bool digits = true;
    for (unsigned int i = 0; i < 6 && digits; ++i) {
      digits = tail[i] >= '0' && tail[i] <= '9';
      size = size * 10 + (tail[i] - '0');
    }
    const long candidate = end - tailSize - size;
    if (digits && size >= beginSize && candidate >= 0) {
      file->seek(candidate);
      if (file->readBlock(beginSize) == "LYRICSBEGIN") start = candidate;
    }
  }
  file->seek(originalPosition);
  return start;
}

} // namespace Lyrics3
} // namespace Zembra
