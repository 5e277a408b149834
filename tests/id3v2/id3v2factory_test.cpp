// The frame factory: identifier translation, the choice of class, and frames it rejects or
// keeps out of the rendering.
#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v2framefactory.h"
#include "id3v2header.h"
#include "id3v2testbytes.h"
#include "relativevolumeframe.h"
#include "testsupport.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"
#include "unsynchronizedlyricsframe.h"
#include "urllinkframe.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

using namespace Zembra;
using namespace ID3v2Test;
using ID3v2::Frame;

namespace {

// A factory of its own, so that forcing an encoding does not touch the process-wide one.
class TestFactory : public ID3v2::FrameFactory {};

// Wraps field bytes in a header of the given version and hands them to the factory with that same
// version, so the header layout and the way it is read agree. The factory returns a raw pointer
// that the caller owns. It is null when the frame is rejected, so a test has to check it before
// using it. flags2 is the second flags byte; the first stays 0.
std::unique_ptr<Frame> create(const ID3v2::FrameFactory &f, unsigned int version, const char *id,
                              const ByteVector &data, char flags2 = 0) {
  return std::unique_ptr<Frame>(f.createFrame(frame(version, id, data, 0, flags2), version));
}

} // namespace

// Every row has to end as a frame with a 2.4 identifier or one kept for the tag, such as TDAT, and
// with an unmarked header. The translated identifier and the class are checked apart because an
// identifier can be translated while its frame stays an UnknownFrame, as with BUF and RBUF.
TEST(ID3v2FrameFactory, TranslatesIdentifiersAndPicksClasses) {
  struct Case {
    unsigned int version;
    const char *id;
    ByteVector data;
    const char *newId;
    // A reference, because std::type_info cannot be copied. The objects typeid yields live until
    // the program ends, so the table can hold on to them.
    const std::type_info &type;
  } cases[] = {
      {2, "TT2", latin1Text("t"), "TIT2", typeid(ID3v2::TextIdentificationFrame)},
      {2, "TXX", ByteVector("\0d\0v", 4), "TXXX", typeid(ID3v2::UserTextIdentificationFrame)},
      {2, "TOA", latin1Text("t"), "TOPE", typeid(ID3v2::TextIdentificationFrame)},
      {2, "TXT", latin1Text("t"), "TEXT", typeid(ID3v2::TextIdentificationFrame)},
      {2, "TYE", latin1Text("2004"), "TDRC", typeid(ID3v2::TextIdentificationFrame)},
      {2, "COM", ByteVector("\0engd\0t", 7), "COMM", typeid(ID3v2::CommentsFrame)},
      {2, "UFI", ByteVector("o\0i", 3), "UFID", typeid(ID3v2::UniqueFileIdentifierFrame)},
      {2, "PIC", ByteVector("\0PNG\x03\0x", 7), "APIC", typeid(ID3v2::AttachedPictureFrame)},
      {2, "WXX", latin1Text("u"), "WXXX", typeid(ID3v2::UserUrlLinkFrame)},
      {3, "TYER", latin1Text("2004"), "TDRC", typeid(ID3v2::TextIdentificationFrame)},
      {3, "TORY", latin1Text("1999"), "TDOR", typeid(ID3v2::TextIdentificationFrame)},
      {3, "TIT2", latin1Text("t"), "TIT2", typeid(ID3v2::TextIdentificationFrame)},
      {3, "IPLS", latin1Text("producer"), "TIPL", typeid(ID3v2::TextIdentificationFrame)},
      {3, "USLT", ByteVector("\0engd\0t", 7), "USLT", typeid(ID3v2::UnsynchronizedLyricsFrame)},
      {3, "WOAR", latin1Text("http://a"), "WOAR", typeid(ID3v2::UrlLinkFrame)},
      {4, "TRDC", latin1Text("2004"), "TDRC", typeid(ID3v2::TextIdentificationFrame)},
      {3, "TRDC", latin1Text("2004"), "TDRC", typeid(ID3v2::TextIdentificationFrame)},
      // Day and month keep an identifier of their own, for the tag to merge into the date.
      {2, "TDA", latin1Text("0101"), "TDAT", typeid(ID3v2::TextIdentificationFrame)},
      {3, "TDAT", latin1Text("0101"), "TDAT", typeid(ID3v2::TextIdentificationFrame)},
      {2, "WAF", latin1Text("http://a"), "WOAF", typeid(ID3v2::UrlLinkFrame)},
      {2, "BUF", ByteVector("\0\0\x10", 3), "RBUF", typeid(ID3v2::UnknownFrame)},
      {4, "TIT0", latin1Text("t"), "TIT0", typeid(ID3v2::TextIdentificationFrame)},
      {4, "RVA2", ByteVector("x\0", 2), "RVA2", typeid(ID3v2::RelativeVolumeFrame)},
      {4, "APIC", ByteVector("\0a/b\0\0\0z", 8), "APIC", typeid(ID3v2::AttachedPictureFrame)},
      {4, "PRIV", ByteVector("o\0z", 3), "PRIV", typeid(ID3v2::UnknownFrame)},
  };
  TestFactory factory;
  for (const Case &c : cases) {
    auto f = create(factory, c.version, c.id, c.data);
    ASSERT_TRUE(f) << c.id;
    EXPECT_EQ(ByteVector(c.newId), f->frameID()) << c.id;
    // typeid of the dereferenced pointer gives the exact dynamic class. A dynamic_cast would also
    // accept a subclass, and so could not tell a plain text frame from a class derived from it.
    EXPECT_EQ(c.type, typeid(*f)) << c.id;
    // The next test but one expects this flag on frames that cannot be written back; here it must
    // stay clear.
    EXPECT_FALSE(f->header()->tagAlterPreservation()) << c.id;
  }
}

// Rejection means a null pointer, not an UnknownFrame. The rows cover lower-case letters, a
// character that is neither a letter nor a digit, and a well-formed header with no field bytes
// behind it.
TEST(ID3v2FrameFactory, RejectsBadHeaders) {
  TestFactory factory;
  EXPECT_FALSE(create(factory, 4, "tit2", latin1Text("t")));
  EXPECT_FALSE(create(factory, 4, "TI-2", latin1Text("t")));
  EXPECT_FALSE(create(factory, 4, "TIT2", ByteVector()));
  // Calls the factory directly, as the helper would put a whole header in front. Three bytes
  // cannot even hold a 2.4 identifier.
  EXPECT_FALSE(factory.createFrame(ByteVector("TIT"), 4u));
}

// These frames are still created, as UnknownFrame, with the tag-alter flag set on their header and
// a message on stderr. In the last row the first four bytes are the 2.3 decompressed size, 5, and
// the "garbage" behind them is no zlib stream.
TEST(ID3v2FrameFactory, MarksFramesThatCannotBeWrittenBack) {
  struct Case {
    unsigned int version;
    const char *id;
    ByteVector data;
    char flags2;
    // Searched for as a part of the captured text, so other output around it does no harm.
    const char *message;
  } cases[] = {
      {3, "TIME", latin1Text("1200"), 0, "no longer supports the frame type TIME."},
      {2, "CRM", ByteVector("o\0xy", 4), 0, "no longer supports the frame type CRM."},
      // A version 2.2 frame with no 2.4 identifier would get a broken 2.4 header.
      {2, "XYZ", ByteVector("abc"), 0, "no longer supports the frame type XYZ."},
      {4, "TIT2", bytes({1, 0, 'x', 'y'}), 0x04, "Encrypted frames are currently not supported."},
      {3, "TIT2", ByteVector("\0\0\0\x05garbage", 11), char(0x80), "could not be inflated"},
  };
  TestFactory factory;
  for (const Case &c : cases) {
    // Must be in place before the frame is created, since the message is written during that call.
    // One per row keeps a message from satisfying a later row.
    ZembraTest::StderrCapture capture;
    auto f = create(factory, c.version, c.id, c.data, c.flags2);
    ASSERT_TRUE(f) << c.id;
    EXPECT_EQ(typeid(ID3v2::UnknownFrame), typeid(*f)) << c.id;
    EXPECT_TRUE(f->header()->tagAlterPreservation()) << c.id;
    EXPECT_NE(std::string::npos, capture.text().find(c.message)) << capture.text();
  }
}

// Version 2.2 stores a three-letter image format where 2.4 has a MIME type ended by a zero byte.
// The frame read here has to render in the 2.4 layout, with JPG spelled out as image/jpeg.
TEST(ID3v2FrameFactory, ReadsVersion22PictureLayout) {
  const ByteVector image = bytes({0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 'J', 'F', 'I', 'F'});
  TestFactory factory;
  // The literal is split after \x03 because the "de" of "desc" are hex digits and would be read as
  // part of the escape.
  auto f = create(factory, 2, "PIC",
                  ByteVector("\0JPG\x03"
                             "desc\0",
                             10) +
                      image);
  auto *pic = dynamic_cast<ID3v2::AttachedPictureFrame *>(f.get());
  ASSERT_TRUE(pic);
  EXPECT_EQ(String("image/jpeg"), pic->mimeType());
  EXPECT_EQ(3, pic->pictureType());
  EXPECT_EQ(String("desc"), pic->description());
  EXPECT_EQ(image, pic->picture());
  EXPECT_EQ(ByteVector("APIC"), pic->render().mid(0, 4));
  EXPECT_EQ(ByteVector("\0image/jpeg\0\x03"
                       "desc\0",
                       18) +
                image,
            pic->render().mid(10));

  // Encoding 1, PNG, picture type 0, then a byte order mark and the two-byte terminator: an empty
  // UTF-16 description. Were only one zero taken as the terminator, the other would become the
  // first byte of the picture.
  auto png = create(factory, 2, "PIC", ByteVector("\x01PNG\x00\xff\xfe\0\0", 9) + image);
  auto *p = dynamic_cast<ID3v2::AttachedPictureFrame *>(png.get());
  ASSERT_TRUE(p);
  EXPECT_EQ(String("image/png"), p->mimeType());
  EXPECT_EQ(image, p->picture());
}

TEST(ID3v2FrameFactory, ForcedEncodingAppliesToTextFrames) {
  TestFactory factory;
  EXPECT_EQ(String::Latin1, factory.defaultTextEncoding());
  factory.setDefaultTextEncoding(String::UTF8);
  // The frame arrives as Latin-1 with the single byte c4. Under the forced encoding it renders
  // with encoding byte 3 and that letter as the two UTF-8 bytes c3 84.
  auto f = create(factory, 4, "TALB", latin1Text("\xc4lbum"));
  EXPECT_EQ(bytes({3, 0xc3, 0x84, 'l', 'b', 'u', 'm'}), f->render().mid(10));
  auto c = create(factory, 4, "COMM", ByteVector("\0eng\0x", 6));
  EXPECT_EQ(String::UTF8, dynamic_cast<ID3v2::CommentsFrame &>(*c).textEncoding());
  // The process-wide factory is left alone.
  EXPECT_EQ(String::Latin1, ID3v2::FrameFactory::instance()->defaultTextEncoding());
}

// The field bytes are ff 00 e1 after the Latin-1 encoding byte, and the two tag headers differ
// only in bit 0x80 of their flags. With it set, the 00 after ff is removed and one string of two
// characters is left. Without it, the 00 separates two strings, which toString joins with a space.
TEST(ID3v2FrameFactory, TagUnsynchronisationFlagReachesVersion24Frames) {
  TestFactory factory;
  const ByteVector data = frame(4, "TIT2", bytes({0, 0xff, 0x00, 0xe1}));
  ID3v2::Header flagged(ByteVector("ID3\x04\x00\x80\0\0\0\0", 10));
  ID3v2::Header plain(ByteVector("ID3\x04\x00\x00\0\0\0\0", 10));
  std::unique_ptr<Frame> a(factory.createFrame(data, &flagged));
  std::unique_ptr<Frame> b(factory.createFrame(data, &plain));
  EXPECT_EQ(String("\xff\xe1"), a->toString());
  EXPECT_EQ(String("\xff \xe1"), b->toString()); // two strings without decoding
}
