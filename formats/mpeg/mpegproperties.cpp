// MPEG::Properties: the audio properties of an MPEG stream, from its first and last frames.
#include "mpegproperties.h"

#include "mpegfile.h"
#include "mpegheaderfields.h"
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
  XingHeader::HeaderType headerType = XingHeader::Invalid;
  int encoderDelay = 0;
  int encoderPadding = 0;
};

namespace {
// Layer III of MPEG-2 and 2.5 carries one granule per frame, half of MPEG-1's two.
int samplesPerFrame(const HeaderFields &h) {
  switch (h.layer) {
  case 1:
    return 384;
  case 2:
    return 1152;
  case 3:
    return h.version == Header::Version1 ? 1152 : 576;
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
XingHeader::HeaderType Properties::headerType() const {
  return d->headerType;
}
int Properties::encoderDelay() const {
  return d->encoderDelay;
}
int Properties::encoderPadding() const {
  return d->encoderPadding;
}

void Properties::read() {
  File *file = d->file;

  long last = file->lastFrameOffset();
  if (last < 0) {
    ZEMBRA_DEBUG(
        "MPEG::Properties::read() -- Could not find a valid last MPEG frame in the stream.");
    return;
  }

  HeaderFields lastHeader(file->bytesAt(last, 4));

  const long first = file->firstFrameOffset();
  if (first < 0) {
    ZEMBRA_DEBUG(
        "MPEG::Properties::read() -- Could not find a valid first MPEG frame in the stream.");
    return;
  }

  // A sync pair near the end may be a false one; step back to a header that parses.
  long position = last;
  while (!lastHeader.isValid && first < position) {
    position = file->previousFrameOffset(position);
    if (position < 0) break;
    const HeaderFields h(file->bytesAt(position, 4));
    if (h.isValid) {
      lastHeader = h;
      last = position;
    }
  }

  const HeaderFields firstHeader(file->bytesAt(first, 4));

  if (!firstHeader.isValid || !lastHeader.isValid) {
    ZEMBRA_DEBUG("MPEG::Properties::read() -- Page headers were invalid.");
    return;
  }

  // Enough for a Xing block with its table of contents and the LAME tag after it.
  const XingFields xingBlock(file->bytesAt(
      first + XingHeader::offsetInFrame(firstHeader.version, firstHeader.channelMode), 160));
  XingFields vbri;
  if (!xingBlock.isValid)
    vbri = XingFields(file->bytesAt(first + XingHeader::vbriOffsetInFrame(), 18));
  const XingFields *xing = xingBlock.isValid ? &xingBlock : &vbri;

  const int frameSamples = samplesPerFrame(firstHeader);
  if (xing->isValid && firstHeader.sampleRate > 0 && xing->totalFrames > 0) {
    const double timePerFrame = static_cast<double>(frameSamples) / firstHeader.sampleRate;
    const double seconds = xing->totalFrames * timePerFrame;
    d->length = static_cast<int>(seconds);
    // Over the exact duration: the whole seconds alone would overstate the bitrate of a short
    // stream by up to half (and give none below one second). An Info block marks a constant
    // bitrate, which the frame headers give as it is.
    d->bitrate = xing->type == XingHeader::Info && firstHeader.bitrate > 0
                     ? firstHeader.bitrate
                     : bitrateOver(xing->totalSize, seconds);
    d->headerType = xing->type;
    d->encoderDelay = xing->encoderDelay;
    d->encoderPadding = xing->encoderPadding;
    // The frame count is exact; the encoder's delay and padding are no part of the audio.
    const unsigned long long all =
        static_cast<unsigned long long>(xing->totalFrames) * static_cast<unsigned>(frameSamples);
    const unsigned long long added =
        static_cast<unsigned long long>(d->encoderDelay) + d->encoderPadding;
    const unsigned long long samples = all > added ? all - added : all;
    setSamples(static_cast<long long>(samples));
    setLengthFromSamples(samples, static_cast<unsigned int>(firstHeader.sampleRate));
  } else if (firstHeader.frameLength > 0 && firstHeader.bitrate > 0) {
    const long frames = (last - first) / firstHeader.frameLength + 1;
    const double seconds =
        static_cast<double>(firstHeader.frameLength) * frames / (firstHeader.bitrate * 125.0);
    d->length = static_cast<int>(seconds + 0.5);
    d->bitrate = firstHeader.bitrate;
    // An estimate from the stream's size: no exact sample count.
    setLengthInMilliseconds(seconds * 1000 < 2147483647.0 ? static_cast<int>(seconds * 1000 + 0.5)
                                                          : 0x7FFFFFFF);
  }

  static const char *const codecs[] = {"", "MP1", "MP2", "MP3"};
  setCodec(codecs[firstHeader.layer & 3]);
  d->sampleRate = firstHeader.sampleRate;
  d->channels = firstHeader.channelMode == Header::SingleChannel ? 1 : 2;
  d->version = firstHeader.version;
  d->layer = firstHeader.layer;
  d->channelMode = firstHeader.channelMode;
  d->isCopyrighted = firstHeader.isCopyrighted;
  d->isOriginal = firstHeader.isOriginal;
}

} // namespace MPEG
} // namespace Zembra
