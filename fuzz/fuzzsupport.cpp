/*
 * Turns fuzzer bytes into a scratch file that the format classes can open by name, then gives the
 * targets common steps for reading and changing its tags. A hash of the input picks one fixed set
 * of field values, so the same bytes repeat the same run. Values read are folded into one volatile
 * counter, and a broken expectation prints a message and aborts.
 */
#include "fuzzsupport.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace Zembra;

namespace ZembraFuzz {

InputFile::InputFile(const uint8_t *data, size_t size, const char *suffix) {
  const char *dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = std::string(dir) + "/zembra-fuzz-XXXXXX" + suffix;
  // mkstemps needs the suffix length to find the X's in front of it, and it rewrites them in
  // place, so tmpl then holds the real name.
  int fd = mkstemps(&tmpl[0], static_cast<int>(std::string(suffix).size()));
  if (fd < 0) std::abort();
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop resumes at done; an empty input skips it
  // and leaves an empty file.
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<size_t>(n);
  }
  close(fd);
  path_ = tmpl;
}

InputFile::~InputFile() {
  std::remove(path_.c_str());
}

// Volatile accesses must be performed, so values added here count as used; the sum is unsigned and
// may wrap harmlessly.
static volatile unsigned long sink;

void consume(const String &s) {
  std::string utf8 = s.to8Bit(true);
  sink = sink + utf8.size() + s.size() + (s.isNull() ? 1 : 0);
}

void consume(const ByteVector &v) {
  sink = sink + v.size() + (v.isEmpty() ? 0 : v[0]);
}

void consume(long n) {
  sink = sink + static_cast<unsigned long>(n);
}

void readTag(const Tag *tag) {
  if (!tag) return;
  consume(tag->title());
  consume(tag->artist());
  consume(tag->album());
  consume(tag->comment());
  consume(tag->genre());
  consume(static_cast<long>(tag->year()));
  consume(static_cast<long>(tag->track()));
  consume(tag->isEmpty() ? 1L : 0L);
  const PropertyMap fields = tag->properties();
  for (PropertyMap::ConstIterator it = fields.begin(); it != fields.end(); ++it) {
    consume(it->first);
    for (StringList::ConstIterator v = it->second.begin(); v != it->second.end(); ++v)
      consume(*v);
  }
}

void readPictures(const PictureList &pictures) {
  for (const Picture &p : pictures) {
    consume(static_cast<long>(p.type()));
    consume(p.mimeType());
    consume(p.description());
    consume(p.data());
    if (p.data().size() != p.size()) fail("a picture read fewer bytes than its size");
  }
}

void readProperties(const AudioProperties *properties) {
  if (!properties) return;
  consume(static_cast<long>(properties->length()));
  consume(static_cast<long>(properties->bitrate()));
  consume(static_cast<long>(properties->sampleRate()));
  consume(static_cast<long>(properties->channels()));
  consume(static_cast<long>(properties->lengthInMilliseconds()));
  consume(static_cast<long>(properties->samples()));
  consume(static_cast<long>(properties->bitsPerSample()));
  consume(static_cast<long>(properties->codec().size() + properties->isLossless()));
}

Values::Values(unsigned int variant) : year(0), track(0) {
  switch (variant % 4) {
  case 0:
    title = "Fuzz title";
    artist = "Fuzz artist";
    album = "Fuzz album";
    comment = "Fuzz comment";
    genre = "Rock";
    year = 2004;
    track = 7;
    break;
  case 1: {
    // Larger than the padding of any tag the encoders write: the tag must grow.
    std::string big(3000, 'x');
    title = String(big);
    artist = String(L"\u00c4rtist \u2713 \u65e5\u672c");
    album = String(std::string(300, 'a'));
    comment = String(L"Comment \u00e9\u00e8");
    genre = "Some genre of its own";
    year = 1999;
    track = 255;
    break;
  }
  case 2:
    // Clears what is there.
    break;
  default:
    title = "Ti";
    genre = "Jazz";
    // Beyond four digits: the ID3v2 tag target compares years only up to 9999, so it skips this
    // one.
    year = 123456;
    track = 1;
    break;
  }
}

void writeTag(Tag *tag, const Values &v) {
  if (!tag) return;
  tag->setTitle(v.title);
  tag->setArtist(v.artist);
  tag->setAlbum(v.album);
  tag->setComment(v.comment);
  tag->setGenre(v.genre);
  tag->setYear(v.year);
  tag->setTrack(v.track);
  // A field by key beside the seven.
  tag->setProperty("ALBUMARTIST", StringList(v.artist));
}

// Unsigned wraparound keeps the hash defined. With 20 bytes the loop covers indexes 12 to 19, with
// 5 it covers them all, and an empty input gives 0. The low two bits choose the values, while
// targets test higher bits for choices such as a second save.
unsigned int variantOf(const uint8_t *data, size_t size) {
  unsigned int h = static_cast<unsigned int>(size);
  // A few bytes from the end only: the head of the file is what the mutator works on most.
  for (size_t i = size > 8 ? size - 8 : 0; i < size; ++i)
    h = h * 31 + data[i];
  return h;
}

void fail(const char *what) {
  // stderr is unbuffered by default, so the message is out before the abort.
  std::fprintf(stderr, "FINDING: %s\n", what);
  std::abort();
}

} // namespace ZembraFuzz
