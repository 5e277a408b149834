// Ogg::FLAC::File: a flac --ogg file read and saved (checked with flac and mutagen), and
// hand-built streams for both mappings, missing comment blocks and damaged streams.
#include <gtest/gtest.h>

#include "oggflacfile.h"
#include "oggpage.h"
#include "testsupport.h"
#include "xiphcomment.h"
#include "zbytevectorlist.h"

#include <sys/stat.h>

#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

// A FLAC metadata block header is one byte with the last-block flag (0x80) and the type, then a
// 24-bit big-endian length. The length is first written as 32 bits and its top byte is then
// overwritten, so it must stay below 1 << 24. A last comment block of 20 bytes gives 84 00 00 14.
ByteVector blockHeader(int type, bool last, unsigned int length) {
  ByteVector h = ByteVector::fromUInt(length, true);
  h[0] = static_cast<char>(type | (last ? 0x80 : 0));
  return h;
}

// STREAMINFO block: 8000 Hz, mono, 16 bits, 3.5 seconds.
ByteVector streamInfoBlock(bool last) {
  ByteVector body(10, '\0');
  // These 32 bits pack the sample rate in 20, the channels minus one in 3, the sample width minus
  // one in 5, and the top 4 bits of the 36-bit sample count, zero here. The next word is the rest
  // of the count: 28000 samples at 8000 Hz.
  body.append(ByteVector::fromUInt((8000u << 12) | (0u << 9) | (15u << 4), true));
  body.append(ByteVector::fromUInt(28000, true));
  // The zeroed audio MD5 brings the body to 10 + 4 + 4 + 16 = 34 bytes, the fixed size of
  // STREAMINFO.
  body.append(ByteVector(16, '\0'));
  return blockHeader(0, last, body.size()) + body;
}

ByteVector commentBlock(const char *title, bool last) {
  Ogg::XiphComment c;
  c.setTitle(title);
  // The block length is taken from the rendered bytes, so header and body agree for any title.
  const ByteVector body = c.render(false);
  return blockHeader(4, last, body.size()) + body;
}

ByteVector mappingHeader(unsigned char major = 1) {
  // The literal is split because F is a hex digit and would otherwise be read as part of the \x7F
  // escape.
  ByteVector v("\x7F"
               "FLAC",
               5);
  v.append(static_cast<char>(major));
  v.append(char(0));
  // The length is passed because the literal starts with a zero byte, where a C string would end.
  v.append(ByteVector("\x00\x02", 2));
  v.append("fLaC");
  return v;
}

// One packet a page; the last page ends the stream. The audio packet begins like a block
// header without the last flag, so a walk that misses the real last block runs off the end.
ByteVector stream(const std::vector<ByteVector> &packets) {
  ByteVector out;
  std::vector<ByteVector> all = packets;
  // Split again, since the a of "audio" would run into the \x05 escape. Read as a block header,
  // the first four bytes mean type 0, not last, 5 bytes long, which is just what follows.
  all.push_back(ByteVector("\x00\x00\x00\x05"
                           "audio",
                           9));
  for (size_t i = 0; i < all.size(); ++i) {
    ByteVectorList list;
    list.append(all[i]);
    // Page numbers equal packet indexes because no packet shares or spans a page. The same serial
    // number on each page keeps them one logical stream.
    Ogg::Page page(list, 0x5151, static_cast<int>(i), false, true, i + 1 == all.size());
    out.append(page.render());
  }
  return out;
}

std::string decodedMd5(const std::string &path) {
  std::string out;
  // The hash is only compared with another one from this function, taken before and after a save,
  // so no expected value has to be stored.
  EXPECT_EQ(ZembraTest::run("flac -d -s -c " + shellQuote(path) + " | md5sum", &out), 0);
  return out;
}

std::string mutagenTitle(const std::string &path) {
  std::string out;
  // The exit status is not checked here: stderr goes into the result, so a Python error shows up
  // as a title that does not match. Several title values would come back joined by a bar and fail
  // the comparison too.
  ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen.oggflac; "
                  "t = mutagen.oggflac.OggFLAC(sys.argv[1]).tags; "
                  "sys.stdout.write(\"|\".join(t[\"title\"]))' " +
                      shellQuote(path) + " 2>&1",
                  &out);
  return out;
}

} // namespace

TEST(OggFLACFile, ReadsAndSavesAFlacOggFile) {
  ScratchFile s = ScratchFile::copyOf("oggflac-tagged.oga");
  const bool haveFlac = ZembraTest::haveTool("flac");
  const bool haveMutagen =
      ZembraTest::run("/usr/bin/python3 -c 'import mutagen.oggflac' >/dev/null 2>&1") == 0;
  // Taken before the first save, as the audio the saved file must still decode to.
  const std::string md5 = haveFlac ? decodedMd5(s.path()) : "";
  {
    Ogg::FLAC::File f(s.name());
    ASSERT_TRUE(f.isValid());
    ASSERT_NE(f.tag(), nullptr);
    EXPECT_EQ(f.tag()->title(), "Ogg Title");
    EXPECT_EQ(f.tag()->artist(), "Ogg Artist");
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_EQ(f.audioProperties()->length(), 1);
    EXPECT_EQ(f.audioProperties()->sampleRate(), 8000);
    EXPECT_EQ(f.audioProperties()->channels(), 1);
    EXPECT_EQ(f.audioProperties()->sampleWidth(), 16);
    EXPECT_EQ(f.streamInfoData().size(), 34u);
    // The bodies of STREAMINFO, a one-point SEEKTABLE, the comment and 100 bytes of padding.
    EXPECT_EQ(f.streamLength(), f.length() - 34 - 18 - f.xiphCommentData().size() - 100);

    // Saved twice through the same object: grown over the page's old size, then shrunk.
    const String longTitle = String(std::string(5000, 't'));
    f.tag()->setTitle(longTitle);
    ASSERT_TRUE(f.save());
    // After a save the object must hold the comment as written, not as first read. The second save
    // below starts from that state.
    EXPECT_EQ(f.xiphCommentData().size(), f.tag()->render(true).size());
    if (haveMutagen) {
      EXPECT_EQ(mutagenTitle(s.path()), longTitle.to8Bit());
    }
    f.tag()->setTitle("Second save");
    ASSERT_TRUE(f.save());
  }
  if (haveFlac) {
    EXPECT_EQ(ZembraTest::run("flac -t -s " + shellQuote(s.path()) + " 2>&1"), 0);
    EXPECT_EQ(decodedMd5(s.path()), md5);
  }
  if (haveMutagen) {
    EXPECT_EQ(mutagenTitle(s.path()), "Second save");
  }
  // A fresh object has nothing cached, so these values come from the file. The artist was never
  // set and must have survived both saves.
  Ogg::FLAC::File again(s.name());
  ASSERT_TRUE(again.isValid());
  EXPECT_EQ(again.tag()->title(), "Second save");
  EXPECT_EQ(again.tag()->artist(), "Ogg Artist");
  EXPECT_EQ(again.audioProperties()->sampleRate(), 8000);
}

TEST(OggFLACFile, BothMappingsFindAndRewriteTheCommentPacket) {
  struct Case {
    const char *what;
    std::vector<ByteVector> packets;
  };
  // The mappings differ in where the comment sits: with the mapping header STREAMINFO shares
  // packet 0 and the comment is packet 1; with the bare marker STREAMINFO is packet 1 and the
  // comment packet 2. In the third case the padding carries the last flag, so the rewritten
  // comment must not gain it.
  const Case cases[] = {
      {"mapping header", {mappingHeader() + streamInfoBlock(false), commentBlock("Old", true)}},
      {"bare marker", {ByteVector("fLaC"), streamInfoBlock(false), commentBlock("Old", true)}},
      {"comment before padding",
       {mappingHeader() + streamInfoBlock(false), commentBlock("Old", false),
        blockHeader(1, true, 20) + ByteVector(20, '\0')}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(stream(c.packets), ".oga");
    {
      Ogg::FLAC::File f(s.name());
      ASSERT_TRUE(f.isValid());
      EXPECT_EQ(f.tag()->title(), "Old");
      // 28000 samples at 8000 Hz are 3.5 seconds, cut to whole seconds.
      EXPECT_EQ(f.audioProperties()->length(), 3);
      EXPECT_EQ(f.audioProperties()->sampleRate(), 8000);
      // The title grows from 3 to 14 bytes, so the length in the block header has to be rewritten
      // along with the body.
      f.tag()->setTitle("New and longer");
      ASSERT_TRUE(f.save());
    }
    // Reading again only completes when the last-block flags came through the save as they were.
    Ogg::FLAC::File again(s.name());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.tag()->title(), "New and longer");
  }
}

TEST(OggFLACFile, FirstCommentBlockWins) {
  // As metaflac and mutagen do: the first comment block is read and written, a later one kept.
  const ByteVector first = commentBlock("First", false);
  const ByteVector second = commentBlock("Second", true);
  ScratchFile s = ScratchFile::withBytes(
      stream({mappingHeader() + streamInfoBlock(false), first, second}), ".oga");
  {
    Ogg::FLAC::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "First");
    // Both comment bodies are left out of the stream length, not just the one in use. The minus 4
    // takes off each block's header, as only bodies count.
    EXPECT_EQ(f.streamLength(),
              f.length() - 34 - static_cast<long>(first.size() - 4 + second.size() - 4));
    f.tag()->setTitle("Saved");
    ASSERT_TRUE(f.save());
  }
  Ogg::FLAC::File again(s.name());
  EXPECT_EQ(again.tag()->title(), "Saved");
  // The search is for the whole second block, header included, so a changed length or last flag
  // would fail it as well.
  EXPECT_NE(ZembraTest::readFile(s.path()).find(second), -1);
}

TEST(OggFLACFile, StreamWithoutCommentBlockIsNotSaved) {
  const ByteVector bytes = stream(
      {mappingHeader() + streamInfoBlock(false), blockHeader(1, true, 10) + ByteVector(10, '\0')});
  ScratchFile s = ScratchFile::withBytes(bytes, ".oga");
  Ogg::FLAC::File f(s.name());
  ASSERT_TRUE(f.isValid());
  ASSERT_NE(f.tag(), nullptr);
  EXPECT_TRUE(f.tag()->isEmpty());
  EXPECT_EQ(f.audioProperties()->sampleRate(), 8000);
  // The tag exists and takes changes although there is no packet to hold them; the failure only
  // appears at save.
  f.tag()->setTitle("Nowhere to go");
  ZembraTest::StderrCapture err;
  EXPECT_FALSE(f.save());
  EXPECT_NE(err.text().find("Ogg::FLAC::File::save() -- The stream has no comment block"),
            std::string::npos);
  EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
}

// The refusal names the Ogg FLAC save, the function that refuses.
TEST(OggFLACFile, ReadOnlySaveFailsInItsOwnName) {
  const ByteVector bytes =
      stream({mappingHeader() + streamInfoBlock(false), commentBlock("Old", true)});
  ScratchFile s = ScratchFile::withBytes(bytes, ".oga");
  // File modes do not stop root, so the child process below drops its privileges before it opens
  // the file.
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  // The exit test runs in a child process, so the dropped privileges do not reach later tests. The
  // child reports through its exit code, and the message is checked inside it, which is why the
  // pattern here is empty.
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        Ogg::FLAC::File f(s.name());
        f.tag()->setTitle("New");
        bool ok = f.isValid() && !f.save();
        ok = ok && err.text().find("Zembra: Ogg::FLAC::File::save() - Cannot save to a read "
                                   "only file.") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
}

TEST(OggFLACFile, DamagedStreamsAreInvalid) {
  struct Case {
    const char *what;
    ByteVector bytes;
    const char *message;
  };
  ByteVector wrongName = mappingHeader();
  // Index 4 is the C after 0x7F, F, L and A, so the signature becomes FLAX and all else stays
  // valid.
  wrongName[4] = 'X';
  // Each stream is damaged in one respect, so that alone can cause the refusal. The wrong first
  // block still has 34 bytes and differs only in type. The cut at 28 + 4 keeps one page: 27 header
  // bytes, one lacing value and the four marker bytes, which drops the audio page.
  const Case cases[] = {
      {"not FLAC", stream({wrongName + streamInfoBlock(true)}), ""},
      {"major version 2", stream({mappingHeader(2) + streamInfoBlock(true)}), ""},
      {"first block not STREAMINFO",
       stream({mappingHeader() + blockHeader(1, true, 34) + ByteVector(34, '\0')}),
       "Ogg::FLAC::File::scan() -- Invalid Ogg/FLAC stream"},
      {"bare marker without STREAMINFO packet", stream({ByteVector("fLaC")}).mid(0, 28 + 4), ""},
      {"stream ends before the last block",
       stream({mappingHeader() + streamInfoBlock(false), commentBlock("x", false)}), ""},
      {"no Ogg page", ByteVector("fLaC plain"), ""},
      {"empty packet 0", stream({ByteVector()}), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".oga");
    ZembraTest::StderrCapture err;
    {
      Ogg::FLAC::File f(s.name());
      EXPECT_FALSE(f.isValid());
      EXPECT_EQ(f.audioProperties(), nullptr);
      EXPECT_FALSE(f.save());
    }
    // An empty message is found in any text, so only the case that names one checks the output.
    EXPECT_NE(err.text().find(c.message), std::string::npos) << err.text();
    EXPECT_EQ(ZembraTest::readFile(s.path()), c.bytes);
  }
}

TEST(OggFLACFile, CommentTooLargeForABlockIsNotWritten) {
  ScratchFile s = ScratchFile::copyOf("oggflac-tagged.oga");
  const ByteVector original = ZembraTest::readFile(s.path());
  Ogg::FLAC::File f(s.name());
  // A block length has 24 bits, at most 16777215. This value alone is 16777216 bytes, one too many
  // before field name and vendor are added.
  f.tag()->setComment(String(std::string(1u << 24, 'c')));
  EXPECT_FALSE(f.save());
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}
