// Ogg files with several logical streams: chained links, multiplexed streams and a Skeleton
// stream. The file follows one stream and leaves every other stream's pages as they were.
#include <gtest/gtest.h>

#include "oggflacfile.h"
#include "oggtestsupport.h"
#include "testsupport.h"
#include "vorbisfile.h"
#include "vorbisproperties.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Zembra;
using OggTest::PageLayout;
using OggTest::PiecesFile;
using OggTest::RawPage;
using ZembraTest::ScratchFile;
using ZembraTest::shellQuote;

namespace {

String utf8(const char *s) {
  return String(s, String::UTF8);
}

// The pages of each serial number, in file order, as bytes.
std::map<unsigned int, std::vector<ByteVector>> pagesBySerial(const ByteVector &bytes) {
  std::map<unsigned int, std::vector<ByteVector>> out;
  for (const RawPage &p : OggTest::walkPages(bytes))
    out[p.serial].push_back(
        bytes.mid(static_cast<unsigned int>(p.offset), static_cast<unsigned int>(p.size)));
  return out;
}

// Every page whole and checksummed, and each stream's pages numbered 0, 1, 2, ... (a chained
// file's links may share nothing but the file).
::testing::AssertionResult wellFormedStreams(const ByteVector &bytes) {
  bool complete = false;
  const std::vector<RawPage> pages = OggTest::walkPages(bytes, &complete);
  if (!complete) return ::testing::AssertionFailure() << "the pages do not fill the file";
  std::map<unsigned int, unsigned int> next;
  for (const RawPage &p : pages) {
    if (!p.checksumOk) return ::testing::AssertionFailure() << "bad checksum at " << p.offset;
    if (p.sequence != next[p.serial])
      return ::testing::AssertionFailure() << "serial " << p.serial << " page " << p.sequence
                                           << " where " << next[p.serial] << " was due";
    next[p.serial] = p.sequence + 1;
  }
  return ::testing::AssertionSuccess();
}

// A Skeleton stream (its "fishead" page first, a "fisbone" page and an empty last page after the
// Vorbis headers) put around the Vorbis stream of a fixture, as Skeleton-aware muxers lay it out.
ByteVector withSkeleton() {
  const ByteVector vorbis =
      ZembraTest::readFile(ZembraTest::dataPath("vorbis-comment-field-only.ogg"));
  const std::vector<RawPage> pages = OggTest::walkPages(vorbis);
  ByteVector fishead("fishead");
  fishead.append(char(0));
  fishead.append(ByteVector::fromShort(3, false));
  fishead.append(ByteVector::fromShort(0, false));
  fishead.append(ByteVector(64 - fishead.size(), '\0'));
  ByteVector fisbone("fisbone");
  fisbone.append(char(0));
  fisbone.append(ByteVector::fromUInt(44, false));
  fisbone.append(ByteVector::fromUInt(pages[0].serial, false));
  fisbone.append(ByteVector(52 - fisbone.size(), '\0'));
  PageLayout head;
  head.pieces = {fishead};
  head.serial = 0x5ce1;
  PageLayout bone;
  bone.pieces = {fisbone};
  bone.serial = 0x5ce1;
  bone.sequence = 1;
  PageLayout last;
  last.pieces = {ByteVector()};
  last.serial = 0x5ce1;
  last.sequence = 2;
  last.eos = true;
  // The Vorbis stream's first two pages hold its three header packets.
  const unsigned int headersEnd = static_cast<unsigned int>(pages[2].offset);
  ByteVector out = OggTest::buildPage(head);
  out.append(vorbis.mid(0, headersEnd));
  out.append(OggTest::buildPage(bone));
  out.append(OggTest::buildPage(last));
  out.append(vorbis.mid(headersEnd));
  return out;
}

std::string mutagenTitle(const std::string &module, const std::string &cls,
                         const std::string &path) {
  std::string out;
  ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen." + module + " as m; t = m." + cls +
                      "(sys.argv[1]).tags; "
                      "sys.stdout.write(\"|\".join(t[\"title\"]))' " +
                      shellQuote(path) + " 2>&1",
                  &out);
  return out;
}

struct StreamsCase {
  const char *name;
  const char *fixture; // null: built by `make`
  ByteVector (*make)();
  bool oggFlac;
  const char *title;
  int length;     // seconds, of the followed stream; -1: not checked
  int sampleRate; // of the followed stream
};

void PrintTo(const StreamsCase &c, std::ostream *os) {
  *os << c.name;
}

class OggStreams : public ::testing::TestWithParam<StreamsCase> {};

} // namespace

// The followed stream's fields and length are read, a new title is saved into it alone, and
// every page of the other streams comes back byte for byte.
TEST_P(OggStreams, FollowsOneStream) {
  const StreamsCase &c = GetParam();
  const ByteVector before =
      c.fixture ? ZembraTest::readFile(ZembraTest::dataPath(c.fixture)) : c.make();
  ScratchFile s = ScratchFile::withBytes(before, c.oggFlac ? ".oga" : ".ogg");
  const String title = utf8("Saved tïtle ✓ that is longer than the one before");
  unsigned int followed = 0;
  {
    std::unique_ptr<Ogg::File> f;
    if (c.oggFlac)
      f.reset(new Ogg::FLAC::File(s.name()));
    else
      f.reset(new Vorbis::File(s.name()));
    ASSERT_TRUE(f->isValid());
    ASSERT_NE(f->tag(), nullptr);
    EXPECT_EQ(f->tag()->title(), utf8(c.title));
    ASSERT_NE(f->audioProperties(), nullptr);
    EXPECT_EQ(f->audioProperties()->sampleRate(), c.sampleRate);
    if (c.length >= 0) {
      EXPECT_EQ(f->audioProperties()->length(), c.length);
    }
    ASSERT_NE(f->firstPageHeader(), nullptr);
    followed = f->firstPageHeader()->streamSerialNumber();
    ASSERT_NE(f->lastPageHeader(), nullptr);
    EXPECT_EQ(f->lastPageHeader()->streamSerialNumber(), followed);
    f->tag()->setTitle(title);
    ASSERT_TRUE(f->save());
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_TRUE(wellFormedStreams(after));
  std::map<unsigned int, std::vector<ByteVector>> old = pagesBySerial(before);
  std::map<unsigned int, std::vector<ByteVector>> now = pagesBySerial(after);
  ASSERT_GT(old.size(), 1u);
  old.erase(followed);
  now.erase(followed);
  EXPECT_TRUE(old == now) << "another stream's pages changed";

  if (c.oggFlac) {
    Ogg::FLAC::File again(s.name());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.tag()->title(), title);
    EXPECT_EQ(mutagenTitle("oggflac", "OggFLAC", s.path()), title.to8Bit(true));
  } else {
    Vorbis::File again(s.name());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again.tag()->title(), title);
    if (c.length >= 0) {
      EXPECT_EQ(again.audioProperties()->length(), c.length);
    }
    EXPECT_EQ(mutagenTitle("oggvorbis", "OggVorbis", s.path()), title.to8Bit(true));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, OggStreams,
    ::testing::Values(
        // Before: the length of the second link (2 s).
        StreamsCase{"chained", "vorbis-chained-two-links.ogg", nullptr, false, "Link One", 1,
                    22050},
        // Before: the second stream's identification header taken for the comment header.
        StreamsCase{"multiplexed", "vorbis-two-streams-multiplexed.ogg", nullptr, false,
                    "Stream One", 1, 22050},
        StreamsCase{"video first", "vorbis-theora-video-first.ogg", nullptr, false, "Audio Title",
                    1, 22050},
        StreamsCase{"skeleton first", nullptr, withSkeleton, false, "Comment Title", 1, 22050},
        StreamsCase{"flac after vorbis", "oggflac-after-vorbis-multiplexed.oga", nullptr, true,
                    "Flac Title", -1, 8000}),
    [](const ::testing::TestParamInfo<StreamsCase> &param) {
      return ZembraTest::caseName(param.param.name);
    });

// A packet of one stream whose pages have another stream's pages among them: the rewritten
// pages take its place, the other stream's pages follow them unchanged, and the packets of
// both streams read as before but for the replaced one.
TEST(OggStreamsRewrite, OtherStreamsPagesAmongTheRun) {
  auto pageOf = [](unsigned int serial, unsigned int sequence, std::vector<ByteVector> pieces,
                   bool continued, bool lastComplete, bool eos = false, long long granule = 0) {
    PageLayout p;
    p.serial = serial;
    p.sequence = sequence;
    p.pieces = std::move(pieces);
    p.continued = continued;
    p.lastComplete = lastComplete;
    p.eos = eos;
    p.granule = granule;
    return OggTest::buildPage(p);
  };
  const ByteVector a0 = OggTest::filler(30, 1), a1 = OggTest::filler(255 * 3 + 40, 2),
                   a2 = OggTest::filler(100, 3), a3 = OggTest::filler(50, 4);
  const ByteVector b0 = OggTest::filler(20, 5), b1 = OggTest::filler(60, 6),
                   b2 = OggTest::filler(70, 7);
  const ByteVector bPages[] = {pageOf(2, 0, {b0}, false, true), pageOf(2, 1, {b1}, false, true),
                               pageOf(2, 2, {b2}, false, true, true, 50)};
  ByteVector file = pageOf(1, 0, {a0}, false, true);
  file.append(bPages[0]);
  // Packet 1 of stream 1 begins on its page 1 and ends on its page 2, with stream 2's page 1
  // between them.
  file.append(pageOf(1, 1, {a1.mid(0, 255 * 3)}, false, false));
  file.append(bPages[1]);
  file.append(pageOf(1, 2, {a1.mid(255 * 3), a2}, true, true));
  file.append(bPages[2]);
  file.append(pageOf(1, 3, {a3}, false, true, true, 90));
  ScratchFile s = ScratchFile::withBytes(file, ".ogg");
  const ByteVector replacement = OggTest::filler(400, 9);
  {
    PiecesFile f(s.name());
    EXPECT_EQ(f.joined(1), a1);
    EXPECT_EQ(f.joined(2), a2);
  }
  {
    OggTest::StreamFile f(s.name());
    EXPECT_EQ(f.packet(1), a1);
    EXPECT_EQ(f.packet(2), a2);
    ASSERT_TRUE(f.setPacket(1, replacement));
    ASSERT_TRUE(f.save());
    EXPECT_EQ(f.packet(1), replacement);
    EXPECT_EQ(f.packet(3), a3);
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_TRUE(wellFormedStreams(after));
  EXPECT_EQ(pagesBySerial(after)[2], (std::vector<ByteVector>{bPages[0], bPages[1], bPages[2]}));
  OggTest::StreamFile again(s.name());
  EXPECT_EQ(again.packet(0), a0);
  EXPECT_EQ(again.packet(1), replacement);
  EXPECT_EQ(again.packet(2), a2);
  EXPECT_EQ(again.packet(3), a3);
  EXPECT_TRUE(again.packet(4).isNull());
  ASSERT_NE(again.lastPageHeader(), nullptr);
  EXPECT_EQ(again.lastPageHeader()->granulePosition(), 90);
}
