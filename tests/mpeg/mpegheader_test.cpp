// MPEG::Header and MPEG::XingHeader: decoding of hand-built header bytes.
#include "mpegheader.h"
#include "testsupport.h"
#include "xingheader.h"

#include <gtest/gtest.h>

using namespace Zembra;
using MPEG::Header;
using MPEG::XingHeader;

namespace {
// The explicit length keeps zero bytes such as those in "\xFF\xFB\x00\x00" in the vector, so each
// literal passed here must hold at least four bytes.
Header header(const char *bytes) {
  return Header(ByteVector(bytes, 4));
}
} // namespace

TEST(MpegHeader, DecodesFields) {
  struct Case {
    const char *bytes;
    Header::Version version;
    int layer;
    // Inverse of the stored bit: 0xFA, with its lowest bit clear, is protected by a checksum,
    // while 0xFB is not.
    bool isProtected;
    // Bitrates are in kbit/s, sample rates in Hz.
    int bitrate;
    int sampleRate;
    bool padded;
    Header::ChannelMode mode;
    bool copyrighted, original;
  } cases[] = {
      {"\xFF\xFB\x90\x60", Header::Version1, 3, false, 128, 44100, false, Header::JointStereo,
       false, false},
      {"\xFF\xFB\x92\xC4", Header::Version1, 3, false, 128, 44100, true, Header::SingleChannel,
       false, true},
      {"\xFF\xFA\x90\x68", Header::Version1, 3, true, 128, 44100, false, Header::JointStereo, true,
       false},
      {"\xFF\xF3\x80\x80", Header::Version2, 3, false, 64, 22050, false, Header::DualChannel, false,
       false},
      {"\xFF\xE3\x54\x00", Header::Version2_5, 3, false, 40, 12000, false, Header::Stereo, false,
       false},
      {"\xFF\xEB\x90\x00", Header::Version1, 3, false, 128, 44100, false, Header::Stereo, false,
       false}, // reserved version bits read as version 1
      {"\xFF\xFD\xE4\x00", Header::Version1, 2, false, 384, 48000, false, Header::Stereo, false,
       false},
      {"\xFF\xFF\xD8\x00", Header::Version1, 1, false, 416, 32000, false, Header::Stereo, false,
       false},
      {"\xFF\xF9\x10\x00", Header::Version1, 0, false, 32, 44100, false, Header::Stereo, false,
       false}, // reserved layer: the Layer I row
      {"\xFF\xFB\xF0\x00", Header::Version1, 3, false, 0, 44100, false, Header::Stereo, false,
       false}, // bitrate index 15: valid, bitrate 0
  };
  for (const Case &c : cases) {
    const Header h = header(c.bytes);
    // The mask turns a possibly signed char into an int from 0 to 255. Without it the stream would
    // print a character instead of hex digits.
    SCOPED_TRACE(testing::Message() << std::hex << (0xFF & c.bytes[1]) << " " << (0xFF & c.bytes[2])
                                    << " " << (0xFF & c.bytes[3]));
    EXPECT_TRUE(h.isValid());
    EXPECT_EQ(h.version(), c.version);
    EXPECT_EQ(h.layer(), c.layer);
    EXPECT_EQ(h.isProtected(), c.isProtected);
    EXPECT_EQ(h.bitrate(), c.bitrate);
    EXPECT_EQ(h.sampleRate(), c.sampleRate);
    EXPECT_EQ(h.isPadded(), c.padded);
    EXPECT_EQ(h.channelMode(), c.mode);
    EXPECT_EQ(h.isCopyrighted(), c.copyrighted);
    EXPECT_EQ(h.isOriginal(), c.original);
  }
}

TEST(MpegHeader, FrameLengthsFollowTheStandard) {
  struct Case {
    const char *bytes;
    int length;
  } cases[] = {
      {"\xFF\xFB\x90\x00", 417}, // Layer III v1 128k 44.1k: 144 * 128000 / 44100
      {"\xFF\xFB\x92\x00", 418}, // padded
      {"\xFF\xF3\x80\x00", 208}, // Layer III v2 64k 22.05k: 72 * 64000 / 22050
      {"\xFF\xE3\x56\x00", 241}, // Layer III v2.5 40k 12k, padded: 72 * 40000 / 12000 + 1
      {"\xFF\xFD\x94\x00", 480}, // Layer II v1 160k 48k: 144 * 160000 / 48000
      {"\xFF\xF5\x80\x00", 417}, // Layer II v2 64k 22.05k: 144 * 64000 / 22050
      {"\xFF\xFF\xC4\x00", 384}, // Layer I v1 384k 48k
      {"\xFF\xFF\x10\x00", 32},  // Layer I v1 32k 44.1k: 4 * (12 * 32000 / 44100)
      {"\xFF\xFF\x12\x00", 36},  // padded: one 4-byte slot more
      {"\xFF\xFB\x00\x00", 0},   // free format
  };
  for (const Case &c : cases)
    EXPECT_EQ(header(c.bytes).frameLength(), c.length)
        << std::hex << (0xFF & c.bytes[1]) << " " << (0xFF & c.bytes[2]);
}

// One row for each way to fail. Three bytes are too few for a header and are reported with the
// first-byte message although that byte is 0xFF. 0x1B lacks the three top sync bits, and 0x9C has
// sample rate index 3, which is reserved.
TEST(MpegHeader, InvalidHeadersSayWhy) {
  struct Case {
    ByteVector bytes;
    const char *message;
  } cases[] = {
      {ByteVector("\xFE\xFB\x90\x00", 4), "First byte did not mactch MPEG synch."},
      {ByteVector("\xFF\xFB\x90", 3), "First byte did not mactch MPEG synch."},
      {ByteVector("\xFF\x1B\x90\x00", 4), "Second byte did not mactch MPEG synch."},
      {ByteVector("\xFF\xFB\x9C\x00", 4), "Invalid sample rate."},
  };
  for (const Case &c : cases) {
    // Created anew for each row and before the header is built, so that the text searched below
    // comes from this row's parse.
    ZembraTest::StderrCapture err;
    EXPECT_FALSE(Header(c.bytes).isValid());
    // The message is matched as a substring, letter for letter, so rewording it in the parser
    // means changing the table too.
    EXPECT_NE(err.text().find(std::string("MPEG::Header::parse() -- ") + c.message),
              std::string::npos)
        << c.message;
  }
}

TEST(MpegHeader, CopiesShareOneValue) {
  const Header a = header("\xFF\xFB\x92\xC4");
  // The second byte has no sync bits, so b starts out invalid and the assignment below has to
  // replace that state as well as the fields.
  Header b = header("\xFF\x00\x00\x00");
  b = a;
  const Header c(b);
  EXPECT_TRUE(c.isValid());
  EXPECT_EQ(c.bitrate(), a.bitrate());
  EXPECT_EQ(c.channelMode(), a.channelMode());
  EXPECT_EQ(c.frameLength(), a.frameLength());
  // Self-assignment must leave the value intact; the padding bit comes from the 0x92 byte.
  b = b;
  EXPECT_TRUE(b.isPadded());
}

// In the flags word, bit 0 announces the frame count and bit 1 the byte count, and both are needed
// for a valid header. The 0x0F case also announces a table of contents and quality, yet its data
// ends after the counts: they come first, so they can still be read.
TEST(XingHeader, CountsAndFlags) {
  const ByteVector counts = ByteVector::fromUInt(10000) + ByteVector::fromUInt(4000000);
  const XingHeader both(ByteVector("Xing") + ByteVector("\0\0\0\x0F", 4) + counts);
  EXPECT_TRUE(both.isValid());
  EXPECT_EQ(both.totalFrames(), 10000u);
  EXPECT_EQ(both.totalSize(), 4000000u);
  // Frames and bytes without the table of contents.
  EXPECT_TRUE(XingHeader(ByteVector("Xing") + ByteVector("\0\0\0\x03", 4) + counts).isValid());

  struct Case {
    ByteVector data;
    // Null means that the header is rejected without any output, as for the seven bytes that end
    // inside the flags word.
    const char *message;
  } cases[] = {
      {ByteVector("Xing") + ByteVector("\0\0\0\x02", 4) + counts, "the total number of frames"},
      {ByteVector("Xing") + ByteVector("\0\0\0\x01", 4) + counts, "the total stream size"},
      {ByteVector("Xing\0\0\0", 7), nullptr},
  };
  for (const Case &c : cases) {
    ZembraTest::StderrCapture err;
    const XingHeader x(c.data);
    EXPECT_FALSE(x.isValid());
    if (c.message)
      EXPECT_NE(err.text().find(std::string("MPEG::XingHeader::parse() -- Xing header doesn't "
                                            "contain ") +
                                c.message),
                std::string::npos);
    else
      EXPECT_EQ(err.text(), "");
  }
}

// The tag's three bytes 24 04 D2 split into 0x240 = 576 samples of delay and 0x4D2 = 1234 of
// padding. They start at offset 21 of the tag, so the row cut to 23 bytes loses the last one and
// must report neither value, while its counts stay readable. The 104 filler bytes stand for a
// 100-byte table of contents and 4 bytes of quality. A VBRI block needs 18 bytes up to the end of
// its frame count; with 17 it is invalid and even the complete byte count reads as 0.
TEST(XingHeader, InfoVBRIAndTheLameTag) {
  const ByteVector counts = ByteVector::fromUInt(10000) + ByteVector::fromUInt(4000000);
  // The LAME tag after the counts (flags 3) or after the table of contents and quality (15):
  // encoder, revision, lowpass, peak, two gains, flags, bitrate, then 12 bits of delay and 12
  // of padding.
  const ByteVector lame = ByteVector("LAME3.100") + ByteVector(12, '\x01') +
                          ByteVector("\x24\x04\xD2", 3) + ByteVector(12, '\0');
  struct Case {
    ByteVector data;
    XingHeader::HeaderType type;
    unsigned int frames, bytes;
    int delay, padding;
  } cases[] = {
      {ByteVector("Info") + ByteVector("\0\0\0\x03", 4) + counts, XingHeader::Info, 10000, 4000000,
       0, 0},
      {ByteVector("Xing") + ByteVector("\0\0\0\x03", 4) + counts + lame, XingHeader::Xing, 10000,
       4000000, 576, 1234},
      {ByteVector("Info") + ByteVector("\0\0\0\x0F", 4) + counts + ByteVector(104, 'x') + lame,
       XingHeader::Info, 10000, 4000000, 576, 1234},
      // Another encoder's name, or a tag cut short: no delay or padding.
      {ByteVector("Xing") + ByteVector("\0\0\0\x03", 4) + counts + ByteVector("XXXX") + lame.mid(4),
       XingHeader::Xing, 10000, 4000000, 0, 0},
      {ByteVector("Xing") + ByteVector("\0\0\0\x03", 4) + counts + lame.mid(0, 23),
       XingHeader::Xing, 10000, 4000000, 0, 0},
      // "VBRI", version, delay, quality, then bytes and frames.
      {ByteVector("VBRI\0\x01\0\0\0\x4B", 10) + ByteVector::fromUInt(13777) +
           ByteVector::fromUInt(47),
       XingHeader::VBRI, 47, 13777, 0, 0},
      {ByteVector("VBRI\0\x01\0\0\0\x4B", 10) + ByteVector::fromUInt(13777) +
           ByteVector("\0\0\0", 3),
       XingHeader::Invalid, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    const XingHeader x(c.data);
    SCOPED_TRACE(c.data.size());
    // Validity and type must agree: Invalid is the type of a rejected header and of no accepted
    // one.
    EXPECT_EQ(x.isValid(), c.type != XingHeader::Invalid);
    EXPECT_EQ(x.type(), c.type);
    EXPECT_EQ(x.totalFrames(), c.frames);
    EXPECT_EQ(x.totalSize(), c.bytes);
    EXPECT_EQ(x.encoderDelay(), c.delay);
    EXPECT_EQ(x.encoderPadding(), c.padding);
  }
}

// The offset counts from the start of the frame: 4 header bytes plus the Layer III side
// information. That takes 17 bytes for mono and 32 otherwise in version 1, and 9 and 17 in
// versions 2 and 2.5, hence 21, 36, 13 and 21. Dual channel counts as two channels.
TEST(XingHeader, OffsetInFrame) {
  EXPECT_EQ(XingHeader::offsetInFrame(Header::Version1, Header::SingleChannel), 21);
  EXPECT_EQ(XingHeader::offsetInFrame(Header::Version1, Header::DualChannel), 36);
  EXPECT_EQ(XingHeader::offsetInFrame(Header::Version2, Header::SingleChannel), 13);
  EXPECT_EQ(XingHeader::offsetInFrame(Header::Version2_5, Header::JointStereo), 21);
}
