// Frame headers, field extraction (flags, unsynchronisation, zlib) and each frame class's
// parsing and rendering.
#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v2frame.h"
#include "id3v2framefactory.h"
#include "id3v2testbytes.h"
#include "relativevolumeframe.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"

#include <gtest/gtest.h>
#include <memory>
#include <zlib.h>

using namespace Zembra;
using namespace ID3v2Test;
using ID3v2::Frame;

namespace {

// Gives the zlib stream alone; the rows that use it add the size field in front themselves, so
// that they can also state a wrong one.
ByteVector deflated(const ByteVector &data) {
  // Serves twice: compress takes it as the room available and leaves the real length in it, to
  // which the buffer is then cut.
  uLongf size = compressBound(data.size());
  ByteVector out(static_cast<unsigned int>(size), 0);
  compress(reinterpret_cast<Bytef *>(out.data()), &size,
           reinterpret_cast<const Bytef *>(data.data()), data.size());
  return out.resize(static_cast<unsigned int>(size));
}

// The field bytes of a rendered frame.
ByteVector fields(const Frame &f) {
  // Frames render with the ten-byte 2.4 header whatever version they were read from, so a fixed
  // offset is enough.
  return f.render().mid(10);
}

} // namespace

// The same ten bytes are read under different versions to show that the version alone decides the
// layout. Size bytes 0 0 1 0 are 256 as a plain integer in 2.3, but 128 as a synch-safe one in
// 2.4, where a byte carries seven bits. Going the other way, 256 is rendered as 0 0 2 0.
TEST(ID3v2FrameHeader, ParsesEachLayout) {
  const ByteVector h = ByteVector("TIT2") + bytes({0, 0, 1, 0, 0, 0});
  EXPECT_EQ(256u, Frame::Header(h, 3u).frameSize());
  EXPECT_EQ(128u, Frame::Header(h, 4u).frameSize());
  EXPECT_EQ(256u, Frame::Header(h, false).frameSize());

  // Version 2.2 has a three-byte identifier, a three-byte size and no flags, six bytes in all.
  Frame::Header v2(ByteVector("TT2") + bytes({0, 0, 0x0a}), 2u);
  EXPECT_EQ(ByteVector("TT2"), v2.frameID());
  EXPECT_EQ(10u, v2.frameSize());
  EXPECT_EQ(6u, Frame::Header::size(2));
  EXPECT_EQ(10u, Frame::Header::size(3));

  // In 2.4 the first flags byte holds its three flags in bits 0x40, 0x20 and 0x10. The second
  // holds grouping in 0x40 and the other four in 0x08 down to 0x01, hence 0x70 and 0x4f.
  Frame::Header f4(ByteVector("TIT2") + bytes({0, 0, 0, 1, 0x70, 0x4f}), 4u);
  EXPECT_TRUE(f4.tagAlterPreservation() && f4.fileAlterPreservation() && f4.readOnly());
  EXPECT_TRUE(f4.groupingIdentity() && f4.compression() && f4.encryption() &&
              f4.unsynchronisation() && f4.dataLengthIndicator());
  // In 2.3 both bytes use their top three bits instead, and the last two flags of 2.4 do not
  // exist, so they must read as false.
  Frame::Header f3(ByteVector("TIT2") + bytes({0, 0, 0, 1, 0xe0, 0xe0}), 3u);
  EXPECT_TRUE(f3.tagAlterPreservation() && f3.fileAlterPreservation() && f3.readOnly());
  EXPECT_TRUE(f3.compression() && f3.encryption() && f3.groupingIdentity());
  EXPECT_FALSE(f3.unsynchronisation() || f3.dataLengthIndicator());

  // Rendered as 2.4: synch-safe size, no flags.
  EXPECT_EQ(ByteVector("TIT2") + bytes({0, 0, 2, 0, 0, 0}), Frame::Header(h, 3u).render());

  // Data too short for a header leaves the size at 0 while the identifier can still be set; a
  // longer one is cut to four characters.
  Frame::Header shortHeader(ByteVector("TIT2"), 4u);
  EXPECT_EQ(0u, shortHeader.frameSize());
  shortHeader.setFrameID("ABCDE");
  EXPECT_EQ(ByteVector("ABCD"), shortHeader.frameID());
}

// The flags announce extra bytes ahead of the fields, and these have to be removed in order. In
// 2.3 a compressed frame has a plain four-byte size and then the group byte; in 2.4 the size is
// synch-safe. A size claimed too high does no harm, but one below the real 11 bytes fails. On
// failure the result is the data behind the size field, still compressed. Unsynchronised ff 00 00
// becomes ff 00: one zero goes, the other is data.
TEST(ID3v2FrameFields, FlagsChangeHowFieldBytesAreTaken) {
  const ByteVector text = latin1Text("Hello you!");
  const ByteVector z = deflated(text);
  struct Case {
    const char *name;
    unsigned int version;
    ByteVector frameData;
    char flags2;
    bool ok;
    ByteVector expected;
  } cases[] = {
      {"plain 2.3", 3, text, 0, true, text},
      {"2.3 compressed", 3, ByteVector::fromUInt(11) + z, char(0x80), true, text},
      {"2.3 claim far above", 3, ByteVector::fromUInt(0x7fffffff) + z, char(0x80), true, text},
      {"2.3 claim below", 3, ByteVector::fromUInt(5) + z, char(0x80), false, z},
      {"2.3 not zlib", 3, ByteVector::fromUInt(11) + text, char(0x80), false, text},
      {"2.3 grouped", 3, ByteVector(char(0x42)) + text, char(0x20), true, text},
      {"2.3 compressed and grouped", 3, ByteVector::fromUInt(11) + ByteVector(char(7)) + z,
       char(0xa0), true, text},
      {"2.4 compressed", 4, ID3v2::synchSafeFromUInt(11) + z, char(0x09), true, text},
      {"2.4 grouped", 4, ByteVector(char(0x42)) + text, char(0x40), true, text},
      {"2.4 unsynchronised", 4, bytes({0xff, 0x00, 0xe0, 0xff, 0x00, 0x00}), char(0x02), true,
       bytes({0xff, 0xe0, 0xff, 0x00})},
      {"2.4 length and unsynchronised", 4, bytes({0, 0, 0, 3, 0xff, 0x00, 0xe0, 0x41}), char(0x03),
       true, bytes({0xff, 0xe0, 0x41})},
      {"2.4 length below data", 4, ID3v2::synchSafeFromUInt(2) + text, char(0x01), true,
       text.mid(0, 2)},
  };
  for (const Case &c : cases) {
    const ByteVector data = frame(c.version, "TIT2", c.frameData, 0, c.flags2);
    Frame::Header header(data, c.version);
    // Starts as the opposite of the expected value, so a call that leaves it untouched fails the
    // check.
    bool ok = !c.ok;
    EXPECT_EQ(c.expected, Frame::fieldBytes(data, &header, &ok)) << c.name;
    EXPECT_EQ(c.ok, ok) << c.name;
  }

  // A frame size beyond the data stops at its end; it never reaches into what follows.
  ByteVector next = frame(4, "TIT2", latin1Text("A")) + frame(4, "TALB", latin1Text("B"));
  // Both frames are passed in, but only the header of the first, whose size must end the fields
  // before TALB begins.
  Frame::Header first(next, 4u);
  EXPECT_EQ(latin1Text("A"), Frame::fieldBytes(next, &first, nullptr));
  // Thirteen bytes are the header and three of the seven field bytes it claims: the encoding byte,
  // A and B. A null third argument is accepted when the outcome does not matter.
  ByteVector cut = frame(4, "TIT2", latin1Text("ABCDEF")).mid(0, 13);
  Frame::Header cutHeader(cut, 4u);
  EXPECT_EQ(latin1Text("AB"), Frame::fieldBytes(cut, &cutHeader, nullptr));
}

// Each row goes from bytes to strings and back. Strings are split at terminators, one zero byte
// for Latin-1 and UTF-8 and an aligned pair for UTF-16. A terminator at the very end adds no empty
// string and is not written back, while an empty string at the front is kept. In the first UTF-16
// row, counting from the mark, 00 00 occurs at offset 3 inside the characters and at offset 6 as
// the real separator.
TEST(ID3v2TextFrame, ParsesAndRenders) {
  struct Case {
    ByteVector in;
    std::vector<String> strings;
    ByteVector out;
  } cases[] = {
      {bytes({0, 'A', 0, 'B'}), {"A", "B"}, bytes({0, 'A', 0, 'B'})},
      {bytes({0, 'A', 0}), {"A"}, bytes({0, 'A'})},
      {bytes({0, 0, 'B'}), {"", "B"}, bytes({0, 0, 'B'})},
      {bytes({3, 0xc3, 0x84, 0, 'x'}),
       {String("\xc3\x84", String::UTF8), "x"},
       bytes({3, 0xc3, 0x84, 0, 'x'})},
      // The 00 00 at an odd offset lies across two characters and does not split.
      {bytes({1, 0xff, 0xfe, 'A', 0, 0, 0x42, 0, 0, 0xff, 0xfe, 'C', 0}),
       {String(std::wstring(L"A\x4200")), "C"},
       bytes({1, 0xff, 0xfe, 'A', 0, 0, 0x42, 0, 0, 0xff, 0xfe, 'C', 0})},
      {bytes({2, 0, 'A', 0, 0, 0, 'B'}), {"A", "B"}, bytes({2, 0, 'A', 0, 0, 0, 'B'})},
      // A longer text, searched several characters at a time: the odd 00 00 still splits
      // nothing, and the terminator far on does.
      {bytes({2, 0,   'A', 0x41, 0, 0,   0x42, 0,   'C', 0, 'D', 0,  'E',
              0, 'F', 0,   'G',  0, 'H', 0,    'I', 0,   0, 0,   'J'}),
       {String(std::wstring(L"A") + wchar_t(0x4100) + wchar_t(0x42) + L"CDEFGHI"), "J"},
       bytes({2, 0,   'A', 0x41, 0, 0,   0x42, 0,   'C', 0, 'D', 0,  'E',
              0, 'F', 0,   'G',  0, 'H', 0,    'I', 0,   0, 0,   'J'})},
      {bytes({0}), {}, ByteVector()},
      // An encoding byte ID3v2 does not define marks damaged data: read as Latin-1.
      {bytes({0x52, 'A', 0, 'B'}), {"A", "B"}, bytes({0, 'A', 0, 'B'})},
  };
  for (const Case &c : cases) {
    ID3v2::TextIdentificationFrame f(frame(4, "TPE1", c.in));
    const StringList l = f.textList();
    // Stops the test on a mismatch, because the loop below indexes the expected strings by the
    // number found.
    ASSERT_EQ(c.strings.size(), l.size());
    unsigned int i = 0;
    for (const String &s : l)
      EXPECT_EQ(c.strings[i++], s);
    EXPECT_EQ(c.out, f.render().mid(10));
  }

  // Several values are joined with a space by toString, and setText replaces the whole list
  // instead of its first entry.
  ID3v2::TextIdentificationFrame genre(ByteVector("TCON"), String::Latin1);
  StringList two;
  two.append("Rock");
  two.append("Pop");
  genre.setTextList(two);
  EXPECT_EQ(String("Rock Pop"), genre.toString());
  genre.setText("Jazz");
  EXPECT_EQ(1u, genre.textList().size());
  EXPECT_EQ(String("Jazz"), genre.toString());
  genre.setText(String::null); // a lone null value still joins to an empty, non-null string
  EXPECT_FALSE(genre.toString().isNull());
  genre.setText("Jazz");
  // Changes only how the text is written: the stored string stays the same and now renders as
  // little-endian UTF-16 with a mark.
  genre.setTextEncoding(String::UTF16);
  EXPECT_EQ(bytes({1, 0xff, 0xfe, 'J', 0, 'a', 0, 'z', 0, 'z', 0}), fields(genre));
}

// Encoding 1 is UTF-16 with a byte order mark, but some writers leave the mark out: only a mark
// is taken off, and text without one reads little-endian, as those writers wrote it.
TEST(ID3v2TextFrame, UTF16WithAndWithoutByteOrderMark) {
  struct Case {
    const char *name;
    ByteVector text; // one string, "Ab" and U+2713, in encoding 1
  } cases[] = {
      {"little-endian mark", bytes({0xff, 0xfe, 'A', 0, 'b', 0, 0x13, 0x27})},
      {"big-endian mark", bytes({0xfe, 0xff, 0, 'A', 0, 'b', 0x27, 0x13})},
      {"no mark", bytes({'A', 0, 'b', 0, 0x13, 0x27})},
  };
  const String want("Ab\xe2\x9c\x93", String::UTF8);
  // The three rows spell the same string and so must give equal results. In the two-string frames
  // each string is judged by itself, so a mark on the first is not carried over into the second.
  // Rendering is little-endian with a mark for each row, even the one read as big-endian.
  for (const Case &c : cases) {
    ID3v2::TextIdentificationFrame text(frame(4, "TIT2", bytes({1}) + c.text));
    EXPECT_EQ(want, text.toString()) << c.name;
    // Two strings, each with or without its own mark.
    ID3v2::TextIdentificationFrame two(
        frame(4, "TPE1", bytes({1}) + c.text + bytes({0, 0}) + c.text));
    ASSERT_EQ(2u, two.textList().size()) << c.name;
    EXPECT_EQ(want, two.textList().back()) << c.name;
    // The description and the text of a comment are decoded separately too, each with its own mark
    // or none.
    ID3v2::CommentsFrame comment(
        frame(4, "COMM", ByteVector("\1eng", 4) + c.text + bytes({0, 0}) + c.text));
    EXPECT_EQ(want, comment.description()) << c.name;
    EXPECT_EQ(want, comment.text()) << c.name;
    // Written back with a mark.
    EXPECT_EQ(bytes({1, 0xff, 0xfe, 'A', 0, 'b', 0, 0x13, 0x27}), fields(text)) << c.name;
  }
  // A lone mark is an empty string; a lone character without one is that character.
  EXPECT_TRUE(ID3v2::TextIdentificationFrame(frame(4, "TIT2", bytes({1, 0xff, 0xfe})))
                  .toString()
                  .isEmpty());
  // Two bytes are the smallest unmarked text. They must not be dropped for being as short as a
  // mark.
  EXPECT_EQ(String("A"),
            ID3v2::TextIdentificationFrame(frame(4, "TIT2", bytes({1, 'A', 0}))).toString());
}

// The first string of the frame is its description and the rest are its values. So setText must
// replace the values and leave the description alone, and toString puts the description in
// brackets in front.
TEST(ID3v2UserTextFrame, DescriptionAndValues) {
  ID3v2::UserTextIdentificationFrame f(
      frame(4, "TXXX", bytes({0, 'M', 'O', 'O', 'D', 0, 'c', 'a', 'l', 'm'})));
  EXPECT_EQ(String("MOOD"), f.description());
  EXPECT_EQ(String("[MOOD] calm"), f.toString());
  f.setText("tense");
  EXPECT_EQ(String("MOOD"), f.description());
  ASSERT_EQ(1u, f.textList().size());
  EXPECT_EQ(String("tense"), f.textList().front());
  EXPECT_EQ(ByteVector("\0MOOD\0tense", 11), fields(f));

  // Even with nothing set, this frame renders three zero bytes, whereas a plain text frame read
  // from a lone encoding byte renders no fields at all.
  ID3v2::UserTextIdentificationFrame fresh;
  EXPECT_EQ(ByteVector("TXXX"), fresh.frameID());
  EXPECT_EQ(bytes({0, 0, 0}), fields(fresh));
  fresh.setDescription("KEY");
  EXPECT_EQ(String("KEY"), fresh.description());
}

// The fields are an encoding byte, three bytes of language, the description, its terminator and
// the text. The terminator is what separates the two strings, so data without one yields neither,
// though the language is still read.
TEST(ID3v2CommentsFrame, ParsesAndRenders) {
  struct Case {
    ByteVector in;
    String description, text;
    // False where rendering cannot give the input back: a missing terminator, or strings after the
    // second, as in a, b, c, where the text is b and c is lost.
    bool same;
  } cases[] = {
      {ByteVector("\0engdesc\0hello", 14), "desc", "hello", true},
      // UTF-16: the 00 00 at an odd offset lies across two characters and ends nothing.
      {bytes({1}) + ByteVector("eng") +
           bytes({0xff, 0xfe, 'A', 0, 0, 0x42, 0, 0, 0xff, 0xfe, 'C', 0}),
       String(std::wstring(L"A\x4200")), "C", true},
      // Without a terminator there is neither a description nor a text.
      {bytes({1}) + ByteVector("eng") + bytes({0xff, 0xfe, 'A', 0, 0}), "", "", false},
      {ByteVector("\0eng\0hello", 10), "", "hello", true},
      // A described comment with an empty text keeps its description.
      {ByteVector("\0engdesc\0", 9), "desc", "", true},
      {ByteVector("\0enga\0b\0c", 10), "a", "b", false},
      // UTF-16 big-endian ends its description with two zero bytes, UTF-8 with one.
      {bytes({2}) + ByteVector("eng") + bytes({0, 'd', 0, 0, 0, 't'}), "d", "t", true},
      {bytes({3}) + ByteVector("eng") + bytes({0, 0xc3, 0x84}), "",
       String("\xc3\x84", String::UTF8), true},
  };
  for (const Case &c : cases) {
    ID3v2::CommentsFrame f(frame(4, "COMM", c.in));
    EXPECT_EQ(ByteVector("eng"), f.language());
    EXPECT_EQ(c.description, f.description());
    EXPECT_EQ(c.text, f.text());
    if (c.same) {
      EXPECT_EQ(c.in, fields(f));
    }
  }

  // A comment made new has no language, and three spaces fill its place so that the fields after
  // it keep their offsets. A longer language is cut to three letters. Reading the rendering back
  // recovers the encoding from its first byte.
  ID3v2::CommentsFrame fresh(String::UTF16);
  fresh.setText("x");
  EXPECT_EQ(String("x"), fresh.toString());
  EXPECT_EQ(ByteVector("   "), fields(fresh).mid(1, 3));
  fresh.setLanguage("english");
  EXPECT_EQ(ByteVector("eng"), fresh.language());
  ID3v2::CommentsFrame back(fresh.render());
  EXPECT_EQ(String("x"), back.text());
  EXPECT_EQ(String::UTF16, back.textEncoding());

  // Four bytes hold the encoding and the language and nothing more.
  ID3v2::CommentsFrame tooShort(frame(4, "COMM", ByteVector("\0eng", 4)));
  EXPECT_TRUE(tooShort.text().isEmpty());
}

// The image holds zero bytes as well as ff e0 and ff 00, so it would come back changed if the
// picture were cut at a zero or had unsynchronisation applied or undone.
TEST(ID3v2PictureFrame, ParsesAndRenders) {
  const ByteVector image = bytes({0x89, 'P', 'N', 'G', 0xff, 0xe0, 0xff, 0x00, 0x00, 0x01});
  const ByteVector in = ByteVector("\0image/png\0\x03"
                                   "cover\0",
                                   18) +
                        image;
  ID3v2::AttachedPictureFrame f(frame(4, "APIC", in));
  EXPECT_EQ(String("image/png"), f.mimeType());
  EXPECT_EQ(3, f.pictureType());
  EXPECT_EQ(String("cover"), f.description());
  EXPECT_EQ(image, f.picture());
  EXPECT_EQ(in, fields(f));
  EXPECT_EQ(String("cover [image/png]"), f.toString());

  // UTF-16 description ending in an ASCII character: the picture keeps its leading zero.
  const ByteVector utf16 = ByteVector("\x01image/jpeg\0\x00\xff\xfe"
                                      "a\0b\0\0\0",
                                      21) +
                           bytes({0, 0, 0xff, 0xd8});
  // The description ends 62 00 and its terminator 00 00 follows, then a picture that itself starts
  // with 00 00. A search that ignored alignment would find its pair one byte early, spoil the b
  // and put a stray zero in front of the picture.
  ID3v2::AttachedPictureFrame u(frame(4, "APIC", utf16));
  EXPECT_EQ(String("ab"), u.description());
  EXPECT_EQ(bytes({0, 0, 0xff, 0xd8}), u.picture());
  ID3v2::AttachedPictureFrame again(u.render());
  EXPECT_EQ(u.picture(), again.picture());
  EXPECT_EQ(String("ab"), again.description());

  // Without a description toString gives only the bracketed MIME type, with no space before it.
  ID3v2::AttachedPictureFrame fresh;
  fresh.setMimeType("image/jpeg");
  EXPECT_EQ(String("[image/jpeg]"), fresh.toString());
  fresh.setDescription("front");
  EXPECT_EQ(String("front [image/jpeg]"), fresh.toString());
}

// After the identifier and its zero byte come channel records: type, signed 16-bit adjustment,
// number of peak bits, then the peak. Adjustments are in steps of 1/512, so fe 00 is -512 and
// reads as -1.0.
TEST(ID3v2RelativeVolumeFrame, ChannelsAndPeaks) {
  const ByteVector in = ByteVector("track\0\x01\xfe\x00\x10\x7f\xff", 12);
  ID3v2::RelativeVolumeFrame f(frame(4, "RVA2", in));
  EXPECT_EQ(String("track"), f.toString());
  EXPECT_EQ(-512, f.volumeAdjustmentRaw());
  EXPECT_FLOAT_EQ(-1.0f, f.volumeAdjustment());
  EXPECT_EQ(16, f.peakVolume().bitsRepresentingPeak);
  EXPECT_EQ(bytes({0x7f, 0xff}), f.peakVolume().peakVolume);
  EXPECT_EQ(in, fields(f));

  // Channel 2 before channel 1, a 9-bit peak (two bytes), and a 3-byte tail that is ignored.
  ID3v2::RelativeVolumeFrame two(
      frame(4, "RVA2", bytes({'x', 0, 2, 0, 1, 9, 0xab, 0xcd, 1, 0, 2, 0, 7, 7, 7})));
  // Nine peak bits round up to two bytes, which is what places the second record correctly. The
  // three sevens are fewer than the four bytes a record needs. Channels are listed and rendered by
  // number, so channel 1 comes first though it was read second.
  ASSERT_EQ(2u, two.channels().size());
  EXPECT_EQ(ID3v2::RelativeVolumeFrame::MasterVolume, two.channels().front());
  EXPECT_EQ(bytes({0xab, 0xcd}), two.peakVolume(ID3v2::RelativeVolumeFrame::FrontRight).peakVolume);
  EXPECT_EQ(bytes({'x', 0, 1, 0, 2, 0, 2, 0, 1, 9, 0xab, 0xcd}), fields(two));

  // 2.5 times 512 is 1280. The next value, -0.001, gives -0.512 and is stored as 0, so the
  // fraction is dropped; rounding to the nearest would store -1.
  two.setVolumeAdjustment(2.5f);
  EXPECT_EQ(1280, two.volumeAdjustmentRaw());
  EXPECT_FLOAT_EQ(2.5f, two.volumeAdjustment());
  two.setVolumeAdjustment(-0.001f);
  EXPECT_EQ(0, two.volumeAdjustmentRaw());
  // Asking for a channel that is absent gives 0 and must not create it, as the unchanged count
  // below shows. Setting a peak does create it, even an empty one.
  EXPECT_FLOAT_EQ(0.0f, two.volumeAdjustment(ID3v2::RelativeVolumeFrame::Subwoofer));
  EXPECT_EQ(2u, two.channels().size());
  two.setPeakVolume(ID3v2::RelativeVolumeFrame::PeakVolume(),
                    ID3v2::RelativeVolumeFrame::Subwoofer);
  EXPECT_EQ(3u, two.channels().size());
}

// The owner is text up to the first zero byte and everything after it is the identifier, taken as
// raw bytes. Zeros inside it are therefore data, even directly behind the owner's terminator.
// Being binary, the frame has no text form and toString is null.
TEST(ID3v2UniqueFileIdentifierFrame, BinaryIdentifiersSurvive) {
  struct Case {
    ByteVector in;
    const char *owner;
    ByteVector id;
  } cases[] = {
      {ByteVector("owner\0\x12\x34", 8), "owner", bytes({0x12, 0x34})},
      // Only the first zero byte ends the owner.
      {ByteVector("http://musicbrainz.org\0\0\x01\0\xff", 27), "http://musicbrainz.org",
       bytes({0, 1, 0, 0xff})},
  };
  for (const Case &c : cases) {
    ID3v2::UniqueFileIdentifierFrame f(frame(4, "UFID", c.in));
    EXPECT_EQ(String(c.owner), f.owner());
    EXPECT_EQ(c.id, f.identifier());
    EXPECT_EQ(c.in, fields(f));
    EXPECT_TRUE(f.toString().isNull());
  }
  // A frame lacking the terminator, or with nothing after it, is dropped as a whole: the owner is
  // left empty too. What it renders is the terminator of that empty owner.
  for (const ByteVector &bad : {ByteVector("owner"), ByteVector("owner\0", 6)}) {
    ID3v2::UniqueFileIdentifierFrame f(frame(4, "UFID", bad));
    EXPECT_TRUE(f.owner().isEmpty());
    EXPECT_TRUE(f.identifier().isEmpty());
    EXPECT_EQ(ByteVector(char(0)), fields(f));
  }
  // The size is 4: the letter o, its terminator and two zero bytes of identifier.
  ID3v2::UniqueFileIdentifierFrame made("o", bytes({0, 0}));
  EXPECT_EQ(ByteVector("UFID\0\0\0\x04\0\0o\0\0\0", 14), made.render());
}

// Frames without a class of their own have to survive a rewrite, so their bytes are neither
// interpreted nor changed; setText does nothing here.
TEST(ID3v2UnknownFrame, KeptByteForByte) {
  ID3v2::UnknownFrame f(frame(4, "XYZW", bytes({1, 2, 3})));
  EXPECT_EQ(bytes({1, 2, 3}), f.data());
  EXPECT_EQ(ByteVector("XYZW\0\0\0\x03\0\0\x01\x02\x03", 13), f.render());
  EXPECT_TRUE(f.toString().isNull());
  f.setText("ignored");
  EXPECT_EQ(bytes({1, 2, 3}), f.data());
}

// The width matters to splitting as well as rendering: the two UTF-16 forms need a pair of zeros
// because a single zero byte is half of many ordinary characters.
TEST(ID3v2Frame, TextTerminators) {
  EXPECT_EQ(ByteVector(1, 0), Frame::textTerminator(String::Latin1));
  EXPECT_EQ(ByteVector(1, 0), Frame::textTerminator(String::UTF8));
  EXPECT_EQ(ByteVector(2, 0), Frame::textTerminator(String::UTF16));
  EXPECT_EQ(ByteVector(2, 0), Frame::textTerminator(String::UTF16BE));
}

// A frame's header may be replaced, whether the frame was read, made new or given a header of
// the caller's; the frame owns the new one and renders with it.
TEST(ID3v2Frame, HeadersAreReplacedAndOwned) {
  const ByteVector read = frame(4, "TIT2", latin1Text("Title"));
  std::unique_ptr<Frame> frames[] = {
      std::unique_ptr<Frame>(ID3v2::FrameFactory::instance()->createFrame(read, 4u)),
      std::unique_ptr<Frame>(
          new ID3v2::TextIdentificationFrame(ByteVector("TIT2"), String::Latin1)),
      std::unique_ptr<Frame>(new ID3v2::TextIdentificationFrame(read, new Frame::Header(read, 4u))),
  };
  for (auto &f : frames) {
    ASSERT_TRUE(f);
    EXPECT_EQ(ByteVector("TIT2"), f->frameID());
    // Gives the frame made new the same text as the two that were read, so one expected rendering
    // fits all three.
    f->setText("Title");
    // The new header is built from an identifier alone and so has size 0. Rendering must work the
    // size out from the fields, or the comparison below would fail.
    f->setHeader(new Frame::Header(ByteVector("TALB"), 4u), true);
    EXPECT_EQ(ByteVector("TALB"), f->frameID());
    EXPECT_EQ(frame(4, "TALB", latin1Text("Title")), f->render());
    // A second replacement, so that the header given up is one set through setHeader and not the
    // one the frame was constructed with.
    f->setHeader(new Frame::Header(ByteVector("TPE1"), 4u), true);
    EXPECT_EQ(ByteVector("TPE1"), f->frameID());
  }
}
