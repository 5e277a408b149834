// The generic fields of an ID3v2 tag read straight from its bytes agree with those read from
// its frames, and the frames made afterwards render as those made at once: every fixture's tags
// and hand-built ones, each read with the frames left unmade, with them made first and through
// a factory of the caller's own.
#include "id3v2framefactory.h"
#include "id3v2synchdata.h"
#include "id3v2tag.h"
#include "id3v2testbytes.h"
#include "plainfile.h"
#include "testsupport.h"
#include "zfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace Zembra;
using namespace ID3v2Test;
using ZembraTest::PlainFile;
using ZembraTest::ScratchFile;

namespace {

// A factory of the caller's own that changes nothing: its tags make their frames at once.
class OwnFactory : public ID3v2::FrameFactory {};

struct Fields {
  String title, artist, album, comment, genre;
  unsigned int year = 0, track = 0;
  bool empty = true;
  // The tag rendered after the fields were read: the frames made late are those made at once.
  ByteVector rendered;
};

Fields fieldsOf(const ID3v2::Tag &tag) {
  Fields f;
  f.title = tag.title();
  f.artist = tag.artist();
  f.album = tag.album();
  f.comment = tag.comment();
  f.genre = tag.genre();
  f.year = tag.year();
  f.track = tag.track();
  f.empty = tag.isEmpty();
  return f;
}

enum class Way { Lazily, FramesFirst, OwnFactory };

Fields readAt(const std::string &path, long offset, Way way) {
  PlainFile file(path.c_str());
  static OwnFactory own;
  ID3v2::Tag tag(&file, offset,
                 way == Way::OwnFactory ? static_cast<const ID3v2::FrameFactory *>(&own)
                                        : ID3v2::FrameFactory::instance());
  if (way == Way::FramesFirst) tag.frames();
  Fields f = fieldsOf(tag);
  f.rendered = tag.render();
  return f;
}

void expectSame(const Fields &a, const Fields &b, const std::string &where) {
  SCOPED_TRACE(where);
  for (const auto &pair : {std::make_pair(&a.title, &b.title), std::make_pair(&a.artist, &b.artist),
                           std::make_pair(&a.album, &b.album),
                           std::make_pair(&a.comment, &b.comment),
                           std::make_pair(&a.genre, &b.genre)}) {
    EXPECT_EQ(pair.first->to8Bit(true), pair.second->to8Bit(true));
    EXPECT_EQ(pair.first->isNull(), pair.second->isNull());
  }
  EXPECT_EQ(a.year, b.year);
  EXPECT_EQ(a.track, b.track);
  EXPECT_EQ(a.empty, b.empty);
  EXPECT_TRUE(a.rendered == b.rendered);
}

// Reads the tag at `offset` of the file the three ways and compares; the fields as read lazily.
Fields compareAt(const std::string &path, long offset, const std::string &where) {
  const Fields lazy = readAt(path, offset, Way::Lazily);
  expectSame(lazy, readAt(path, offset, Way::FramesFirst), where + " (frames first)");
  expectSame(lazy, readAt(path, offset, Way::OwnFactory), where + " (own factory)");
  return lazy;
}

TEST(ID3v2Lazy, EveryFixtureTagReadsAsItsFrames) {
  const std::filesystem::path root = ZembraTest::dataPath("");
  unsigned int tags = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    const ByteVector bytes = ZembraTest::readFile(path);
    // Tags at the head, in chunks of RIFF and AIFF files, or after other data: every place
    // that shows a tag header of version 2.2 to 2.4.
    for (int at = bytes.find("ID3"); at >= 0; at = bytes.find("ID3", static_cast<unsigned>(at) + 1)) {
      const unsigned char version = static_cast<unsigned char>(bytes.at(static_cast<unsigned>(at) + 3));
      if (version < 2 || version > 4) continue;
      compareAt(path, at, path + " at " + std::to_string(at));
      ++tags;
    }
  }
  // The fixtures hold tags of every version; finding none would compare nothing.
  EXPECT_GT(tags, 0u);
}

ByteVector utf16(const char *s, bool bom, bool little) {
  ByteVector v;
  if (bom) v.append(little ? bytes({0xff, 0xfe}) : bytes({0xfe, 0xff}));
  for (const char *p = s; *p; ++p) {
    if (little) {
      v.append(*p);
      v.append(char(0));
    } else {
      v.append(char(0));
      v.append(*p);
    }
  }
  return v;
}

ByteVector text(int encoding, const ByteVector &t) {
  return ByteVector(static_cast<char>(encoding)) + t;
}

ByteVector comm(int encoding, const ByteVector &description, const ByteVector &t) {
  const ByteVector terminator = (encoding == 1 || encoding == 2) ? ByteVector(2, 0) : ByteVector(1, 0);
  return ByteVector(static_cast<char>(encoding)) + ByteVector("eng") + description + terminator + t;
}

struct Case {
  const char *description;
  unsigned int version;
  ByteVector body;
  char tagFlags;
};

std::vector<Case> handBuiltCases() {
  const ByteVector le = utf16("Le", true, true), be = utf16("Be", true, false);
  std::vector<Case> cases;
  cases.push_back({"encodings of version 2.4", 4,
                   frame(4, "TIT2", text(3, ByteVector("T\xc3\xa9tel"))) +
                       frame(4, "TPE1", text(0, ByteVector("Art\xe9"))) +
                       frame(4, "TALB", text(1, le)) +
                       frame(4, "COMM", comm(2, ByteVector(), utf16("c", false, false))) +
                       frame(4, "TCON", text(0, ByteVector("(13)"))) +
                       frame(4, "TDRC", text(1, utf16("2004-05-06", true, false))) +
                       frame(4, "TRCK", text(2, utf16("3/12", false, false))),
                   0});
  cases.push_back({"several values, empty and odd ones", 4,
                   frame(4, "TIT2", text(0, ByteVector("a\0b\0", 4))) +
                       frame(4, "TPE1", ByteVector(char(0))) +
                       frame(4, "TALB", text(1, be + ByteVector(2, 0) + le)) +
                       frame(4, "TCON", text(0, ByteVector("17\0Rock", 7))) +
                       frame(4, "TDRC", text(0, ByteVector("\0" "1999", 5))) +
                       frame(4, "TRCK", text(3, ByteVector("-5"))) +
                       frame(4, "TIT2", text(0, ByteVector("second"))),
                   0});
  cases.push_back({"genre references and numbers", 4,
                   frame(4, "TCON", text(0, ByteVector(""))) + frame(4, "TIT2", text(9, ByteVector("x"))),
                   0});
  cases.push_back({"version 2.3 in UTF-16 with a date to merge", 3,
                   frame(3, "TIT2", text(1, le)) + frame(3, "TYER", text(1, utf16("1999", true, true))) +
                       frame(3, "TDAT", text(1, utf16("0512", true, true))) +
                       frame(3, "TIME", text(0, ByteVector("1230"))) +
                       frame(3, "TCON", text(0, ByteVector("(17)(RX)Remixed"))) +
                       frame(3, "TRCK", text(1, utf16("07/9", false, true))),
                   0});
  cases.push_back({"version 2.3 without a byte order mark", 3,
                   frame(3, "TPE1", text(1, utf16("x", false, true))) +
                       frame(3, "TYER", text(1, utf16("2001", false, true))) +
                       frame(3, "TRDC", text(0, ByteVector("1990"))) +
                       frame(3, "TCON", text(0, ByteVector("((paren"))),
                   0});
  cases.push_back({"version 2.2", 2,
                   frame(2, "TT2", text(0, ByteVector("two"))) + frame(2, "TP1", text(1, le)) +
                       frame(2, "TAL", text(0, ByteVector("al"))) +
                       frame(2, "COM", comm(0, ByteVector(), ByteVector("c2"))) +
                       frame(2, "TCO", text(0, ByteVector("(RX)"))) +
                       frame(2, "TYE", text(0, ByteVector("1988"))) +
                       frame(2, "TRK", text(0, ByteVector("4"))) + frame(2, "TIM", text(0, ByteVector("1"))),
                   0});
  cases.push_back({"comments: described ones and a mark alone", 4,
                   frame(4, "COMM", comm(0, ByteVector("iTunNORM"), ByteVector("norm"))) +
                       frame(4, "COMM", comm(1, bytes({0xff, 0xfe}), utf16("mark", true, true))) +
                       frame(4, "COMM", comm(0, ByteVector(), ByteVector("plain"))),
                   0});
  cases.push_back({"only a described comment, and a short one", 4,
                   frame(4, "COMM", ByteVector("\0en", 3)) +
                       frame(4, "COMM", comm(3, ByteVector("d"), ByteVector("described"))),
                   0});
  // Flags that add or transform the field bytes.
  cases.push_back({"an unsynchronised title", 4,
                   frame(4, "TIT2", unsynchronise(text(0, bytes({'a', 0xff, 0xe0, 'b'}))), 0, 0x02) +
                       frame(4, "TPE1", text(0, ByteVector("p"))),
                   0});
  cases.push_back({"a data length indicator and a group", 4,
                   frame(4, "TALB", ID3v2::synchSafeFromUInt(3) + text(0, ByteVector("abcdef")), 0, 0x01) +
                       frame(4, "TPE1", ByteVector("\x07") + text(0, ByteVector("g")), 0, 0x40) +
                       frame(4, "COMM", ID3v2::synchSafeFromUInt(4) + comm(0, ByteVector(), ByteVector("long")), 0,
                             0x01),
                   0});
  cases.push_back({"encrypted and compressed frames", 4,
                   frame(4, "TIT2", ByteVector("\x01") + text(0, ByteVector("secret")), 0, 0x04) +
                       frame(4, "TCON", ID3v2::synchSafeFromUInt(9) + ByteVector("notzlib"), 0, 0x09) +
                       frame(4, "TIT2", text(0, ByteVector("open"))),
                   0});
  cases.push_back({"version 2.3 compressed and encrypted", 3,
                   frame(3, "TPE1", ByteVector::fromUInt(5) + ByteVector("junk"), 0, char(0x80)) +
                       frame(3, "TALB", ByteVector("\x01") + text(0, ByteVector("a")), 0, 0x40) +
                       frame(3, "TRCK", ByteVector("\x02") + text(0, ByteVector("8")), 0, 0x20),
                   0});
  cases.push_back({"a whole version 2.4 tag unsynchronised", 4,
                   frame(4, "TIT2", unsynchronise(text(0, bytes({'u', 0xff, 0xf0})))) +
                       frame(4, "TYER", text(0, ByteVector("2010"))),
                   char(0x80)});
  cases.push_back({"a whole version 2.3 tag unsynchronised", 3,
                   unsynchronise(frame(3, "TIT2", text(0, bytes({'u', 0xff, 0xf0}))) +
                                 frame(3, "TRCK", text(0, ByteVector("12")))),
                   char(0x80)});
  cases.push_back({"an old year in version 2.4, a frame of size 0 and one cut short", 4,
                   frame(4, "TYER", text(0, ByteVector("1977"))) + ByteVector("TPE2\0\0\0\0\0\0", 10) +
                       frame(4, "TPE1", text(0, ByteVector("after"))) +
                       ByteVector("TALB\0\0\0\x7f\0\0\0cut", 14),
                   0});
  cases.push_back({"frames before a large padding", 3,
                   frame(3, "TIT2", text(0, ByteVector("padded"))) +
                       frame(3, "TCON", text(0, ByteVector("(9)"))) + ByteVector(40000, 0),
                   0});
  // Plain integers as frame sizes, as old iTunes wrote them, on a frame of 200 bytes.
  const ByteVector longTitle = text(0, ByteVector(199, 'l'));
  cases.push_back({"plain-integer frame sizes", 4,
                   ByteVector("TIT2") + ByteVector::fromUInt(longTitle.size()) + ByteVector(2, 0) +
                       longTitle + ByteVector("TPE1") + ByteVector::fromUInt(2) + ByteVector(2, 0) +
                       text(0, ByteVector("p")),
                   0});
  // A tag large enough to be read frame by frame from the file: text frames around a large
  // picture and a title too long for one read.
  const ByteVector picture = ByteVector("\0image/png\0\x03\0", 13) + ByteVector(40000, 'p');
  cases.push_back({"a large tag read from the file", 4,
                   frame(4, "TPE1", text(0, ByteVector("before"))) + frame(4, "APIC", picture) +
                       frame(4, "TIT2", text(0, ByteVector(3000, 't'))) +
                       frame(4, "COMM", comm(0, ByteVector(), ByteVector("after"))) +
                       frame(4, "TRCK", text(0, ByteVector("5"))) + ByteVector(30000, 0),
                   0});
  return cases;
}

TEST(ID3v2Lazy, HandBuiltTagsReadAsTheirFrames) {
  for (const Case &c : handBuiltCases()) {
    const ByteVector bytesOfTag = tag(c.version, c.body, c.tagFlags);
    ScratchFile f = ScratchFile::withBytes(bytesOfTag, ".tag");
    const Fields lazy = compareAt(f.path(), 0, c.description);
    // Every case holds a frame the generic fields read.
    EXPECT_FALSE(lazy.empty) << c.description;
  }
}

// Frames are made as the factory stood when the tag was read, however late they are made. The
// process-wide factory cannot be set back: the change is made in a child process.
TEST(ID3v2Lazy, FramesMadeLaterKeepTheEncodingOfTheRead) {
  const ByteVector body = frame(4, "TIT2", text(0, ByteVector("t"))) +
                          frame(4, "COMM", comm(0, ByteVector(), ByteVector("c")));
  ScratchFile f = ScratchFile::withBytes(tag(4, body), ".tag");
  EXPECT_EXIT(
      {
        PlainFile file(f.name());
        ID3v2::Tag lazy(&file, 0);
        ID3v2::Tag made(&file, 0);
        made.frames();
        ID3v2::FrameFactory::instance()->setDefaultTextEncoding(String::UTF16);
        const bool sameAsRead = lazy.title() == made.title() && lazy.render() == made.render();
        // A tag read now takes the forced encoding: the comparison above can tell.
        const bool forcedShows = ID3v2::Tag(&file, 0).render() != made.render();
        std::exit(sameAsRead && forcedShows ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
