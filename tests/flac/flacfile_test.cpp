// FLAC::File: encoder files read back, saves checked block by block against an independent
// walk of the metadata and with the flac tool, and damaged streams.
#include <gtest/gtest.h>

#include "flacfile.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "testsupport.h"
#include "xiphcomment.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

String utf8(const char *s) {
  return String(s, String::UTF8);
}

// One metadata block as walk() finds it. The offset is that of the four-byte block header, counted
// from the start of the file with any ID3v2 tag included, while the body leaves the header out.
struct Block {
  int type = 0;
  bool last = false;
  long offset = 0;
  ByteVector body;
};

// The file as the FLAC format lays it out, walked here without the library.
struct Layout {
  // Set only once walk() has reached a block marked last. While it is false, the blocks may be a
  // partial list and the audio is empty, so callers check it before using the rest.
  bool ok = false;
  long id3v2Size = 0;
  std::vector<Block> blocks;
  long audioStart = 0;
  ByteVector audio;
};

// Walks the bytes in one pass: an optional ID3v2 tag, the marker, then block after block until one
// is marked last; what remains is audio. The caller has to say whether an ID3v1 tag ends the file,
// since it is not looked for here and would otherwise count as audio.
Layout walk(const ByteVector &bytes, bool id3v1) {
  Layout l;
  long pos = 0;
  if (bytes.startsWith("ID3") && bytes.size() >= 10) {
    // The tag size is stored in four bytes of seven bits each, most significant first. Size bytes
    // 00 00 02 01 give (2 << 7) | 1 = 257.
    const ByteVector s = bytes.mid(6, 4);
    long size = 0;
    for (int i = 0; i < 4; ++i)
      size = (size << 7) | (static_cast<unsigned char>(s[i]) & 0x7F);
    // The stored size leaves out the ten-byte header, and also the ten-byte footer that flag 0x10
    // announces. A size of 257 puts the marker at offset 267, or at 277 with a footer.
    l.id3v2Size = 10 + size + ((static_cast<unsigned char>(bytes[5]) & 0x10) ? 10 : 0);
    pos = l.id3v2Size;
  }
  // The marker must follow the tag directly; a single byte between them ends the walk with ok
  // still false.
  if (!bytes.containsAt("fLaC", static_cast<unsigned int>(pos))) return l;
  pos += 4;
  const long end = static_cast<long>(bytes.size()) - (id3v1 ? 128 : 0);
  for (;;) {
    // Running out of bytes before a block marked last means the metadata is cut short, so the
    // layout is returned with ok false.
    if (pos + 4 > end) return l;
    Block b;
    b.offset = pos;
    // The first header byte holds the type in its low seven bits and the last-block flag in the
    // top one: 0x84 is a comment block, type 4, that ends the metadata.
    b.type = static_cast<unsigned char>(bytes[static_cast<int>(pos)]) & 0x7F;
    b.last = (static_cast<unsigned char>(bytes[static_cast<int>(pos)]) & 0x80) != 0;
    const long length = bytes.mid(static_cast<unsigned int>(pos + 1), 3).toUInt(true);
    // This check comes before mid() so that a damaged length is reported as a failed walk and not
    // stored as a shortened body.
    if (pos + 4 + length > end) return l;
    b.body = bytes.mid(static_cast<unsigned int>(pos + 4), static_cast<unsigned int>(length));
    pos += 4 + length;
    l.blocks.push_back(b);
    if (b.last) break;
  }
  l.audioStart = pos;
  // The audio may be empty and the walk still succeeds; whether a stream without audio is
  // acceptable is left to the caller.
  l.audio = bytes.mid(static_cast<unsigned int>(pos), static_cast<unsigned int>(end - pos));
  l.ok = true;
  return l;
}

Layout walkFile(const std::string &path, bool id3v1) {
  return walk(ZembraTest::readFile(path), id3v1);
}

int countType(const Layout &l, int type) {
  int n = 0;
  for (const Block &b : l.blocks)
    n += b.type == type;
  return n;
}

// flac -t on the file; a trailing ID3v1 tag is cut off first, as the decoder does not expect it.
::testing::AssertionResult flacTestPasses(const std::string &path, bool id3v1) {
  // Without the tool the result is a success, so on such a machine only the layout checks protect
  // the tests that use this.
  if (!ZembraTest::haveTool("flac")) return ::testing::AssertionSuccess() << "flac not installed";
  ByteVector bytes = ZembraTest::readFile(path);
  if (id3v1) bytes = bytes.mid(0, bytes.size() - 128);
  ScratchFile copy = ScratchFile::withBytes(bytes, ".flac");
  std::string out;
  // The error output is merged into the captured text so that the decoder's own message shows up
  // in the test failure.
  if (ZembraTest::run("flac -t -s " + shellQuote(copy.path()) + " 2>&1", &out) != 0)
    return ::testing::AssertionFailure() << "flac -t failed: " << out;
  return ::testing::AssertionSuccess();
}

// After a save: every block but the comment and the padding is as it was and in its order
// (padding takes up the comment's change, and a save that moves the audio adds some; a comment
// written into padding may have padding on both sides), there is
// one comment block, only the final block is marked last, the audio did not change, and flac
// accepts the file.
::testing::AssertionResult savedIntact(const Layout &before, const std::string &path, bool id3v1) {
  // The ID3v1 flag describes the file after the save, whereas the earlier layout was walked with
  // its own flag. Tags outside the stream are not compared, which lets callers add or remove an
  // ID3v2 tag and still use this check.
  const Layout after = walkFile(path, id3v1);
  if (!after.ok) return ::testing::AssertionFailure() << "metadata walk failed";
  std::vector<Block> oldBlocks, newBlocks;
  // Types 4 and 1, comment and padding, are the two a save may alter, so they are left out of both
  // lists and the remainder must match pair by pair.
  for (const Block &b : before.blocks)
    if (b.type != 4 && b.type != 1) oldBlocks.push_back(b);
  for (const Block &b : after.blocks) {
    if (b.type == 1 && b.body != ByteVector(b.body.size(), 0))
      return ::testing::AssertionFailure() << "padding not zero";
    if (b.type != 4 && b.type != 1) newBlocks.push_back(b);
  }
  // A comment written into the padding may leave padding on both sides of it.
  bool paddingAround = false;
  for (size_t i = 1; i + 1 < after.blocks.size(); ++i)
    paddingAround = paddingAround || (after.blocks[i].type == 4 && after.blocks[i - 1].type == 1 &&
                                      after.blocks[i + 1].type == 1);
  // A file without padding may gain one block, hence the minimum of 1. With one padding block
  // before, the order padding, comment, padding gives 2, which is within 1 + 1; without that
  // arrangement 2 would fail.
  if (countType(after, 1) > std::max(1, countType(before, 1)) + (paddingAround ? 1 : 0))
    return ::testing::AssertionFailure() << "padding blocks added";
  // The counts have to agree first, because the loop below indexes both lists with the same i.
  if (oldBlocks.size() != newBlocks.size())
    return ::testing::AssertionFailure() << "block count changed";
  for (size_t i = 0; i < oldBlocks.size(); ++i)
    if (oldBlocks[i].type != newBlocks[i].type || oldBlocks[i].body != newBlocks[i].body)
      return ::testing::AssertionFailure() << "block " << i << " changed";
  // Exactly one comment block is demanded, even if the file had none before, so a file that is
  // meant to keep two cannot be checked with this function.
  if (countType(after, 4) != 1)
    return ::testing::AssertionFailure() << countType(after, 4) << " comment blocks";
  for (size_t i = 0; i + 1 < after.blocks.size(); ++i)
    if (after.blocks[i].last)
      return ::testing::AssertionFailure() << "block " << i << " marked last";
  if (after.blocks[0].type != 0) return ::testing::AssertionFailure() << "STREAMINFO not first";
  // Only the bytes are compared, not where they start, as a growing comment or a changed ID3v2 tag
  // may move the audio.
  if (after.audio != before.audio) return ::testing::AssertionFailure() << "audio changed";
  return flacTestPasses(path, id3v1);
}

// Reads the title back with an independent library. Several titles are joined with "|" and a
// missing one gives "-". Error output goes into the same string, so a Python failure shows up as a
// wrong title in the caller's comparison.
std::string mutagenTitle(const std::string &path) {
  std::string out;
  const std::string cmd = "/usr/bin/python3 -c 'import sys, mutagen.flac; "
                          "t = mutagen.flac.FLAC(sys.argv[1]).tags; "
                          "sys.stdout.write(\"|\".join(t[\"title\"]) if t and \"title\" in t "
                          "else \"-\")' " +
                          shellQuote(path) + " 2>&1";
  ZembraTest::run(cmd, &out);
  return out;
}

// Uses the same interpreter path as mutagenTitle(), so that a positive answer here holds for the
// call made there.
bool haveMutagen() {
  return ZembraTest::run("/usr/bin/python3 -c 'import mutagen.flac' >/dev/null 2>&1") == 0;
}

// Builds the four header bytes by writing the length as a 32-bit big-endian number and then
// replacing its top byte with type and flag. Type 0, last, length 10 gives 80 00 00 0A. The length
// must stay below 1 << 24, or its upper bits are lost.
ByteVector blockHeader(int type, bool last, unsigned int length) {
  ByteVector h = ByteVector::fromUInt(length, true);
  h[0] = static_cast<char>(type | (last ? 0x80 : 0));
  return h;
}

} // namespace

TEST(FLACFile, ReadsEncoderFiles) {
  // Expected values for each fixture. An empty title and a zero year or track mean that the file
  // has none. The length is in whole seconds, so 0 stands for a stream shorter than one second,
  // not an empty one.
  struct Case {
    const char *fixture;
    bool id3v1;
    int length, sampleRate, channels, sampleWidth;
    const char *title;
    unsigned int year, track;
  };
  const Case cases[] = {
      {"flac-tagged-padding.flac", false, 1, 8000, 1, 16, "Flac Title", 2004, 7},
      {"flac-picture.flac", false, 1, 8000, 1, 16, "Picture Title", 0, 0},
      {"flac-streaminfo-only.flac", false, 1, 8000, 1, 16, "", 0, 0},
      {"flac-id3v2-id3v1-no-comment.flac", true, 1, 8000, 1, 16, "ID3 Title", 1999, 5},
      {"flac-48000-stereo-24bit.flac", false, 0, 48000, 2, 24, "", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = ZembraTest::dataPath(c.fixture);
    const Layout layout = walkFile(path, c.id3v1);
    ASSERT_TRUE(layout.ok);
    FLAC::File f(path.c_str());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.tag(), nullptr);
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_EQ(f.tag()->title(), c.title);
    EXPECT_EQ(f.tag()->year(), c.year);
    EXPECT_EQ(f.tag()->track(), c.track);
    const FLAC::Properties *p = f.audioProperties();
    EXPECT_EQ(p->length(), c.length);
    EXPECT_EQ(p->sampleRate(), c.sampleRate);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->sampleWidth(), c.sampleWidth);
    EXPECT_EQ(f.streamLength(), static_cast<long>(layout.audio.size()));
    // Over the exact duration, which STREAMINFO's sample count gives.
    ASSERT_GT(p->samples(), 0);
    // Bytes times 8 gives bits, and samples divided by the rate gives seconds. 8000 bytes over
    // 8000 samples at 8000 Hz are 64000 bits in one second, so 64. Dividing by length() would fail
    // for the fixture whose length is 0.
    EXPECT_EQ(p->bitrate(), static_cast<int>(layout.audio.size() * 8.0 * c.sampleRate /
                                             static_cast<double>(p->samples()) / 1000));
    EXPECT_EQ(p->bitsPerSample(), c.sampleWidth);
    EXPECT_EQ(p->codec(), "FLAC");
    EXPECT_TRUE(p->isLossless());
    EXPECT_EQ(f.streamInfoData(), layout.blocks[0].body);
    // The raw comment data must be empty exactly when the walk finds no comment block, including
    // for the file that has its values in ID3 tags.
    EXPECT_EQ(f.xiphCommentData().isEmpty(), countType(layout, 4) == 0);
  }

  FLAC::File tagged(ZembraTest::dataPath("flac-tagged-padding.flac").c_str());
  EXPECT_EQ(tagged.tag()->artist(), "Flac Artist");
  EXPECT_EQ(tagged.tag()->album(), "Flac Album");
  EXPECT_EQ(tagged.tag()->comment(), "Flac Comment");
  EXPECT_EQ(tagged.tag()->genre(), "Jazz");
  EXPECT_EQ(tagged.ID3v2Tag(), nullptr);
  EXPECT_EQ(tagged.ID3v1Tag(), nullptr);

  FLAC::File id3(ZembraTest::dataPath("flac-id3v2-id3v1-no-comment.flac").c_str());
  ASSERT_NE(id3.ID3v2Tag(), nullptr);
  ASSERT_NE(id3.ID3v1Tag(), nullptr);
  // Asking without the create argument must not make a comment. The values seen through tag()
  // therefore come from the ID3 tags here.
  EXPECT_EQ(id3.xiphComment(), nullptr);
  EXPECT_EQ(id3.tag()->artist(), "ID3 Artist");
  EXPECT_EQ(id3.ID3v1Tag()->title(), "ID3 Title");

  // The second argument turns off reading the audio properties; the tags must still be there.
  FLAC::File noProperties(ZembraTest::dataPath("flac-tagged-padding.flac").c_str(), false);
  EXPECT_EQ(noProperties.audioProperties(), nullptr);
  EXPECT_NE(noProperties.tag(), nullptr);
}

TEST(FLACFile, PictureFieldsLongerThanTheFirstBytesRead) {
  const std::string path = ZembraTest::dataPath("flac-picture-long-description.flac");
  const Layout layout = walkFile(path, false);
  ASSERT_TRUE(layout.ok);
  const auto block = std::find_if(layout.blocks.begin(), layout.blocks.end(),
                                  [](const Block &b) { return b.type == 6; });
  // The iterator is dereferenced at the end of the test, so a fixture without a picture block,
  // type 6, has to stop it here.
  ASSERT_NE(block, layout.blocks.end());
  FLAC::File f(path.c_str());
  ASSERT_TRUE(f.isValid());
  const PictureList pictures = f.pictures();
  ASSERT_EQ(pictures.size(), 1u);
  const Picture &p = pictures.front();
  std::string description = "Cover art, described at length: ";
  // The fixed text has 32 characters and the loop adds 600, so the expected description is 632
  // bytes long and pushes the fields after it far into the block.
  for (int i = 0; i < 60; ++i)
    description += "abcdefghij";
  EXPECT_EQ(p.type(), Picture::BackCover);
  EXPECT_EQ(p.mimeType(), "image/png");
  EXPECT_EQ(p.description(), description.c_str());
  EXPECT_EQ(p.width(), 8u);
  EXPECT_EQ(p.height(), 8u);
  ASSERT_EQ(p.size(), 96u);
  // The image is the end of the block body.
  EXPECT_EQ(p.data(), block->body.mid(block->body.size() - 96));
}

// Pictures are parsed when first asked for: a save that never asked keeps their blocks as
// they were, new pictures set without a look at the old ones still take their place, and the
// pictures asked for after a save are those the file now holds.
TEST(FLACFile, PicturesReadOnlyWhenAskedFor) {
  ScratchFile s = ScratchFile::copyOf("flac-picture.flac");
  // Walks the file on disk anew at each call, independently of any open File object. It uses
  // EXPECT because a fatal assertion cannot be used in a function that returns a value.
  const auto pictureBodies = [&]() {
    const Layout layout = walkFile(s.path(), false);
    EXPECT_TRUE(layout.ok);
    std::vector<ByteVector> bodies;
    for (const Block &b : layout.blocks) {
      if (b.type == 6) bodies.push_back(b.body);
    }
    return bodies;
  };
  const std::vector<ByteVector> before = pictureBodies();
  ASSERT_EQ(before.size(), 1u);
  {
    FLAC::File f(s.name());
    f.xiphComment()->setTitle("A title long enough to move the blocks after the comment on");
    ASSERT_TRUE(f.save());
    // First request for the pictures, made after the save. They have to be read from where the
    // blocks lie now, not from the offsets found on opening.
    const PictureList pictures = f.pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_TRUE(before.front().endsWith(pictures.front().data()));
  }
  EXPECT_EQ(pictureBodies(), before);
  {
    FLAC::File f(s.name());
    // The length 16 takes in the 15 characters and the terminating zero, so the image data also
    // holds a byte that would end a C string.
    Picture p(ByteVector("\x89PNG not really", 16), "image/png", Picture::BackCover, "New");
    PictureList list;
    list.append(p);
    ASSERT_TRUE(f.setPictures(list));
    ASSERT_TRUE(f.save());
  }
  // Still one block: the new picture replaced the old one although pictures() was never called on
  // that object.
  EXPECT_EQ(pictureBodies().size(), 1u);
  FLAC::File f(s.name());
  const PictureList pictures = f.pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures.front().description(), "New");
  EXPECT_EQ(pictures.front().data(), ByteVector("\x89PNG not really", 16));
  EXPECT_TRUE(flacTestPasses(s.path(), false));
}

TEST(FLACFile, SavesTwiceThroughTheSameObject) {
  struct Case {
    const char *fixture;
    bool id3v1;
  };
  const Case cases[] = {
      {"flac-tagged-padding.flac", false},        {"flac-picture.flac", false},
      {"flac-streaminfo-only.flac", false},       {"flac-48000-stereo-24bit.flac", false},
      {"flac-id3v2-id3v1-no-comment.flac", true},
  };
  const String title = utf8("Nouveau titre \xE2\x9C\x93");
  const String longAlbum = String(std::string(3000, 'a'));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    ScratchFile s = ScratchFile::copyOf(c.fixture);
    // Taken once from the untouched file. All three saves below are compared with this layout, so
    // damage that builds up over several saves is noticed too.
    const Layout before = walkFile(s.path(), c.id3v1);
    ASSERT_TRUE(before.ok);
    {
      FLAC::File f(s.name());
      ASSERT_TRUE(f.isValid());
      f.tag()->setTitle(title);
      f.tag()->setArtist("Someone");
      ASSERT_TRUE(f.save());
      EXPECT_TRUE(savedIntact(before, s.path(), c.id3v1));

      // The second save grows the comment past any room left and must find it where the
      // first save put it.
      f.tag()->setAlbum(longAlbum);
      ASSERT_TRUE(f.save());
      EXPECT_TRUE(savedIntact(before, s.path(), c.id3v1));
      // Shrinking the album after the long one covers the opposite case, in which the comment
      // leaves room behind that must end up as zeroed padding.
      f.tag()->setAlbum("Short");
      f.tag()->setTrack(12);
      ASSERT_TRUE(f.save());
      EXPECT_TRUE(savedIntact(before, s.path(), c.id3v1));
    }
    FLAC::File again(s.name());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.tag()->title(), title);
    EXPECT_EQ(again.tag()->artist(), "Someone");
    EXPECT_EQ(again.tag()->album(), "Short");
    EXPECT_EQ(again.tag()->track(), 12u);
    ASSERT_NE(again.xiphComment(), nullptr);
    // Asks the comment itself, because tag() could also have answered from an ID3 tag in the
    // fixture that carries them.
    EXPECT_EQ(again.xiphComment()->title(), title);
    // The expected rate is parsed from the STREAMINFO body walked before the saves. The stream
    // length passed is 0, as only the sample rate is compared.
    EXPECT_EQ(again.audioProperties()->sampleRate(),
              FLAC::Properties(before.blocks[0].body, 0).sampleRate());
    if (haveMutagen()) {
      EXPECT_EQ(mutagenTitle(s.path()), title.to8Bit(true));
    }
  }
}

TEST(FLACFile, CommentBlockAddedAfterStreamInfo) {
  ScratchFile s = ScratchFile::copyOf("flac-streaminfo-only.flac");
  const ByteVector original = ZembraTest::readFile(s.path());
  {
    FLAC::File f(s.name());
    f.tag()->setTitle("Only title");
    ASSERT_TRUE(f.save());
  }
  // The audio moved, so padding came with the comment, for the next save.
  const Layout after = walkFile(s.path(), false);
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.blocks.size(), 3u);
  // STREAMINFO must not stay marked last once blocks follow it, or a reader would take the comment
  // for audio.
  EXPECT_FALSE(after.blocks[0].last);
  EXPECT_EQ(after.blocks[1].type, 4);
  EXPECT_FALSE(after.blocks[1].last);
  EXPECT_EQ(after.blocks[2].type, 1);
  EXPECT_TRUE(after.blocks[2].last);
  EXPECT_EQ(after.audio, walk(original, false).audio);
  // Only the value that was set: no empty fields for the others.
  Ogg::XiphComment written(after.blocks[1].body);
  EXPECT_EQ(written.fieldCount(), 1u);
  EXPECT_EQ(written.title(), "Only title");
}

TEST(FLACFile, ID3TagsAreRewrittenAndCopiedIntoTheNewComment) {
  ScratchFile s = ScratchFile::copyOf("flac-id3v2-id3v1-no-comment.flac");
  const Layout before = walkFile(s.path(), true);
  {
    FLAC::File f(s.name());
    // Nothing was set, yet the save still has to create the comment block, since the file had
    // none, and fill it from the ID3 tags.
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(savedIntact(before, s.path(), true));
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_TRUE(bytes.startsWith("ID3"));
  EXPECT_EQ(bytes.mid(bytes.size() - 128, 3), "TAG");
  const Layout after = walkFile(s.path(), true);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.blocks[1].type, 4);
  Ogg::XiphComment written(after.blocks[1].body);
  EXPECT_EQ(written.title(), "ID3 Title");
  EXPECT_EQ(written.artist(), "ID3 Artist");
  EXPECT_EQ(written.album(), "ID3 Album");
  EXPECT_EQ(written.year(), 1999u);
  EXPECT_EQ(written.track(), 5u);
  // Title, artist, album, year and track make five; a sixth field would mean that an unset value
  // was written as well.
  EXPECT_EQ(written.fieldCount(), 5u);

  FLAC::File again(s.name());
  ASSERT_NE(again.ID3v2Tag(), nullptr);
  EXPECT_EQ(again.ID3v2Tag()->title(), "ID3 Title");
  EXPECT_EQ(again.ID3v1Tag()->artist(), "ID3 Artist");
}

TEST(FLACFile, RemovedID3v2TagIsCutFromTheFrontAndEverythingElseKept) {
  ScratchFile s = ScratchFile::copyOf("flac-id3v2-id3v1-no-comment.flac");
  const Layout before = walkFile(s.path(), true);
  const ByteVector original = ZembraTest::readFile(s.path());
  {
    FLAC::File f(s.name());
    ASSERT_NE(f.ID3v2Tag(), nullptr);
    // The title goes into the new comment only, not through tag(), so the ID3v1 tag keeps its own
    // and can be compared byte for byte after the save.
    f.xiphComment(true)->setTitle("Comment Title");
    f.removeID3v2Tag();
    EXPECT_EQ(f.ID3v2Tag(), nullptr);
    // The view no longer reads the dropped tag: the ID3v1 artist is what is left.
    EXPECT_EQ(f.tag()->artist(), "ID3 Artist");
    ASSERT_TRUE(f.save());
    const ByteVector bytes = ZembraTest::readFile(s.path());
    EXPECT_TRUE(bytes.startsWith("fLaC"));
    EXPECT_EQ(bytes.mid(bytes.size() - 128), original.mid(original.size() - 128));
    EXPECT_TRUE(savedIntact(before, s.path(), true));
    EXPECT_TRUE(flacTestPasses(s.path(), true));
    EXPECT_EQ(f.tagKinds().toString(","), "Xiph,ID3v1");

    // The blocks moved to the front; the next save still finds them.
    f.tag()->setAlbum("Second Save");
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(savedIntact(before, s.path(), true));
  }
  FLAC::File again(s.name());
  EXPECT_EQ(again.ID3v2Tag(), nullptr);
  EXPECT_EQ(again.tag()->title(), "Comment Title");
  EXPECT_EQ(again.tag()->album(), "Second Save");
  ASSERT_NE(again.ID3v1Tag(), nullptr);
  EXPECT_EQ(again.ID3v1Tag()->album(), "Second Save");
}

// Stray bytes between the ID3v2 tag and the stream that begin like a tag reaching past the
// stream's marker: once the tag is removed they would come first and hide the stream, so they go
// with it.
TEST(FLACFile, RemovedID3v2TagTakesStrayTagBytesThatWouldHideTheStream) {
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("flac-id3v2-id3v1-no-comment.flac"));
  // The offset of the marker is where the ID3v2 tag ends, and the stray bytes are inserted there.
  // It must exceed 10, the size of a bare tag header.
  const unsigned int tagEnd = original.find("fLaC");
  ASSERT_GT(tagEnd, 10u);
  struct Case {
    const char *name;
    ByteVector stray;
    bool cut;
  };
  // The size bytes 00 00 7F 7F mean 127 * 128 + 127 = 16383, so with its header this tag claims
  // 16393 bytes while only 30 are there. The explicit length 10 is needed because the header
  // contains zero bytes.
  const ByteVector tooLong = ByteVector("ID3\x04\x00\x00\x00\x00\x7f\x7f", 10) + ByteVector(20, 0);
  // Here the size is 5, which with the header makes 15 bytes, exactly what is inserted. A reader
  // that skips this tag lands on the marker, so the bytes may stay.
  const ByteVector fits = ByteVector("ID3\x04\x00\x00\x00\x00\x00\x05", 10) + ByteVector(5, 0);
  for (const Case &c : {Case{"reaches past the marker", tooLong, true},
                        Case{"ends before the marker", fits, false}}) {
    SCOPED_TRACE(c.name);
    const ByteVector bytes = original.mid(0, tagEnd) + c.stray + original.mid(tagEnd);
    ScratchFile s = ScratchFile::withBytes(bytes, ".flac");
    {
      FLAC::File f(s.name());
      ASSERT_TRUE(f.isValid());
      ASSERT_NE(f.ID3v2Tag(), nullptr);
      f.removeID3v2Tag();
      f.xiphComment(true)->setTitle("Comment Title");
      ASSERT_TRUE(f.save());
    }
    const ByteVector saved = ZembraTest::readFile(s.path());
    EXPECT_EQ(c.cut, saved.startsWith("fLaC"));
    // The marker is expected at 0 if the stray bytes were cut, otherwise at 15, directly behind
    // them. This also shows that the real tag is gone in both cases.
    EXPECT_EQ(c.cut ? 0 : static_cast<int>(c.stray.size()), saved.find("fLaC"));
    FLAC::File again(s.name());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.tag()->title(), "Comment Title");
    EXPECT_TRUE(flacTestPasses(s.path(), true));
  }
}

TEST(FLACFile, ID3v2TagRemovedInTheSaveThatRewritesTheCommentInItsPadding) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  // Walked before the ID3v2 tag is added, so the final check compares against the file as it first
  // was, after the tag has come and gone.
  const Layout before = walkFile(s.path(), false);
  {
    FLAC::File f(s.name());
    f.ID3v2Tag(true)->setTitle("Front");
    ASSERT_TRUE(f.save());
  }
  ASSERT_TRUE(ZembraTest::readFile(s.path()).startsWith("ID3"));
  {
    // A new object reads the tag from disk. Its single save both moves the stream to the front and
    // rewrites the comment, so the position of the comment must agree with the removal.
    FLAC::File f(s.name());
    f.removeID3v2Tag();
    f.tag()->setTitle("Changed with it");
    ASSERT_TRUE(f.save());
  }
  EXPECT_TRUE(ZembraTest::readFile(s.path()).startsWith("fLaC"));
  EXPECT_TRUE(savedIntact(before, s.path(), false));
  FLAC::File again(s.name());
  EXPECT_EQ(again.ID3v2Tag(), nullptr);
  EXPECT_EQ(again.tag()->title(), "Changed with it");
}

TEST(FLACFile, NewID3v2TagJoinsTheViewAfterSaving) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  const Layout before = walkFile(s.path(), false);
  {
    FLAC::File f(s.name());
    // Made through the accessor, the tag is written but not part of the view yet.
    f.ID3v2Tag(true)->setTitle("Front");
    f.tag()->setArtist("Artist 1");
    EXPECT_EQ(f.ID3v2Tag()->artist(), "");
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(savedIntact(before, s.path(), false));
    EXPECT_TRUE(ZembraTest::readFile(s.path()).startsWith("ID3"));

    // Every offset moved by the new tag; the next save must still find the comment block.
    f.tag()->setTitle("Both");
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(savedIntact(before, s.path(), false));
  }
  FLAC::File again(s.name());
  // The title was set through the view after the first save, by which time the ID3v2 tag belonged
  // to it. Both tags must therefore hold the same title.
  EXPECT_EQ(again.xiphComment()->title(), "Both");
  ASSERT_NE(again.ID3v2Tag(), nullptr);
  EXPECT_EQ(again.ID3v2Tag()->title(), "Both");
  EXPECT_EQ(again.tag()->artist(), "Artist 1");
}

TEST(FLACFile, NewID3v1TagIsAppended) {
  ScratchFile s = ScratchFile::copyOf("flac-picture.flac");
  const long size = static_cast<long>(ZembraTest::readFile(s.path()).size());
  {
    FLAC::File f(s.name());
    f.ID3v1Tag(true)->setTitle("Tail");
    ASSERT_TRUE(f.save());
    // An ID3v1 tag has a fixed size of 128 bytes. The length must grow by that once and stay there
    // on the second save, or a second tag would have been appended.
    EXPECT_EQ(f.length(), size + 128);
    // Written in place the second time.
    f.ID3v1Tag()->setTitle("Tail 2");
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.length(), size + 128);
  }
  FLAC::File again(s.name());
  ASSERT_NE(again.ID3v1Tag(), nullptr);
  EXPECT_EQ(again.ID3v1Tag()->title(), "Tail 2");
  // The comment's title takes precedence in the view; the ID3v1 title is visible only through its
  // own accessor.
  EXPECT_EQ(again.tag()->title(), "Picture Title");
  EXPECT_TRUE(flacTestPasses(s.path(), true));
}

TEST(FLACFile, TwoCommentBlocks) {
  // A second comment block after the first: as metaflac, mutagen and players do, the values
  // come from the first, a save writes there and the second stays as it was.
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("flac-tagged-padding.flac"));
  const Layout layout = walk(original, false);
  ASSERT_TRUE(layout.ok);
  // The insertion below relies on this fixture's order, with the comment at index 2 and a further
  // block at index 3.
  ASSERT_EQ(layout.blocks[2].type, 4);
  Ogg::XiphComment second;
  second.setTitle("Second");
  const ByteVector body = second.render(false);
  const long at = layout.blocks[3].offset;
  ByteVector bytes = original.mid(0, static_cast<unsigned int>(at));
  // Not marked last, because the blocks from index 3 of the original follow it and include the one
  // that carries the flag.
  bytes.append(blockHeader(4, false, body.size()));
  bytes.append(body);
  bytes.append(original.mid(static_cast<unsigned int>(at)));
  ScratchFile s = ScratchFile::withBytes(bytes, ".flac");
  {
    FLAC::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "Flac Title");
    EXPECT_EQ(f.tag()->artist(), "Flac Artist");
    f.tag()->setTitle("Saved");
    ASSERT_TRUE(f.save());
  }
  FLAC::File again(s.name());
  EXPECT_EQ(again.tag()->title(), "Saved");
  EXPECT_EQ(again.tag()->artist(), "Flac Artist");
  const Layout after = walkFile(s.path(), false);
  ASSERT_TRUE(after.ok);
  // savedIntact() cannot be used here, as it demands a single comment block, so the count, the
  // second body and the audio are checked one by one.
  ASSERT_EQ(countType(after, 4), 2);
  // Index 3 also shows that no padding was put between the two comments, although "Saved" is five
  // bytes shorter than "Flac Title".
  EXPECT_EQ(after.blocks[3].body, body);
  EXPECT_EQ(after.audio, layout.audio);
}

TEST(FLACFile, DamagedStreamsAreInvalidAndNotWritten) {
  const ByteVector good = ZembraTest::readFile(ZembraTest::dataPath("flac-tagged-padding.flac"));
  const Layout layout = walk(good, false);
  ASSERT_TRUE(layout.ok);
  const unsigned int seekTable = static_cast<unsigned int>(layout.blocks[1].offset);

  // Overwrites bytes of a copy in place without changing its size. The offset plus the length of
  // the patch must lie within the file, as nothing checks it.
  auto patched = [&](unsigned int offset, const ByteVector &with) {
    ByteVector v = good;
    for (unsigned int i = 0; i < with.size(); ++i)
      v[static_cast<int>(offset + i)] = with[static_cast<int>(i)];
    return v;
  };

  struct Case {
    const char *what;
    ByteVector bytes;
    const char *message;
  };
  // Offset 4 is the STREAMINFO header, right behind the marker, and 0xFFFFFF is the largest length
  // a header can hold. The messages separate a missing marker, a wrong or absent first block, and
  // a stream that ends too early. The case without audio is one that walk() accepts and the
  // library must refuse.
  const Case cases[] = {
      {"no marker", patched(0, "fLaX"), "FLAC::File::scan() -- FLAC stream not found"},
      {"first block not STREAMINFO", patched(4, blockHeader(1, false, 34)),
       "FLAC::File::scan() -- invalid FLAC stream"},
      {"STREAMINFO past the end", patched(4, blockHeader(0, false, 0xFFFFFF)),
       "FLAC::File::scan() -- FLAC stream corrupted"},
      {"block length past the end", patched(seekTable, blockHeader(3, false, 0xFFFFF0)),
       "FLAC::File::scan() -- FLAC stream corrupted"},
      {"truncated in the metadata", good.mid(0, 100),
       "FLAC::File::scan() -- FLAC stream corrupted"},
      {"no audio after the last block", good.mid(0, static_cast<unsigned int>(layout.audioStart)),
       "FLAC::File::scan() -- FLAC stream corrupted"},
      {"marker alone", ByteVector("fLaC"), "FLAC::File::scan() -- invalid FLAC stream"},
      {"empty file", ByteVector(), "FLAC::File::scan() -- FLAC stream not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".flac");
    // The capture has to start before the File is made, because opening the file is what scans it
    // and prints the message.
    ZembraTest::StderrCapture err;
    {
      FLAC::File f(s.name());
      EXPECT_FALSE(f.isValid());
      EXPECT_EQ(f.tag(), nullptr);
      EXPECT_EQ(f.audioProperties(), nullptr);
      EXPECT_TRUE(f.streamInfoData().isEmpty());
      // Saving an invalid file must report failure as well as leave the bytes alone, which is
      // compared below after the object is gone.
      EXPECT_FALSE(f.save());
    }
    EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
    EXPECT_EQ(ZembraTest::readFile(s.path()), c.bytes);
  }
}

TEST(FLACFile, ShortStreamInfoGivesEmptyProperties) {
  ByteVector bytes("fLaC");
  // A full STREAMINFO has 34 bytes. These 10 cover only the block and frame sizes and stop just
  // before the sample rate, so the properties must come out as zero without reading beyond the
  // data. The block is the only one and thus marked last.
  bytes.append(blockHeader(0, true, 10));
  bytes.append(ByteVector(10, '\x11'));
  bytes.append(ByteVector(200, '\xFF'));
  ScratchFile s = ScratchFile::withBytes(bytes, ".flac");
  FLAC::File f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_EQ(f.streamInfoData().size(), 10u);
  EXPECT_EQ(f.audioProperties()->sampleRate(), 0);
  EXPECT_EQ(f.audioProperties()->length(), 0);
  EXPECT_EQ(f.streamLength(), 200);
}

TEST(FLACFile, CommentTooLargeForABlockIsNotWritten) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  const ByteVector original = ZembraTest::readFile(s.path());
  FLAC::File f(s.name());
  // A block length has 24 bits, at most 16777215. The text alone is 16777216 bytes, one too many
  // even before the field name and the other parts of the comment are added.
  f.tag()->setComment(String(std::string(1u << 24, 'c')));
  ZembraTest::StderrCapture err;
  EXPECT_FALSE(f.save());
  EXPECT_NE(err.text().find("FLAC::File::save() -- The Xiph comment is too large"),
            std::string::npos);
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);

  // Just under the limit still fits.
  const unsigned int room = (1u << 24) - 1 - (f.xiphComment()->render(false).size() - (1u << 24));
  // The room is the limit less what the comment needs besides this text. If the first rendering
  // took 16777316 bytes, that overhead is 100 and the room 16777115. This works because each 'c'
  // takes one byte and setting the comment replaces the earlier text.
  f.tag()->setComment(String(std::string(room, 'c')));
  ASSERT_EQ(f.xiphComment()->render(false).size(), (1u << 24) - 1);
  // The same object is used again, so the refused save must have left it able to write.
  ASSERT_TRUE(f.save());
  FLAC::File again(s.name());
  EXPECT_EQ(again.tag()->comment().size(), room);
}

TEST(FLACFile, ReadOnlyFileIsNotSaved) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  const ByteVector original = ZembraTest::readFile(s.path());
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  // Permission bits do not stop root, so privileges are dropped first, and this happens in the
  // child process that EXPECT_EXIT runs so that the other tests keep theirs. The child reports
  // through its exit code: 0 only if the file was valid, the save failed and the expected message
  // was printed.
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        FLAC::File f(s.name());
        f.tag()->setTitle("x");
        const bool ok = f.isValid() && !f.save() &&
                        err.text().find("FLAC::File::save() - Cannot save to a read only "
                                        "file.") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent process compares the bytes, as reading is still allowed with mode 0444.
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}
