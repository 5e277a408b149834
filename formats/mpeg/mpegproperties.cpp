// MPEG::Properties: the audio properties of an MPEG stream, from its first and last frames.
#include "mpegproperties.h"

#include "mpegfile.h"
#include "xingheader.h"
#include "zdebug.h"
#include "zstring.h"

namespace Zembra {
namespace MPEG {

class Properties::PropertiesPrivate {
public:
  PropertiesPrivate(File *f, AudioProperties::ReadStyle s) : file(f), style(s) {}

  File *file;
  AudioProperties::ReadStyle style;
  int length = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int channels = 0;
  Header::Version version = Header::Version1;
  int layer = 0;
  Header::ChannelMode channelMode = Header::Stereo;
  bool isCopyrighted = false;
  bool isOriginal = false;
};

namespace {
// Layer III of MPEG-2 and 2.5 carries one granule per frame, half of MPEG-1's two.
int samplesPerFrame(const Header &h) {
  switch (h.layer()) {
  case 1:
    return 384;
  case 2:
    return 1152;
  case 3:
    return h.version() == Header::Version1 ? 1152 : 576;
  default:
    return 0;
  }
}
} // namespace

Properties::Properties(File *file, ReadStyle style)
    : AudioProperties(style), d(new PropertiesPrivate(file, style)) {
  if (file && file->isOpen()) read();
}

Properties::~Properties() {
  delete d;
}

int Properties::length() const {
  return d->length;
}
int Properties::bitrate() const {
  return d->bitrate;
}
int Properties::sampleRate() const {
  return d->sampleRate;
}
int Properties::channels() const {
  return d->channels;
}
Header::Version Properties::version() const {
  return d->version;
}
int Properties::layer() const {
  return d->layer;
}
Header::ChannelMode Properties::channelMode() const {
  return d->channelMode;
}
bool Properties::isCopyrighted() const {
  return d->isCopyrighted;
}
bool Properties::isOriginal() const {
  return d->isOriginal;
}

void Properties::read() {
  File *file = d->file;

  long last = file->lastFrameOffset();
  if (last < 0) {
    ZEMBRA_DEBUG(
        "MPEG::Properties::read() -- Could not find a valid last MPEG frame in the stream.");
    return;
  }

  file->seek(last);
  Header lastHeader(file->readBlock(4));

  const long first = file->firstFrameOffset();
  if (first < 0) {
    ZEMBRA_DEBUG(
        "MPEG::Properties::read() -- Could not find a valid first MPEG frame in the stream.");
    return;
  }

  // A sync pair near the end may be a false one; step back to a header that parses.
  long position = last;
  while (!lastHeader.isValid() && first < position) {
    position = file->previousFrameOffset(position);
    if (position < 0) break;
    file->seek(position);
    const Header h(file->readBlock(4));
    if (h.isValid()) {
      lastHeader = h;
      last = position;
    }
  }

  file->seek(first);
  const Header firstHeader(file->readBlock(4));

  if (!firstHeader.isValid() || !lastHeader.isValid()) {
    ZEMBRA_DEBUG("MPEG::Properties::read() -- Page headers were invalid.");
    return;
  }

  file->seek(first + XingHeader::offsetInFrame(firstHeader.version(), firstHeader.channelMode()));
  const XingHeader xing(file->readBlock(16));

  if (xing.isValid() && firstHeader.sampleRate() > 0 && xing.totalFrames() > 0) {
    const double timePerFrame =
        static_cast<double>(samplesPerFrame(firstHeader)) / firstHeader.sampleRate();
    const double seconds = xing.totalFrames() * timePerFrame;
    d->length = static_cast<int>(seconds);
    // Over the exact duration: the whole seconds alone would overstate the bitrate of a short
    // stream by up to half (and give none below one second).
    d->bitrate = seconds > 0 ? static_cast<int>(xing.totalSize() * 8.0 / seconds / 1000) : 0;
  } else if (firstHeader.frameLength() > 0 && firstHeader.bitrate() > 0) {
    const long frames = (last - first) / firstHeader.frameLength() + 1;
    d->length = static_cast<int>(static_cast<double>(firstHeader.frameLength()) * frames /
                                     (firstHeader.bitrate() * 125.0) +
                                 0.5);
    d->bitrate = firstHeader.bitrate();
  }

  d->sampleRate = firstHeader.sampleRate();
  d->channels = firstHeader.channelMode() == Header::SingleChannel ? 1 : 2;
  d->version = firstHeader.version();
  d->layer = firstHeader.layer();
  d->channelMode = firstHeader.channelMode();
  d->isCopyrighted = firstHeader.isCopyrighted();
  d->isOriginal = firstHeader.isOriginal();
}

} // namespace MPEG
} // namespace Zembra
