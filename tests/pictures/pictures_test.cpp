// Pictures through File on every format: added, read back, replaced and removed; kept byte for
// byte by a save of fields; large ones left in the file; damaged ones kept as they are.
#include "aifffile.h"
#include "apetag.h"
#include "attachedpictureframe.h"
#include "flacfile.h"
#include "id3v2tag.h"
#include "monkeysaudiofile.h"
#include "mp4file.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "oggflacfile.h"
#include "oggtestsupport.h"
#include "opusfile.h"
#include "testsupport.h"
#include "vorbisfile.h"
#include "wavfile.h"
#include "wavpackfile.h"
#include "xiphcomment.h"
#include "zbytevectorlist.h"
#include "zpictureblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

// The opener returns a new object that the caller owns; the tests put it in a unique_ptr at once,
// so the file is closed at the end of the block.
struct Format {
  const char *fixture;
  std::function<Zembra::File *(const char *)> open;
};

// A format added here runs through the whole parameterized test below. Its fixture name also
// becomes the case name, so a fixture should be listed once.
const Format Formats[] = {
    {"mpeg-cbr-64-stereo-44100-info.mp3",
     [](const char *n) -> Zembra::File * { return new MPEG::File(n); }},
    {"mpeg-all-tags-mutagen.mp3",
     [](const char *n) -> Zembra::File * { return new MPEG::File(n); }},
    {"flac-tagged-padding.flac", [](const char *n) -> Zembra::File * { return new FLAC::File(n); }},
    {"flac-id3v2-id3v1-no-comment.flac",
     [](const char *n) -> Zembra::File * { return new FLAC::File(n); }},
    {"vorbis-stereo-44100-tagged.ogg",
     [](const char *n) -> Zembra::File * { return new Vorbis::File(n); }},
    {"oggflac-tagged.oga", [](const char *n) -> Zembra::File * { return new Ogg::FLAC::File(n); }},
    {"mpc-sv8-ape.mpc", [](const char *n) -> Zembra::File * { return new MPC::File(n); }},
    {"wavpack-lossless-44100-stereo-tagged.wv",
     [](const char *n) -> Zembra::File * { return new WavPack::File(n); }},
    {"monkeysaudio-3990-stereo-44100-tagged.ape",
     [](const char *n) -> Zembra::File * { return new MonkeysAudio::File(n); }},
};

class PicturesOnEveryFormat : public ::testing::TestWithParam<Format> {};

// Bytes that look like a PNG, with every byte value in them.
ByteVector image(unsigned int size, char seed) {
  // After the eight signature bytes, byte i is i * 7 + seed cut to eight bits: with seed 1, byte 8
  // is 57 and byte 9 is 64. As 7 shares no factor with 256, any 256 positions in a row run through
  // all values, which takes a size of at least 264. The seed makes pictures of the same size
  // differ.
  ByteVector v(size, 0);
  const char head[] = "\x89PNG\r\n\x1A\n";
  // The limit of 8 also keeps out the zero byte that ends the literal.
  for (unsigned int i = 0; i < size; ++i)
    v[static_cast<int>(i)] = i < 8 ? head[i] : static_cast<char>(i * 7 + seed);
  return v;
}

// Compares in order, so a format that gave the same pictures in another order would fail.
void expectSame(const PictureList &got, const PictureList &want) {
  // Ends this helper on a mismatch, but not the test that called it. Without it, w could run past
  // the end of the wanted list.
  ASSERT_EQ(got.size(), want.size());
  auto w = want.begin();
  for (const Picture &g : got) {
    EXPECT_EQ(g.type(), w->type());
    EXPECT_EQ(g.mimeType(), w->mimeType());
    EXPECT_EQ(g.description(), w->description());
    // A plain truth check, so a failure does not print the picture bytes.
    EXPECT_TRUE(g.data() == w->data());
    ++w;
  }
}

} // namespace

// Each block closes its file before the next one opens the same path, so every check sees what
// reached the disk and not what an object still held in memory.
TEST_P(PicturesOnEveryFormat, AddedReadBackKeptByAFieldSaveAndRemoved) {
  ScratchFile s = ScratchFile::copyOf(GetParam().fixture);
  PictureList want;
  // The last letter of the description takes two bytes in UTF-8, so a loss of its encoding would
  // show.
  want.append(Picture(image(300, 1), "image/png", Picture::FrontCover, "Caf\xC3\xA9"));
  // An Ogg page holds at most 255 * 255 = 65025 bytes, so in the Ogg formats this picture has to
  // run over more than one page. Its size does not fit in 16 bits either.
  want.append(Picture(image(70000, 2), "image/png", Picture::BackCover, "back"));
  String title;
  {
    std::unique_ptr<Zembra::File> f(GetParam().open(s.name()));
    ASSERT_TRUE(f->isValid());
    // Kept to show further down that a save of pictures leaves the fields alone.
    title = f->tag()->title();
    // Clears what the fixture may bring along; otherwise the list read back could hold more than
    // the two wanted pictures.
    ASSERT_TRUE(f->removePictures());
    for (const Picture &p : want)
      ASSERT_TRUE(f->addPicture(p));
    ASSERT_TRUE(f->save());
  }
  {
    std::unique_ptr<Zembra::File> f(GetParam().open(s.name()));
    // The description of an APE picture is its file name, written as given.
    expectSame(f->pictures(), want);
    EXPECT_EQ(f->tag()->title(), title);
    f->tag()->setTitle("Only the title");
    ASSERT_TRUE(f->save());
  }
  {
    std::unique_ptr<Zembra::File> f(GetParam().open(s.name()));
    expectSame(f->pictures(), want);
    EXPECT_EQ(f->tag()->title(), "Only the title");
    // Removal by type takes the front cover and must leave the back cover, which the next block
    // compares in full.
    ASSERT_TRUE(f->removePictures(Picture::FrontCover));
    ASSERT_TRUE(f->save());
  }
  {
    std::unique_ptr<Zembra::File> f(GetParam().open(s.name()));
    PictureList back;
    back.append(want.back());
    expectSame(f->pictures(), back);
    ASSERT_TRUE(f->removePictures());
    ASSERT_TRUE(f->save());
  }
  std::unique_ptr<Zembra::File> f(GetParam().open(s.name()));
  // The title written two saves earlier must outlast both removals, also where pictures and fields
  // share a tag.
  EXPECT_TRUE(f->pictures().isEmpty());
  EXPECT_EQ(f->tag()->title(), "Only the title");
}

INSTANTIATE_TEST_SUITE_P(Formats, PicturesOnEveryFormat, ::testing::ValuesIn(Formats),
                         [](const ::testing::TestParamInfo<Format> &param) {
                           // Googletest takes only letters, digits and underscores in a case name,
                           // while fixture names hold dashes and dots.
                           return ZembraTest::caseName(param.param.fixture);
                         });

TEST(Pictures, LargePicturesStayInTheFileUntilAskedFor) {
  // Xiph comments keep pictures in base64, which is decoded when they are listed.
  const char *fixtures[] = {"mpeg-cbr-64-stereo-44100-info.mp3", "flac-tagged-padding.flac",
                            "mpc-sv8-ape.mpc", "mp4-aac-faststart.m4a"};
  // Chooses by the extension in the fixture name. Whatever matches none of the three is opened as
  // MPC, so a fixture of another format needs a branch of its own.
  const auto open = [](const std::string &fixture, const char *name) -> Zembra::File * {
    if (fixture.find(".mp3") != std::string::npos) return new MPEG::File(name);
    if (fixture.find(".flac") != std::string::npos) return new FLAC::File(name);
    if (fixture.find(".m4a") != std::string::npos) return new MP4::File(name);
    return new MPC::File(name);
  };
  for (const char *fixture : fixtures) {
    ScratchFile s = ScratchFile::copyOf(fixture);
    const ByteVector big = image(3 * 1024 * 1024, 5);
    {
      std::unique_ptr<Zembra::File> f(open(fixture, s.name()));
      ASSERT_TRUE(f->addPicture(Picture(big, "image/png")));
      ASSERT_TRUE(f->save());
    }
    std::unique_ptr<Zembra::File> f(open(fixture, s.name()));
    const PictureList pictures = f->pictures();
    ASSERT_EQ(pictures.size(), 1u) << fixture;
    // The order matters: deferral and size are checked before data() asks for the bytes, so both
    // describe a picture that nothing has asked to load yet. The file object stays open meanwhile.
    EXPECT_TRUE(PictureData::of(pictures.front()).isDeferred()) << fixture;
    EXPECT_EQ(pictures.front().size(), big.size()) << fixture;
    EXPECT_TRUE(pictures.front().data() == big) << fixture;
  }
}

// An Ogg comment packet too large to be paged in memory at once (a picture added, then one
// still in the file at a title change) is written a page at a time: every byte in its place.
TEST(Pictures, LargeOggPicturesArePagedWhole) {
  const Format oggFormats[] = {
      {"vorbis-stereo-44100-tagged.ogg",
       [](const char *n) -> Zembra::File * { return new Vorbis::File(n); }},
      {"opus-stereo-44100-opusenc-mutagen.opus",
       [](const char *n) -> Zembra::File * { return new Ogg::Opus::File(n); }},
      {"oggflac-tagged.oga",
       [](const char *n) -> Zembra::File * { return new Ogg::FLAC::File(n); }},
  };
  for (const Format &format : oggFormats) {
    // Adds the fixture name to failures inside expectSame too, which has no message of its own.
    SCOPED_TRACE(format.fixture);
    ScratchFile s = ScratchFile::copyOf(format.fixture);
    PictureList want;
    // 1536 * 1024 is 1572864 bytes. With at most 65025 to a page that is at least 25 pages, and
    // base64 makes it a third longer.
    want.append(Picture(image(1536 * 1024, 9), "image/png", Picture::FrontCover, "big"));
    {
      std::unique_ptr<Zembra::File> f(format.open(s.name()));
      ASSERT_TRUE(f->removePictures());
      ASSERT_TRUE(f->addPicture(want.front()));
      ASSERT_TRUE(f->save());
    }
    // Looks at the raw stream apart from the library's own reading, which follows as a separate
    // check.
    EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
    {
      std::unique_ptr<Zembra::File> f(format.open(s.name()));
      expectSame(f->pictures(), want);
      // This save changes a field while the large picture is already in the file, so the packet
      // has to be paged again around it.
      f->tag()->setTitle("A title after the picture");
      ASSERT_TRUE(f->save());
    }
    EXPECT_TRUE(OggTest::wellFormedStream(ZembraTest::readFile(s.path())));
    std::unique_ptr<Zembra::File> f(format.open(s.name()));
    EXPECT_EQ(f->tag()->title(), "A title after the picture");
    expectSame(f->pictures(), want);
  }
}

TEST(Pictures, RemovingNoPicturesMakesNoTag) {
  ScratchFile mp3 = ScratchFile::copyOf("mpeg-short-notag.mp3");
  ScratchFile mpc = ScratchFile::copyOf("mpc-sv8-48000-mono.mpc");
  // The MPEG file is saved below: no ID3v2 tag may come of the removal.
  const ByteVector mp3Before = ZembraTest::readFile(mp3.path());
  {
    MPEG::File f(mp3.name());
    // Having nothing to remove counts as success.
    ASSERT_TRUE(f.removePictures());
    // Without an argument id3v2Tag() gives null when there is no tag, so the check does not create
    // what it looks for.
    EXPECT_EQ(f.id3v2Tag(), nullptr);
    ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags));
    MPC::File m(mpc.name());
    // The test takes no stand on whether the fixture has an APE tag; it asks that the removal does
    // not change the answer.
    const bool hadApe = m.apeTag() != nullptr;
    ASSERT_TRUE(m.removePictures());
    EXPECT_EQ(m.apeTag() != nullptr, hadApe);
  }
  EXPECT_TRUE(ZembraTest::readFile(mp3.path()) == mp3Before);
}

TEST(Pictures, FlacPictureBeyondTheBlockLimitIsRefused) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  const ByteVector before = ZembraTest::readFile(s.path());
  FLAC::File f(s.name());
  // A FLAC block length has 24 bits, so a block holds at most 16777215 bytes. Here the data is
  // 16777176 bytes, and with 41 bytes of fields the block would be 16777217, two too many.
  EXPECT_FALSE(f.addPicture(Picture(ByteVector((1u << 24) - 40, 'x'), "image/png")));
  EXPECT_EQ(f.saveError(), Zembra::File::SaveError::TooLarge);
  // A refused picture must not stay in the list, or a later save would meet it again.
  EXPECT_TRUE(f.pictures().isEmpty());
  // Just under the limit, with its 32 + 9 bytes of fields, fits.
  EXPECT_TRUE(f.addPicture(Picture(ByteVector((1u << 24) - 1 - 41, 'x'), "image/png")));
  // Adding changes the object in memory; without a save the file keeps its bytes.
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == before);
}

TEST(Pictures, Id3v22PicIsReadAndWrittenAsApic) {
  // A version 2.2 tag holding one PIC frame: JPG, front cover, description "d".
  ByteVector fields("\x00JPG\x03"
                    "d\x00",
                    7);
  fields.append(ByteVector("\xFF\xD8\xFF\xE0jpeg", 8));
  ByteVector frame("PIC");
  // Version 2.2 frames have a three-byte size, so the top byte of the four is dropped. The fields
  // are 7 + 8 = 15 bytes, giving 00 00 0F.
  frame.append(ByteVector::fromUInt(fields.size()).mid(1));
  frame.append(fields);
  ByteVector tag("ID3\x02\x00\x00", 6);
  // The tag size leaves out the ten-byte tag header and is written with seven bits to a byte. The
  // frame is 3 + 3 + 15 = 21 bytes, so the four size bytes are 00 00 00 15 in hex.
  const unsigned int size = frame.size();
  tag.append(static_cast<char>((size >> 21) & 0x7F));
  tag.append(static_cast<char>((size >> 14) & 0x7F));
  tag.append(static_cast<char>((size >> 7) & 0x7F));
  tag.append(static_cast<char>(size & 0x7F));
  tag.append(frame);
  ByteVector file = tag;
  file.append(ZembraTest::readFile(ZembraTest::dataPath("mpeg-cbr-64-stereo-44100-info.mp3")));
  ScratchFile s = ScratchFile::withBytes(file, ".mp3");
  {
    MPEG::File f(s.name());
    const PictureList pictures = f.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures.front().mimeType(), "image/jpeg");
    EXPECT_EQ(pictures.front().type(), 3);
    EXPECT_EQ(pictures.front().description(), "d");
    EXPECT_TRUE(pictures.front().data() == ByteVector("\xFF\xD8\xFF\xE0jpeg", 8));
    // Changing a field makes the save write the tag again, and the untouched PIC frame has to come
    // out under its four-letter name.
    f.tag()->setTitle("t");
    ASSERT_TRUE(f.save());
  }
  MPEG::File f(s.name());
  ASSERT_EQ(f.id3v2Tag()->frames("APIC").size(), 1u);
  ASSERT_EQ(f.pictures().size(), 1u);
  EXPECT_EQ(f.pictures().front().mimeType(), "image/jpeg");
}

// Damaged picture data of each kind is no picture, and a save of anything else keeps its bytes.
TEST(Pictures, DamagedPicturesAreSkippedAndKeptAsTheyWere) {
  // ID3v2: an APIC frame whose MIME type has no terminator.
  {
    ScratchFile s = ScratchFile::copyOf("mpeg-cbr-64-stereo-44100-info.mp3");
    // One encoding byte and nine letters, with no zero after them: ten bytes that end inside the
    // MIME type.
    const ByteVector damaged("\x00image/png", 10);
    {
      MPEG::File f(s.name());
      ByteVector frame("APIC");
      // Ten is below 128, so this size reads the same whether taken as a plain number or as seven
      // bits to a byte.
      frame.append(ByteVector::fromUInt(damaged.size()));
      frame.append(ByteVector(2, 0));
      frame.append(damaged);
      // The frame is handed to the tag and not deleted here.
      f.id3v2Tag(true)->addFrame(new ID3v2::AttachedPictureFrame(frame));
      ASSERT_TRUE(f.addPicture(Picture(image(50, 3), "image/png")));
      ASSERT_TRUE(f.save());
    }
    MPEG::File f(s.name());
    // The tag holds two APIC frames by now, but the damaged one does not count as a picture.
    EXPECT_EQ(f.pictures().size(), 1u);
    // Removal takes what is listed as a picture, so the damaged frame must still be there after
    // the save.
    ASSERT_TRUE(f.removePictures());
    f.tag()->setTitle("t");
    ASSERT_TRUE(f.save());
    MPEG::File again(s.name());
    EXPECT_TRUE(again.pictures().isEmpty());
    ASSERT_EQ(again.id3v2Tag()->frames("APIC").size(), 1u);
    // The first ten bytes of a rendered frame are its header: name, size and flags. What follows
    // must equal the damaged bytes.
    EXPECT_TRUE(again.id3v2Tag()->frames("APIC").front()->render().mid(10) == damaged);
  }
  // FLAC: a PICTURE block whose MIME length runs past its end.
  {
    ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
    {
      FLAC::File f(s.name());
      ASSERT_TRUE(f.addPicture(Picture(image(50, 3), "image/png")));
      ASSERT_TRUE(f.save());
    }
    ByteVector bytes = ZembraTest::readFile(s.path());
    // Finds the start of the block's fields: type 3, then MIME length 9, then the type itself, 4 +
    // 4 + 9 = 17 bytes.
    const int at = bytes.find(ByteVector("\x00\x00\x00\x03\x00\x00\x00\x09image/png", 17));
    ASSERT_GT(at, 0);
    // This is the low byte of the MIME length, which goes from 9 to 127. The block has 32 + 9 + 50
    // = 91 bytes, of which 83 follow the length, so the MIME type now runs past the end.
    bytes[at + 7] = '\x7F';
    ZembraTest::writeFile(s.path(), bytes);
    // Four bytes back is the block header: one byte with the last-block flag and the block type,
    // then a 24-bit length.
    const ByteVector block = bytes.mid(static_cast<unsigned int>(at - 4), 4 + 32 + 50);
    {
      FLAC::File f(s.name());
      EXPECT_TRUE(f.pictures().isEmpty());
      ASSERT_TRUE(f.addPicture(Picture(image(60, 4), "image/png")));
      f.tag()->setTitle("t");
      ASSERT_TRUE(f.save());
    }
    FLAC::File f(s.name());
    EXPECT_EQ(f.pictures().size(), 1u);
    // The first header byte is left out because its last-block flag may change when a block is
    // added. The rest may lie anywhere, as the save can move it.
    EXPECT_GE(ZembraTest::readFile(s.path()).find(block.mid(1)), 0);
  }
  // Xiph comment: METADATA_BLOCK_PICTURE that is not base64, and a PICTURE block cut short.
  {
    ScratchFile s = ScratchFile::copyOf("vorbis-stereo-44100-tagged.ogg");
    const String notBase64 = "not base64!";
    // Valid base64 of a block that ends too soon: 30 bytes do not even cover the 32 bytes of fixed
    // numbers. Decoding succeeds and reading the block must fail, unlike the value above, which
    // fails at decoding.
    const String cutShort =
        String(PictureBlock::render(Picture(image(40, 1), "image/png")).mid(0, 30).toBase64(),
               String::Latin1);
    {
      Vorbis::File f(s.name());
      // With false the value joins those under the same name instead of replacing them, so both
      // damaged values stand side by side.
      f.tag()->addField("METADATA_BLOCK_PICTURE", notBase64, false);
      f.tag()->addField("METADATA_BLOCK_PICTURE", cutShort, false);
      ASSERT_TRUE(f.save());
    }
    Vorbis::File f(s.name());
    EXPECT_TRUE(f.pictures().isEmpty());
    ASSERT_TRUE(f.addPicture(Picture(image(50, 3), "image/png")));
    ASSERT_TRUE(f.save());
    Vorbis::File again(s.name());
    EXPECT_EQ(again.pictures().size(), 1u);
    Ogg::FieldListMap fields = again.tag()->fieldsByKey();
    const StringList values = fields["METADATA_BLOCK_PICTURE"];
    // Both damaged values in their first order, and the new picture after them.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.front(), notBase64);
    EXPECT_EQ(*(++values.begin()), cutShort);
  }
  // APE: a cover art item without the zero byte after its file name.
  {
    ScratchFile s = ScratchFile::copyOf("mpc-sv8-ape.mpc");
    {
      MPC::File f(s.name());
      f.apeTag()->insertItem("Cover Art (Back)", APE::Item("Cover Art (Back)", "no zero"));
      ASSERT_TRUE(f.save());
    }
    {
      // The item made above is text; make it binary by its flags in the file.
      ByteVector bytes = ZembraTest::readFile(s.path());
      const int at = bytes.find(ByteVector("Cover Art (Back)"));
      ASSERT_GT(at, 4);
      // In an APE item the key follows four bytes of value size and four of flags, lowest byte
      // first. Four back from the key is thus the low flag byte, whose bits 1 and 2 give the kind:
      // 2 means binary.
      bytes[at - 4] = '\x02';
      ZembraTest::writeFile(s.path(), bytes);
    }
    MPC::File f(s.name());
    APE::ItemListMap items = f.apeTag()->items();
    // Makes sure the patched byte took effect; a text item would be no picture for another reason.
    // The map is keyed in upper case.
    ASSERT_EQ(items["COVER ART (BACK)"].type(), APE::Item::Binary);
    EXPECT_TRUE(f.pictures().isEmpty());
    ASSERT_TRUE(f.addPicture(Picture(image(50, 3), "image/png")));
    ASSERT_TRUE(f.save());
    MPC::File again(s.name());
    EXPECT_EQ(again.pictures().size(), 1u);
    APE::ItemListMap kept = again.apeTag()->items();
    EXPECT_TRUE(kept["COVER ART (BACK)"].binaryValue() == ByteVector("no zero"));
  }
}

TEST(Pictures, Base64RoundTripsAndRefusesWhatIsNotBase64) {
  const struct {
    const char *text;
    const char *bytes;
  } cases[] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg", "foob"}};
  for (const auto &c : cases) {
    // Starts at the opposite of the expected result, so the call has to set it.
    bool ok = false;
    EXPECT_TRUE(ByteVector::fromBase64(c.text, &ok) == ByteVector(c.bytes)) << c.text;
    EXPECT_TRUE(ok) << c.text;
    // "Zm9vYg" lacks its padding and still decodes, but encoding "foob" gives "Zm9vYg==". So a
    // text is compared with the encoder's output only if it has padding or needs none.
    if (std::string(c.text).find('=') != std::string::npos || std::strlen(c.text) % 4 == 0) {
      EXPECT_TRUE(ByteVector(c.bytes).toBase64() == ByteVector(c.text)) << c.text;
    }
  }
  // A lone letter carries six bits, less than a byte. The others have too little padding, a
  // foreign character, text after the padding, too much padding, and a space.
  for (const char *bad : {"Z", "Zg=", "Zm9v!", "Zg==Zg==", "Z===", "Zm 9v"}) {
    bool ok = true;
    EXPECT_TRUE(ByteVector::fromBase64(bad, &ok).isEmpty()) << bad;
    EXPECT_FALSE(ok) << bad;
  }
  const ByteVector all = image(1000, 9);
  EXPECT_TRUE(ByteVector::fromBase64(all.toBase64()) == all);
  // In parts: the same text wherever the bytes are cut, the cuts inside a group of three too.
  for (unsigned int size = 0; size <= 8; ++size) {
    const ByteVector whole = all.mid(0, size);
    // Cuts at a and b give three parts, some of them empty. With size 4, a = 1 and b = 2 the parts
    // have 1, 1 and 2 bytes, so the first group of three draws on all of them.
    for (unsigned int a = 0; a <= size; ++a) {
      for (unsigned int b = a; b <= size; ++b) {
        ByteVectorList parts;
        parts.append(whole.mid(0, a));
        parts.append(whole.mid(a, b - a));
        parts.append(whole.mid(b));
        EXPECT_TRUE(ByteVector::toBase64(parts) == whole.toBase64())
            << size << " " << a << " " << b;
      }
    }
  }
}

TEST(Pictures, MimeTypeIsToldByTheImageBytes) {
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("\xFF\xD8\xFF\xE0", 4)), "image/jpeg");
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("\x89PNG\r\n\x1A\n", 8)), "image/png");
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("GIF89a")), "image/gif");
  // The four bytes after RIFF are a size and the form name follows at offset 8. RIFF alone does
  // not decide, as the WAVE line below shows.
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)), "image/webp");
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("RIFF\x10\x00\x00\x00WAVEfmt ", 16)), "");
  // Bytes that are not recognized give an empty type and not a guess.
  EXPECT_EQ(Picture::mimeTypeOf(ByteVector("BM")), "");
  EXPECT_STREQ(Picture::extensionOf("image/JPEG"), "jpg");
  EXPECT_STREQ(Picture::typeName(20), "Publisher logo");
  // The ID3v2 picture types end at 20, so 21 is the first number without a name.
  EXPECT_STREQ(Picture::typeName(21), "Unknown");
}

// A save of fields leaves a large picture where it waits: it is not read for the save, it
// follows the save to where its bytes land (in place, moved within the tag, or with the file
// written anew), and it still gives its bytes afterwards, as the saved file does.
TEST(Pictures, LargePicturesSurviveSavesUnread) {
  const std::pair<const char *, std::function<Zembra::File *(const char *)>> formats[] = {
      {"mpeg-cbr-64-stereo-44100-info.mp3",
       [](const char *n) -> Zembra::File * { return new MPEG::File(n); }},
      {"flac-tagged-padding.flac",
       [](const char *n) -> Zembra::File * { return new FLAC::File(n); }},
      {"mpc-sv8-ape.mpc", [](const char *n) -> Zembra::File * { return new MPC::File(n); }},
      {"wavpack-lossless-44100-stereo-tagged.wv",
       [](const char *n) -> Zembra::File * { return new WavPack::File(n); }},
      {"monkeysaudio-3990-stereo-44100-tagged.ape",
       [](const char *n) -> Zembra::File * { return new MonkeysAudio::File(n); }},
      {"wav-id3-info-mutagen.wav",
       [](const char *n) -> Zembra::File * { return new RIFF::WAV::File(n); }},
      {"aiff-id3-mutagen.aiff",
       [](const char *n) -> Zembra::File * { return new RIFF::AIFF::File(n); }},
      {"mp4-aac-faststart.m4a", [](const char *n) -> Zembra::File * { return new MP4::File(n); }},
      {"mp4-aac-moov-at-end.m4a", [](const char *n) -> Zembra::File * { return new MP4::File(n); }},
  };
  // Titles of the length of the one before (nothing moves), a little longer (what follows
  // moves within the room), and longer than any room (the tag grows).
  const char *titles[] = {"Same length one", "Same length two", "A title a few bytes longer"};
  const std::string longTitle(6000, 'L');
  for (const auto &format : formats) {
    ScratchFile s = ScratchFile::copyOf(format.first);
    const ByteVector big = image(100 * 1024, 9);
    {
      std::unique_ptr<Zembra::File> f(format.second(s.name()));
      ASSERT_TRUE(f->addPicture(Picture(big, "image/png"))) << format.first;
      f->tag()->setTitle("Same length one");
      ASSERT_TRUE(f->save()) << format.first;
    }
    // This object stays open through four saves, and the picture listed next is held all the
    // while. It must follow each save, while a second object reads the file afresh.
    std::unique_ptr<Zembra::File> f(format.second(s.name()));
    const PictureList before = f->pictures();
    ASSERT_EQ(before.size(), 1u) << format.first;
    // Shows that the picture still has a place in the file; without this the checks after each
    // save would start from nothing.
    ASSERT_FALSE(PictureData::of(before.front()).where().empty()) << format.first;
    for (int i = 1; i < 4; ++i) {
      const String title = i < 3 ? String(titles[i]) : String(longTitle);
      f->tag()->setTitle(title);
      ASSERT_TRUE(f->save()) << format.first << " " << i;
      // Asks for the place and not for the bytes, since asking for data() here would defeat a test
      // of pictures left unread.
      EXPECT_FALSE(PictureData::of(before.front()).where().empty()) << format.first << " " << i;
      std::unique_ptr<Zembra::File> again(format.second(s.name()));
      EXPECT_EQ(again->tag()->title(), title) << format.first << " " << i;
      const PictureList now = again->pictures();
      ASSERT_EQ(now.size(), 1u) << format.first << " " << i;
      EXPECT_TRUE(now.front().data() == big) << format.first << " " << i;
    }
    // Another picture added: the first is kept from where it waits.
    Picture back(image(500, 3), "image/png", Picture::BackCover);
    // A back cover, so it stands beside the first picture also in a format that names its items by
    // picture type.
    ASSERT_TRUE(f->addPicture(back)) << format.first;
    ASSERT_TRUE(f->save()) << format.first;
    EXPECT_FALSE(PictureData::of(before.front()).where().empty()) << format.first;
    std::unique_ptr<Zembra::File> again(format.second(s.name()));
    const PictureList now = again->pictures();
    ASSERT_EQ(now.size(), 2u) << format.first;
    // Either order will do, as formats may list the two differently.
    EXPECT_TRUE(now[0].data() == big || now[1].data() == big) << format.first;
    EXPECT_TRUE(now[0].data() == back.data() || now[1].data() == back.data()) << format.first;
    // The first request for the bytes of the held picture, after all the saves: its place must by
    // now be the right one in the file as last written.
    EXPECT_TRUE(before.front().data() == big) << format.first;
  }
}
