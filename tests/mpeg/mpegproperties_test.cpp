// MPEG::Properties: files made by encoders, and hand-built streams for the length estimates.
#include "mpegfile.h"
#include "mpegproperties.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Zembra;
using MPEG::Header;
using MPEG::XingHeader;
using ZembraTest::ScratchFile;

namespace {

struct Encoded {
  const char *fixture;
  int sampleRate;
  int channels;
  double seconds; // the true duration
  double kbps;    // the stream's true bitrate
  Header::Version version;
  int layer;
};

// Durations and bitrates as mutagen reports them.
const Encoded encoded[] = {
    {"mpeg-cbr-64-stereo-44100-info.mp3", 44100, 2, 1.5, 64, Header::Version1, 3},
    {"mpeg-cbr-32-mono-32000-noinfo.mp3", 32000, 1, 2.556, 32, Header::Version1, 3},
    {"mpeg-cbr-16-mpeg2-mono.mp3", 24000, 1, 2.568, 16, Header::Version2, 3},
    {"mpeg-layer2-64-stereo-32000.mp3", 32000, 2, 1.512, 64, Header::Version1, 2},
    {"mpeg-vbr-xing-mpeg1-stereo.mp3", 44100, 2, 2.5, 33.662, Header::Version1, 3},
    {"mpeg-vbr-xing-mpeg2-mono.mp3", 22050, 1, 2.5, 9.672, Header::Version2, 3},
    {"mpeg-vbr-xing-mpeg25-stereo.mp3", 11025, 2, 2.5, 9.877, Header::Version2_5, 3},
    // Shorter than two search blocks and without tags.
    {"mpeg-short-notag.mp3", 22050, 1, 0.261, 32, Header::Version2, 3},
    // A VBRI header: its frame count, not the first frame's 128 kbit/s (ffprobe and mutagen).
    {"mpeg-vbri-fraunhofer-header.mp3", 44100, 2, 1.228, 89.77, Header::Version1, 3},
};

class EncodedFiles : public testing::TestWithParam<Encoded> {};

ByteVector frameHeader(const char *bytes) {
  return ByteVector(bytes, 4);
}

} // namespace

TEST_P(EncodedFiles, MatchTheEncoder) {
  const Encoded &e = GetParam();
  for (AudioProperties::ReadStyle style :
       {AudioProperties::Fast, AudioProperties::Normal, AudioProperties::Accurate}) {
    MPEG::File f(ZembraTest::dataPath(e.fixture).c_str(), true, style);
    ASSERT_TRUE(f.isValid());
    const MPEG::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sampleRate(), e.sampleRate);
    EXPECT_EQ(p->channels(), e.channels);
    EXPECT_LE(std::fabs(p->length() - e.seconds), 1.0) << p->length();
    EXPECT_LE(std::fabs(p->bitrate() - e.kbps), e.kbps * 0.05) << p->bitrate();
    EXPECT_EQ(p->version(), e.version);
    EXPECT_EQ(p->layer(), e.layer);
    EXPECT_EQ(p->channelMode() == Header::SingleChannel, e.channels == 1);
  }
}

std::string fixtureName(const testing::TestParamInfo<Encoded> &param) {
  std::string name = param.param.fixture;
  name = name.substr(5, name.size() - 9); // without "mpeg-" and ".mp3"
  for (char &c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Lame, EncodedFiles, testing::ValuesIn(encoded), fixtureName);

TEST(MpegProperties, ExactValuesFromTheHeaderFrame) {
  struct Case {
    const char *fixture;
    XingHeader::HeaderType type;
    int delay, padding;
    long long samples; // 0: not recorded, the length is estimated
    int milliseconds;
    const char *codec;
  };
  // The LAME tag's delay and padding as mutagen and ffprobe (start_time, duration) apply them:
  // the samples are those of the source.
  const Case cases[] = {
      {"mpeg-cbr-64-stereo-44100-info.mp3", XingHeader::Info, 576, 1242, 66150, 1500, "MP3"},
      {"mpeg-vbr-xing-mpeg1-stereo.mp3", XingHeader::Xing, 576, 918, 110250, 2500, "MP3"},
      {"mpeg-vbr-xing-mpeg2-mono.mp3", XingHeader::Xing, 576, 747, 55125, 2500, "MP3"},
      {"mpeg-vbr-xing-mpeg25-stereo.mp3", XingHeader::Xing, 576, 661, 27563, 2500, "MP3"},
      // VBRI has no LAME tag: all 47 frames of 1152 samples.
      {"mpeg-vbri-fraunhofer-header.mp3", XingHeader::VBRI, 0, 0, 54144, 1228, "MP3"},
      {"mpeg-cbr-32-mono-32000-noinfo.mp3", XingHeader::Invalid, 0, 0, 0, 2556, "MP3"},
      {"mpeg-layer2-64-stereo-32000.mp3", XingHeader::Invalid, 0, 0, 0, 1512, "MP2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    MPEG::File f(ZembraTest::dataPath(c.fixture).c_str());
    const MPEG::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->headerType(), c.type);
    EXPECT_EQ(p->encoderDelay(), c.delay);
    EXPECT_EQ(p->encoderPadding(), c.padding);
    EXPECT_EQ(p->samples(), c.samples);
    EXPECT_EQ(p->lengthInMilliseconds(), c.milliseconds);
    EXPECT_EQ(p->codec(), c.codec);
    EXPECT_EQ(p->bitsPerSample(), 0);
    EXPECT_FALSE(p->isLossless());
  }
  // The VBRI file's bitrate and length were the first frame's 128 kbit/s and its size at that
  // rate.
  MPEG::File vbri(ZembraTest::dataPath("mpeg-vbri-fraunhofer-header.mp3").c_str());
  EXPECT_EQ(vbri.audioProperties()->bitrate(), 89); // 13777 bytes over 54144 / 44100 s
  EXPECT_EQ(vbri.audioProperties()->length(), 1);
}

TEST(MpegProperties, ConstantBitrateEstimate) {
  // Layer I, 384 kbit/s, 48 kHz, with checksums (a second byte of 0xFF is never taken for a
  // sync): 384-byte frames. First frame at 0, last at 1 000 000, and a false sync after it
  // that does not parse.
  ByteVector data(1000000, 0);
  data = frameHeader("\xFF\xFE\xC4\x00") + data.mid(4);
  data.append(frameHeader("\xFF\xFE\xC4\x00"));
  data.append(ByteVector(100, 0));
  data.append(frameHeader("\xFF\xFE\xCC\x00")); // sample rate index 3
  ScratchFile s = ScratchFile::withBytes(data, ".mp3");
  MPEG::File f(s.name());
  EXPECT_EQ(f.firstFrameOffset(), 0);
  EXPECT_EQ(f.lastFrameOffset(), 1000104);
  const MPEG::Properties *p = f.audioProperties();
  EXPECT_EQ(p->length(), 21); // (1 000 000 / 384 + 1) * 384 / 48 000
  EXPECT_EQ(p->bitrate(), 384);
  EXPECT_EQ(p->sampleRate(), 48000);
  EXPECT_EQ(p->layer(), 1);
}

TEST(MpegProperties, XingEstimate) {
  struct Case {
    unsigned int frames;
    int length;
    int bitrate;
  } cases[] = {{10000, 261, 122}, // 10000 * 1152 / 44100 s, 4 000 000 bytes
               {0, 0, 128}};      // no frame count: the constant-bitrate estimate
  for (const Case &c : cases) {
    ByteVector data = frameHeader("\xFF\xFB\x90\x00") + ByteVector(32, 0) + ByteVector("Xing") +
                      ByteVector("\0\0\0\x0F", 4) + ByteVector::fromUInt(c.frames) +
                      ByteVector::fromUInt(4000000);
    data.append(ByteVector(2000 - data.size(), 0));
    data.append(frameHeader("\xFF\xFB\x90\x00"));
    ScratchFile s = ScratchFile::withBytes(data, ".mp3");
    MPEG::File f(s.name());
    const MPEG::Properties *p = f.audioProperties();
    EXPECT_EQ(p->length(), c.length) << c.frames;
    EXPECT_EQ(p->bitrate(), c.bitrate) << c.frames;
    // 10000 frames of 1152 samples; the estimate: 5 frames of 417 bytes at 16000 bytes a second.
    EXPECT_EQ(p->samples(), c.frames * 1152ll) << c.frames;
    EXPECT_EQ(p->lengthInMilliseconds(), c.frames ? 261224 : 130) << c.frames;
    EXPECT_EQ(p->channels(), 2);
  }
}

TEST(MpegProperties, FreeFormatGivesNoLengthButRateAndChannels) {
  ByteVector data = frameHeader("\xFF\xFB\x00\xC0") + ByteVector(3000, 0) +
                    frameHeader("\xFF\xFB\x00\xC0") + ByteVector(10, 0);
  ScratchFile s = ScratchFile::withBytes(data, ".mp3");
  MPEG::File f(s.name());
  const MPEG::Properties *p = f.audioProperties();
  EXPECT_EQ(p->length(), 0);
  EXPECT_EQ(p->bitrate(), 0);
  EXPECT_EQ(p->sampleRate(), 44100);
  EXPECT_EQ(p->channels(), 1);
}

TEST(MpegProperties, NoFrameSyncGivesZeros) {
  struct Case {
    const char *what;
    ByteVector data;
  } cases[] = {
      {"no sync at all", ByteVector(5000, 'x')},
      {"empty file", ByteVector()},
      {"only an ID3v2 tag",
       ByteVector("ID3\x04\x00\x00\x00\x00\x00\x0A", 10) + ByteVector("TIT2\0\0\0\x02\0\0\0a", 12)},
  };
  for (const Case &c : cases) {
    ZembraTest::StderrCapture err;
    ScratchFile s = ScratchFile::withBytes(c.data, ".mp3");
    MPEG::File f(s.name());
    const MPEG::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr) << c.what;
    EXPECT_EQ(p->length(), 0) << c.what;
    EXPECT_EQ(p->bitrate(), 0) << c.what;
    EXPECT_EQ(p->sampleRate(), 0) << c.what;
    EXPECT_EQ(p->channels(), 0) << c.what;
    EXPECT_NE(err.text().find("MPEG::Properties::read() -- Could not find a valid last MPEG "
                              "frame in the stream."),
              std::string::npos)
        << c.what;
  }
}

TEST(MpegProperties, XingInfoAndVbriBlocksAndTheirEncoderTags) {
  // A Xing or Info block with frame and byte counts, then a tag of 24 bytes whose first four
  // name the encoder and whose last three hold delay 0x240 and padding 0x3A0.
  auto block = [](const char *id, const char *encoder) {
    ByteVector v = ByteVector(id) + ByteVector("\0\0\0\x03", 4) + ByteVector::fromUInt(100) +
                   ByteVector::fromUInt(41800);
    v.append(ByteVector(encoder) + ByteVector(17, 0) + ByteVector("\x24\x03\xA0", 3));
    return v;
  };
  struct Case {
    const char *what;
    ByteVector data;
    XingHeader::HeaderType type;
    unsigned int frames;
    int delay, padding;
  } cases[] = {
      {"Xing by LAME", block("Xing", "LAME"), XingHeader::Xing, 100, 0x240, 0x3A0},
      {"Info by LAME", block("Info", "LAME"), XingHeader::Info, 100, 0x240, 0x3A0},
      {"Xing by L3.9", block("Xing", "L3.9"), XingHeader::Xing, 100, 0x240, 0x3A0},
      {"Xing by Lavc", block("Xing", "Lavc"), XingHeader::Xing, 100, 0x240, 0x3A0},
      {"Xing by Lavf", block("Xing", "Lavf"), XingHeader::Xing, 100, 0x240, 0x3A0},
      {"Xing by GOGO", block("Xing", "GOGO"), XingHeader::Xing, 100, 0x240, 0x3A0},
      {"an unknown encoder", block("Xing", "ABCD"), XingHeader::Xing, 100, 0, 0},
      {"the tag cut short", block("Xing", "LAME").mid(0, 39), XingHeader::Xing, 100, 0, 0},
      {"another identifier", block("Xinf", "LAME"), XingHeader::Invalid, 0, 0, 0},
      {"three bytes", ByteVector("Xin"), XingHeader::Invalid, 0, 0, 0},
      {"VBRI",
       ByteVector("VBRI") + ByteVector(6, 0) + ByteVector::fromUInt(41800) +
           ByteVector::fromUInt(47),
       XingHeader::VBRI, 47, 0, 0},
      {"VBRI cut short", ByteVector("VBRI") + ByteVector(13, 0), XingHeader::Invalid, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const XingHeader x(c.data);
    EXPECT_EQ(c.type != XingHeader::Invalid, x.isValid());
    EXPECT_EQ(c.type, x.type());
    EXPECT_EQ(c.frames, x.totalFrames());
    EXPECT_EQ(c.delay, x.encoderDelay());
    EXPECT_EQ(c.padding, x.encoderPadding());
  }
}
