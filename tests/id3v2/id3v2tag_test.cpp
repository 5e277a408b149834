// Whole ID3v2 tags: reading tags of other taggers and hand-built ones, the generic fields,
// rendering with padding, and what other readers make of the rendering.
#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v2extendedheader.h"
#include "id3v2header.h"
#include "id3v2tag.h"
#include "id3v2testbytes.h"
#include "plainfile.h"
#include "testsupport.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"
#include "zfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Zembra;
using namespace ID3v2Test;
using ID3v2::Frame;
using ZembraTest::PlainFile;
using ZembraTest::ScratchFile;

namespace {

std::unique_ptr<ID3v2::Tag> readPath(const std::string &path) {
  PlainFile file(path.c_str());
  return std::unique_ptr<ID3v2::Tag>(new ID3v2::Tag(&file, 0, ID3v2::FrameFactory::instance()));
}

std::unique_ptr<ID3v2::Tag> readBytes(const ByteVector &data) {
  ScratchFile f = ScratchFile::withBytes(data, ".tag");
  return readPath(f.path());
}

ByteVector fieldsOf(const Frame *f) {
  return f->render().mid(10);
}

template <class T> T *first(const ID3v2::Tag &tag, const char *id) {
  const ID3v2::FrameList &l = tag.frames(id);
  return l.isEmpty() ? nullptr : dynamic_cast<T *>(l.front());
}

bool haveMutagen() {
  return ZembraTest::run("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0;
}

// What mutagen reads from a file: one sorted line per frame.
std::string mutagenView(const std::string &path) {
  const char *script =
      "import sys,hashlib\n"
      "from mutagen.id3 import ID3\n"
      "t=ID3(sys.argv[1])\n"
      "out=[]\n"
      "for f in t.values():\n"
      "  i=f.FrameID\n"
      "  if i=='APIC': out.append('APIC %s %d %s %s'%(f.mime,f.type,f.desc,"
      "hashlib.md5(f.data).hexdigest()))\n"
      "  elif i=='UFID': out.append('UFID %s %s'%(f.owner,f.data.hex()))\n"
      "  elif i=='COMM': out.append('COMM %s %s %s'%(f.lang,f.desc,list(f.text)))\n"
      "  elif i=='TXXX': out.append('TXXX %s %s'%(f.desc,list(f.text)))\n"
      "  elif hasattr(f,'text'): out.append('%s %s'%(i,[str(x) for x in f.text]))\n"
      "  else: out.append(i)\n"
      "print('\\n'.join(sorted(out)))\n";
  ScratchFile py(".py");
  ZembraTest::writeFile(py.path(), ByteVector(script));
  std::string out;
  int status =
      ZembraTest::run("PYTHONIOENCODING=utf-8 /usr/bin/python3 " +
                          ZembraTest::shellQuote(py.path()) + " " + ZembraTest::shellQuote(path),
                      &out);
  if (status != 0) ADD_FAILURE() << "mutagen could not read " << path;
  return status == 0 ? out : std::string();
}

// The file with its leading tag replaced by the rendering of `tag`.
ScratchFile retagged(const std::string &path, const ID3v2::Tag &tag) {
  const ByteVector old = ZembraTest::readFile(path);
  const unsigned int oldSize = tag.header()->totalSize();
  const ByteVector rendering = const_cast<ID3v2::Tag &>(tag).render();
  return ScratchFile::withBytes(rendering + old.mid(oldSize), ".mp3");
}

} // namespace

TEST(ID3v2Tag, ReadsVersion24FromMutagen) {
  auto tag = readPath(ZembraTest::dataPath("id3v24-mutagen-frames.mp3"));
  EXPECT_EQ(4, tag->header()->majorVersion());
  EXPECT_EQ(10u, tag->frames().size());
  EXPECT_EQ(String("Latin Titl\xe9"), tag->title());
  EXPECT_EQ(String("\xc3\x84rtist \xe2\x9c\x93", String::UTF8), tag->artist());
  EXPECT_EQ(String("\xc3\x81lbum \xe2\x9c\x93", String::UTF8), tag->album());
  EXPECT_EQ(String("Rock"), tag->genre()); // the first of 17 and Jazz
  EXPECT_EQ(String("hello"), tag->comment());
  EXPECT_EQ(2004u, tag->year());
  EXPECT_EQ(3u, tag->track());
  auto *mood = ID3v2::UserTextIdentificationFrame::findByDescription(tag.get(), "MOOD");
  ASSERT_TRUE(mood);
  EXPECT_EQ(String("calm"), mood->textList().front());
  EXPECT_FALSE(ID3v2::UserTextIdentificationFrame::findByDescription(tag.get(), "mood"));
  auto *ufid = first<ID3v2::UniqueFileIdentifierFrame>(*tag, "UFID");
  ASSERT_TRUE(ufid);
  EXPECT_EQ(String("http://musicbrainz.org"), ufid->owner());
  EXPECT_EQ(bytes({0, 1, 0, 0xff}), ufid->identifier());
  auto *pic = first<ID3v2::AttachedPictureFrame>(*tag, "APIC");
  ASSERT_TRUE(pic);
  EXPECT_EQ(String("cover"), pic->description());
  EXPECT_EQ(262u, pic->picture().size());
  EXPECT_EQ(bytes({0, 1, 2}), pic->picture().mid(0, 3));
  EXPECT_EQ(bytes({0xff, 0xe0, 0xff, 0x00, 0x00, 0xff}), pic->picture().mid(256));
}

TEST(ID3v2Tag, ReadsVersion23FromMutagen) {
  auto tag = readPath(ZembraTest::dataPath("id3v23-mutagen-frames.mp3"));
  EXPECT_EQ(3, tag->header()->majorVersion());
  EXPECT_EQ(String("\xc3\x84rtist \xe2\x9c\x93", String::UTF8), tag->artist());
  EXPECT_EQ(String("hallo \xe2\x9c\x93", String::UTF8), tag->comment());
  EXPECT_EQ(String("Rock"), tag->genre());
  // TYER and TDAT are one date.
  EXPECT_EQ(2004u, tag->year());
  ASSERT_EQ(1u, tag->frames("TDRC").size());
  EXPECT_EQ(String("2004-05-06"), tag->frames("TDRC").front()->toString());
  EXPECT_TRUE(tag->frames("TDAT").isEmpty());
  EXPECT_TRUE(tag->frames("TYER").isEmpty());
  auto *ufid = first<ID3v2::UniqueFileIdentifierFrame>(*tag, "UFID");
  ASSERT_TRUE(ufid);
  EXPECT_EQ(bytes({0, 0, 0x12, 0x34}), ufid->identifier());
  auto *pic = first<ID3v2::AttachedPictureFrame>(*tag, "APIC");
  ASSERT_TRUE(pic);
  EXPECT_EQ(String("image/jpeg"), pic->mimeType());
  EXPECT_EQ(ByteVector("\xff\xd8\xff\xe0\x00\x10JFIF\x00\xff\x00\xff\xd9", 15), pic->picture());

  // A genre set on a tag read as 2.3 reads back as its name.
  tag->setGenre("Rock");
  EXPECT_EQ(String("17"), tag->frames("TCON").front()->toString());
  EXPECT_EQ(String("Rock"), tag->genre());
}

TEST(ID3v2Tag, RenderingKeepsFramesAndOtherReadersAgree) {
  for (const char *name : {"id3v24-mutagen-frames.mp3", "id3v23-mutagen-frames.mp3"}) {
    const std::string path = ZembraTest::dataPath(name);
    auto tag = readPath(path);
    ScratchFile out = retagged(path, *tag);
    auto again = readPath(out.path());
    ASSERT_EQ(tag->frames().size(), again->frames().size()) << name;
    EXPECT_EQ(4, again->header()->majorVersion());
    // Every frame renders to the same bytes after the trip through the file.
    auto a = tag->frames().begin();
    for (const Frame *b : again->frames()) {
      EXPECT_EQ((*a)->frameID(), b->frameID());
      EXPECT_EQ(fieldsOf(*a), fieldsOf(b)) << name << " " << b->frameID();
      ++a;
    }
    // Rendering again gives the same tag, padding and all.
    EXPECT_EQ(tag->render(), again->render());
    if (haveMutagen()) {
      EXPECT_EQ(mutagenView(path), mutagenView(out.path())) << name;
    }
  }
  // Field bytes that the taggers wrote come back unchanged for the frames that hold raw data.
  const std::string path = ZembraTest::dataPath("id3v24-mutagen-frames.mp3");
  const ByteVector original = ZembraTest::readFile(path);
  auto tag = readPath(path);
  for (const char *id : {"APIC", "UFID"}) {
    const ByteVector f = fieldsOf(tag->frames(id).front());
    EXPECT_NE(-1, original.find(ByteVector(id) + ID3v2::synchSafeFromUInt(f.size()) +
                                ByteVector(2, 0) + f))
        << id;
  }
}

TEST(ID3v2Tag, GenreRules) {
  struct Case {
    unsigned int version;
    ByteVector fields;
    const char *genre;
  } cases[] = {
      // Several values: the first is the genre.
      {4,
       ByteVector("\0"
                  "17\0Jazz",
                  8),
       "Rock"},
      {4,
       ByteVector("\0"
                  "17\0"
                  "300",
                  7),
       "Rock"},
      {4, ByteVector("\0Jazz\0Funk", 10), "Jazz"},
      {4, ByteVector("\0\0", 2), "Blues"},
      {4, ByteVector("\0(17)", 5), "Rock"},
      {3, ByteVector("\0(17)", 5), "Rock"},
      {3, ByteVector("\0(17)Rock & Roll", 16), "Rock & Roll"},
      {3, ByteVector("\0(abc)", 6), "Blues"},
      {3, ByteVector("\0(17", 4), "(17"},
      {3, ByteVector("\0Rock", 5), "Rock"},
      {3,
       ByteVector("\0"
                  "17",
                  3),
       "Rock"},
      {3, ByteVector("\0", 1), ""},
      {2,
       ByteVector("\0"
                  "8",
                  2),
       "Jazz"},
      {2, ByteVector("\0(8)", 4), "Jazz"},
      // The 2.3 references RX and CR, and several references: the first is the genre, unless
      // a text refines them.
      {3, ByteVector("\0(RX)", 5), "Remix"},
      {3, ByteVector("\0(CR)", 5), "Cover"},
      {3, ByteVector("\0(17)(RX)", 9), "Rock"},
      {3, ByteVector("\0(RX)(17)", 9), "Remix"},
      {3, ByteVector("\0(17)(RX)Eurodisco", 18), "Eurodisco"},
      {3, ByteVector("\0((Foo)", 7), "(Foo)"},
      {4, ByteVector("\0RX", 3), "Remix"},
      {4,
       ByteVector("\0CR\0"
                  "17",
                  6),
       "Cover"},
      {4, ByteVector("\0(17)(RX)", 9), "Rock"},
      {4, ByteVector("\0(CR)\0Jazz", 10), "Cover"},
  };
  for (const Case &c : cases) {
    const char *id = c.version == 2 ? "TCO" : "TCON";
    auto tag = readBytes(ID3v2Test::tag(c.version, frame(c.version, id, c.fields)));
    EXPECT_EQ(String(c.genre), tag->genre()) << c.version << " " << c.genre;
  }

  ID3v2::Tag fresh;
  fresh.setGenre("Rock");
  EXPECT_EQ(String("17"), fresh.frames("TCON").front()->toString());
  EXPECT_EQ(String("Rock"), fresh.genre());
  fresh.setGenre("Shoegaze");
  EXPECT_EQ(String("Shoegaze"), fresh.genre());
  fresh.setGenre("");
  EXPECT_TRUE(fresh.frames("TCON").isEmpty());
  EXPECT_TRUE(fresh.genre().isNull());
}

TEST(ID3v2Tag, GenericFields) {
  ID3v2::Tag tag;
  EXPECT_TRUE(tag.isEmpty());
  EXPECT_TRUE(tag.title().isNull());
  EXPECT_EQ(0u, tag.year());
  tag.setTitle("T");
  tag.addFrame(new ID3v2::TextIdentificationFrame(ByteVector("TIT2"), String::Latin1));
  EXPECT_EQ(2u, tag.frames("TIT2").size());
  tag.setTitle("");
  EXPECT_TRUE(tag.frames("TIT2").isEmpty());
  EXPECT_TRUE(tag.isEmpty());

  tag.setYear(1999);
  tag.setTrack(12);
  tag.setComment("c");
  tag.setArtist("A");
  tag.setAlbum("B");
  EXPECT_EQ(1999u, tag.year());
  EXPECT_EQ(12u, tag.track());
  EXPECT_EQ(String("c"), tag.comment());
  EXPECT_EQ(String("A"), tag.artist());
  EXPECT_EQ(String("B"), tag.album());
  tag.frames("TRCK").front()->setText("3/12");
  EXPECT_EQ(3u, tag.track());
  tag.frames("TDRC").front()->setText("2004-05-06T12:00");
  EXPECT_EQ(2004u, tag.year());
  tag.setYear(0);
  tag.setTrack(0);
  EXPECT_TRUE(tag.frames("TDRC").isEmpty());
  EXPECT_TRUE(tag.frames("TRCK").isEmpty());
  tag.setComment("");
  EXPECT_TRUE(tag.frames("COMM").isEmpty());

  // Text that Latin-1 cannot hold is written in UTF-8 rather than lost.
  const String title("\xd0\x96\xe2\x9c\x93", String::UTF8);
  tag.setTitle(title);
  tag.setComment(title);
  auto again = readBytes(tag.render());
  EXPECT_EQ(title, again->title());
  EXPECT_EQ(title, again->comment());
  EXPECT_EQ(String("A"), again->artist());
  EXPECT_EQ(String::Latin1, first<ID3v2::TextIdentificationFrame>(*again, "TPE1")->textEncoding());

  ID3v2::Frame *album = tag.frames("TALB").front();
  tag.removeFrame(album, false);
  EXPECT_TRUE(tag.frames("TALB").isEmpty());
  EXPECT_EQ(tag.frames().end(), std::find(tag.frames().begin(), tag.frames().end(), album));
  delete album;
}

TEST(ID3v2Tag, PaddingReusesTheOldRoom) {
  ID3v2::Tag fresh;
  fresh.setTitle("Title");
  ByteVector r = fresh.render();
  const ByteVector titleFrame = frame(4, "TIT2", latin1Text("Title"));
  EXPECT_EQ(10u + titleFrame.size() + 1024u, r.size());
  EXPECT_EQ(ByteVector("ID3\x04\0\0", 6), r.mid(0, 6));
  EXPECT_EQ(titleFrame, r.mid(10, titleFrame.size()));
  EXPECT_EQ(ByteVector(1024, 0), r.mid(10 + titleFrame.size()));
  EXPECT_EQ(r.size(), fresh.render().size()); // the second render pads to the first

  // A 500-byte body whose frames render to 300 bytes keeps its 500 bytes.
  const ByteVector big = frame(4, "TALB", ByteVector(char(0)) + ByteVector(289, 'a'));
  ByteVector body = big + ByteVector(500 - big.size(), 0);
  auto tag = readBytes(ID3v2Test::tag(4, body));
  EXPECT_EQ(510u, tag->render().size());
  // Frames that fill it exactly get 1024 bytes.
  ByteVector exact = frame(4, "TALB", ByteVector(char(0)) + ByteVector(489, 'a'));
  tag = readBytes(ID3v2Test::tag(4, exact));
  EXPECT_EQ(10u + 500u + 1024u, tag->render().size());
}

TEST(ID3v2Tag, ExtendedHeadersAndFootersInEachVersion) {
  const ByteVector frames =
      frame(4, "TIT2", latin1Text("One")) + frame(4, "TALB", latin1Text("Two"));
  const ByteVector frames3 =
      frame(3, "TIT2", latin1Text("One")) + frame(3, "TALB", latin1Text("Two"));
  struct Case {
    const char *name;
    ByteVector data;
  } cases[] = {
      {"2.4 extended header", ID3v2Test::tag(4, bytes({0, 0, 0, 6, 1, 0}) + frames, 0x40)},
      {"2.3 extended header",
       ID3v2Test::tag(3, bytes({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}) + frames3, 0x40)},
      {"2.3 extended header with CRC",
       ID3v2Test::tag(3, bytes({0, 0, 0, 10, 0x80, 0, 0, 0, 0, 0, 1, 2, 3, 4}) + frames3, 0x40)},
      {"2.4 footer", ID3v2Test::tag(4, frames, 0x10) + ByteVector("3DI\x04\0\x10", 6) +
                         ID3v2::synchSafeFromUInt(frames.size())},
  };
  for (const Case &c : cases) {
    auto tag = readBytes(c.data);
    EXPECT_EQ(String("One"), tag->title()) << c.name;
    EXPECT_EQ(String("Two"), tag->album()) << c.name;
    EXPECT_EQ(2u, tag->frames().size()) << c.name;
    EXPECT_EQ(c.data.size(), tag->header()->totalSize()) << c.name;
    const ByteVector r = tag->render();
    EXPECT_EQ(0, r[5]) << c.name; // no flags left
    auto again = readBytes(r);
    EXPECT_EQ(String("Two"), again->album()) << c.name;
    EXPECT_FALSE(again->extendedHeader());
  }
}

namespace {

// A picture of 300 KiB full of the byte pairs that unsynchronisation changes.
ByteVector awkwardPicture() {
  ByteVector p(300 * 1024, 0);
  char *data = p.data();
  unsigned int seed = 12345;
  for (unsigned int i = 0; i < p.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    const unsigned int k = (seed >> 16) % 4;
    data[i] = static_cast<char>(k == 0 ? 0xff : k == 1 ? 0xe0 : k == 2 ? 0x00 : (seed >> 8));
  }
  return p;
}

} // namespace

TEST(ID3v2Tag, UnsynchronisedTagsAreDecodedAndWrittenPlain) {
  const ByteVector picture = awkwardPicture();
  const ByteVector apic = ByteVector("\0image/png\0\x03pic\0", 16) + picture;
  const ByteVector title = latin1Text("Title");
  const ByteVector body3 = frame(3, "APIC", apic) + frame(3, "TIT2", title);
  // Version 2.4: the frame flag, or the header flag for every frame.
  const ByteVector body4 = frame(4, "APIC", unsynchronise(apic), 0, 0x02) +
                           frame(4, "TIT2", unsynchronise(title), 0, 0x02);
  const ByteVector body4h =
      frame(4, "APIC", unsynchronise(apic)) + frame(4, "TIT2", unsynchronise(title));
  struct Case {
    const char *name;
    ByteVector data;
  } cases[] = {
      {"2.3", ID3v2Test::tag(3, unsynchronise(body3), char(0x80))},
      {"2.4 frame flag", ID3v2Test::tag(4, body4)},
      {"2.4 header flag", ID3v2Test::tag(4, body4h, char(0x80))},
  };
  for (const Case &c : cases) {
    ScratchFile in = ScratchFile::withBytes(c.data + ByteVector("audio"), ".mp3");
    auto tag = readPath(in.path());
    auto *pic = first<ID3v2::AttachedPictureFrame>(*tag, "APIC");
    ASSERT_TRUE(pic) << c.name;
    EXPECT_TRUE(pic->picture() == picture) << c.name;
    EXPECT_EQ(String("Title"), tag->title()) << c.name;

    ScratchFile out = retagged(in.path(), *tag);
    const ByteVector written = ZembraTest::readFile(out.path());
    EXPECT_EQ(0, written[5] & 0x80) << c.name;
    auto again = readPath(out.path());
    auto *pic2 = first<ID3v2::AttachedPictureFrame>(*again, "APIC");
    ASSERT_TRUE(pic2) << c.name;
    EXPECT_TRUE(pic2->picture() == picture) << c.name;
    EXPECT_NE(-1, written.find(ByteVector("APIC") + ID3v2::synchSafeFromUInt(apic.size()) +
                               ByteVector(2, 0) + apic))
        << c.name;
    if (haveMutagen()) {
      std::ostringstream expected;
      expected << "APIC image/png 3 pic ";
      std::string md5;
      ScratchFile raw = ScratchFile::withBytes(picture, ".bin");
      ZembraTest::run("md5sum " + ZembraTest::shellQuote(raw.path()) + " | cut -c1-32", &md5);
      expected << md5 << "TIT2 ['Title']\n";
      EXPECT_EQ(expected.str(), mutagenView(out.path())) << c.name;
    }
  }
}

// Large tags are read frame by frame and a large plain picture only when it is asked for: the
// frames around it, the picture and its fields must read as from the whole tag, and a change to
// the file by someone else before the picture is read gives no picture rather than wrong bytes.
TEST(ID3v2Tag, LargePicturesAreReadWhenAskedFor) {
  const ByteVector picture = awkwardPicture();
  const std::string longDescription(5000, 'd');
  const ByteVector apic = ByteVector("\0image/png\0\x03pic\0", 16) + picture;
  const ByteVector apicLong = ByteVector("\0image/png\0\x03", 12) +
                              ByteVector(longDescription.c_str()) + ByteVector(char(0)) + picture;
  auto body = [](unsigned int v, const ByteVector &pic, char f1 = 0, char f2 = 0) {
    return frame(v, "TIT2", latin1Text("Before")) + frame(v, "APIC", pic, f1, f2) +
           frame(v, "TALB", latin1Text("After")) + ByteVector(100, 0);
  };
  struct Case {
    const char *name;
    ByteVector tag;
    const char *description;
    ByteVector fields;
    bool deferred; // left in the file until asked for
  } cases[] = {
      {"2.4", ID3v2Test::tag(4, body(4, apic)), "pic", apic, true},
      {"2.3", ID3v2Test::tag(3, body(3, apic)), "pic", apic, true},
      // The frames ahead take more than one read of the file.
      {"long frame ahead",
       ID3v2Test::tag(4,
                      frame(4, "TPE1", latin1Text(std::string(3000, 'a').c_str())) + body(4, apic)),
       "pic", apic, true},
      {"long description", ID3v2Test::tag(4, body(4, apicLong)), longDescription.c_str(),
       apicLong, false},
      {"2.4 unsynchronised frame", ID3v2Test::tag(4, body(4, unsynchronise(apic), 0, 0x02)),
       "pic", apic, false},
      {"2.3 unsynchronised tag", ID3v2Test::tag(3, unsynchronise(body(3, apic)), char(0x80)),
       "pic", apic, false},
  };
  for (const Case &c : cases) {
    for (bool changeFile : {false, true}) {
      ScratchFile f = ScratchFile::withBytes(c.tag + ByteVector("audio"), ".mp3");
      PlainFile file(f.name());
      ID3v2::Tag tag(&file, 0, ID3v2::FrameFactory::instance());
      EXPECT_EQ(String("Before"), tag.title()) << c.name;
      EXPECT_EQ(String("After"), tag.album()) << c.name;
      auto *pic = first<ID3v2::AttachedPictureFrame>(tag, "APIC");
      ASSERT_TRUE(pic) << c.name;
      EXPECT_EQ(String("image/png"), pic->mimeType()) << c.name;
      EXPECT_EQ(3, pic->pictureType()) << c.name;
      EXPECT_EQ(String(c.description), pic->description()) << c.name;
      if (changeFile) {
        // Another program rewrites the file, longer than it was.
        ZembraTest::writeFile(f.path(), ByteVector(c.tag.size() + 10, 'x'));
        EXPECT_EQ(c.deferred ? ByteVector() : picture, pic->picture()) << c.name;
      } else {
        EXPECT_TRUE(pic->picture() == picture) << c.name;
        EXPECT_TRUE(pic->render() == frame(4, "APIC", c.fields)) << c.name;
      }
    }
  }
}

// Damaged large tags read frame by frame give what a whole read gives: a frame reaching past
// the end of the tag is cut there, and a tag reaching past the end of the file ends with it.
TEST(ID3v2Tag, DamagedLargeTagsReadAsFarAsTheyGo) {
  const ByteVector picture = awkwardPicture();
  const ByteVector apic = ByteVector("\0image/png\0\x03pic\0", 16) + picture;
  const ByteVector title = frame(4, "TIT2", latin1Text("Title"));
  // The frame header claims 1000 bytes more than the tag holds.
  ByteVector overlong = frame(4, "APIC", apic + ByteVector(1000, 'x'));
  overlong = overlong.mid(0, overlong.size() - 1000);
  ByteVector pastFile = ID3v2Test::tag(4, title + frame(4, "APIC", apic));
  pastFile = pastFile.mid(0, 6) + ID3v2::synchSafeFromUInt(title.size() + apic.size() + 10 + 5000) +
             pastFile.mid(10);
  struct Case {
    const char *name;
    ByteVector file;
  } cases[] = {
      {"frame past the tag", ID3v2Test::tag(4, title + overlong) + ByteVector("audio")},
      {"tag past the file", pastFile},
  };
  for (const Case &c : cases) {
    ScratchFile f = ScratchFile::withBytes(c.file, ".mp3");
    PlainFile file(f.name());
    ID3v2::Tag tag(&file, 0, ID3v2::FrameFactory::instance());
    EXPECT_EQ(String("Title"), tag.title()) << c.name;
    auto *pic = first<ID3v2::AttachedPictureFrame>(tag, "APIC");
    ASSERT_TRUE(pic) << c.name;
    EXPECT_TRUE(pic->picture() == picture) << c.name;
  }
}

// A picture frame taken out of its tag keeps its picture after the file has gone.
TEST(ID3v2Tag, DetachedPicturesOutliveTheirFile) {
  const ByteVector picture = awkwardPicture();
  const ByteVector apic = ByteVector("\0image/png\0\x03pic\0", 16) + picture;
  ScratchFile f = ScratchFile::withBytes(ID3v2Test::tag(4, frame(4, "APIC", apic)), ".mp3");
  std::unique_ptr<ID3v2::AttachedPictureFrame> kept;
  {
    PlainFile file(f.name());
    ID3v2::Tag tag(&file, 0, ID3v2::FrameFactory::instance());
    kept.reset(first<ID3v2::AttachedPictureFrame>(tag, "APIC"));
    ASSERT_TRUE(kept);
    tag.removeFrame(kept.get(), false);
  }
  ZembraTest::writeFile(f.path(), ByteVector("gone"));
  EXPECT_TRUE(kept->picture() == picture);
}

TEST(ID3v2Tag, DayAndMonthJoinTheYear) {
  struct Case {
    unsigned int version;
    ByteVector body;
    const char *date;
    unsigned int year;
  } cases[] = {
      {3, frame(3, "TDAT", latin1Text("0605")) + frame(3, "TYER", latin1Text("2004")), "2004-05-06",
       2004},
      {2, frame(2, "TYE", latin1Text("2004")) + frame(2, "TDA", latin1Text("3112")), "2004-12-31",
       2004},
      {3, frame(3, "TYER", latin1Text("2004")) + frame(3, "TDAT", latin1Text("9999")), "2004",
       2004},
      {3, frame(3, "TDAT", latin1Text("0605")), nullptr, 0},
      // The time joins a whole date too.
      {3,
       frame(3, "TYER", latin1Text("2004")) + frame(3, "TDAT", latin1Text("0605")) +
           frame(3, "TIME", latin1Text("1230")),
       "2004-05-06T12:30", 2004},
      // The 2.3 frames in a 2.4 tag read as in a 2.3 tag, unless the tag has a date of its own.
      {4,
       frame(4, "TYER", latin1Text("2004")) + frame(4, "TDAT", latin1Text("0605")) +
           frame(4, "TIME", latin1Text("1230")),
       "2004-05-06T12:30", 2004},
      {4, frame(4, "TYER", latin1Text("2004")), "2004", 2004},
      {4,
       frame(4, "TYER", latin1Text("2004")) + frame(4, "TDRC", latin1Text("2010-01-02")) +
           frame(4, "TDAT", latin1Text("0605")),
       "2010-01-02", 2010},
  };
  for (const Case &c : cases) {
    auto tag = readBytes(ID3v2Test::tag(c.version, c.body));
    EXPECT_TRUE(tag->frames("TDAT").isEmpty());
    EXPECT_TRUE(tag->frames("TYER").isEmpty());
    EXPECT_EQ(c.year, tag->year());
    if (!c.date) {
      EXPECT_TRUE(tag->frames().isEmpty());
      continue;
    }
    ASSERT_EQ(1u, tag->frames("TDRC").size()) << c.date;
    EXPECT_EQ(String(c.date), tag->frames("TDRC").front()->toString());
    // Nothing but the one date is written back.
    auto again = readBytes(tag->render());
    ASSERT_EQ(1u, again->frames().size()) << c.date;
    EXPECT_EQ(String(c.date), again->frames("TDRC").front()->toString());
  }
}

TEST(ID3v2Tag, FramesThatWouldBreakTheTagAreLeftOut) {
  ID3v2::Tag tag;
  auto *empty = new ID3v2::TextIdentificationFrame(ByteVector("TIT2"), String::Latin1);
  tag.addFrame(empty);
  tag.setAlbum("After");
  // Read-only state from other versions: a frame the factory marked for dropping.
  auto dropped = readBytes(ID3v2Test::tag(3, frame(3, "TIME", latin1Text("1200")) +
                                                 frame(3, "TENC", latin1Text("enc"))));
  ASSERT_EQ(2u, dropped->frames().size());
  auto again = readBytes(dropped->render());
  ASSERT_EQ(1u, again->frames().size());
  EXPECT_EQ(ByteVector("TENC"), again->frames().front()->frameID());

  auto afterEmpty = readBytes(tag.render());
  ASSERT_EQ(1u, afterEmpty->frames().size());
  EXPECT_EQ(String("After"), afterEmpty->album());
}

TEST(ID3v2Tag, DamagedTagsReadCleanly) {
  const ByteVector title = frame(4, "TIT2", latin1Text("Title"));
  struct Case {
    const char *name;
    ByteVector data;
    unsigned int frames;
  } cases[] = {
      {"size byte 0x80", ByteVector("ID3\x04\0\0\0\0\x80\0", 10) + title, 0},
      // An empty frame is skipped; the one after it is read.
      {"zero first frame size", ID3v2Test::tag(4, ByteVector("TIT2\0\0\0\0\0\0", 10) + title), 1},
      {"zero size between frames",
       ID3v2Test::tag(4, title + ByteVector("TENC\0\0\0\0\0\0", 10) + title), 2},
      {"zero size before padding",
       ID3v2Test::tag(4, title + ByteVector("TENC\0\0\0\0\0\0", 10) + ByteVector(20, 0)), 1},
      {"zero size before bytes that are no frame",
       ID3v2Test::tag(4, title + ByteVector("TENC\0\0\0\0\0\0", 10) + ByteVector("tit2....")), 1},
      {"2.3 zero sizes in a row",
       ID3v2Test::tag(3, ByteVector("TENC\0\0\0\0\0\0TCOM\0\0\0\0\0\0", 20) +
                             frame(3, "TIT2", latin1Text("Title"))),
       1},
      {"padding first", ID3v2Test::tag(4, ByteVector(20, 0) + title), 0},
      {"frame past the tag", ID3v2Test::tag(4, ByteVector("TIT2\0\0\x7f\x7f\0\0\0abc", 13)), 1},
      {"2.3 frame size near 4 GiB",
       ID3v2Test::tag(3, ByteVector("TIT2\xff\xff\xff\xf8\0\0\0abc", 13) +
                             frame(3, "TALB", latin1Text("x"))),
       1},
      {"tag larger than the file", ByteVector("ID3\x04\0\0\x7f\x7f\x7f\x7f", 10) + title, 1},
      {"2.2 compressed tag", ID3v2Test::tag(2, frame(2, "TT2", latin1Text("x")), 0x40), 0},
      {"truncated header", ByteVector("ID3\x04\0", 5), 0},
  };
  for (const Case &c : cases) {
    auto tag = readBytes(c.data);
    EXPECT_EQ(c.frames, tag->frames().size()) << c.name;
    EXPECT_LE(tag->header()->totalSize(), std::max(c.data.size(), 10u)) << c.name;
    const ByteVector r = tag->render();
    EXPECT_FALSE(r.isNull()) << c.name;
    EXPECT_LE(r.size(), c.data.size() + 1034u + 10u) << c.name;
  }
}

TEST(ID3v2Tag, TooLargeForTheSizeFieldFailsCleanly) {
  ID3v2::Tag tag;
  tag.setTitle("Title");
  auto *pic = new ID3v2::AttachedPictureFrame;
  pic->setPicture(ByteVector(0x0fffffff, 0));
  tag.addFrame(pic);
  const unsigned int before = tag.header()->tagSize();
  EXPECT_TRUE(tag.render().isNull());
  EXPECT_EQ(before, tag.header()->tagSize());
  tag.removeFrame(pic);
  EXPECT_FALSE(tag.render().isNull());
}

// The generic fields are read before the map by identifier is built: they give what the map
// gives, and the map is then as it would have been (frames under the identifier they were
// added with, and an empty entry for each identifier asked for).
TEST(ID3v2Tag, GenericFieldsBeforeAndAfterTheMap) {
  auto generic = [](const ID3v2::Tag &t) {
    std::ostringstream s;
    s << t.title() << "|" << t.artist() << "|" << t.album() << "|" << t.comment() << "|"
      << t.genre() << "|" << t.year() << "|" << t.track();
    return s.str();
  };
  auto byId = [](const ID3v2::Tag &t) {
    std::ostringstream s;
    for (const auto &entry : t.framesById()) {
      s << entry.first << ":";
      for (const Frame *f : entry.second)
        s << f->toString() << ",";
      s << " ";
    }
    return s.str();
  };
  for (unsigned int version : {3u, 4u}) {
    SCOPED_TRACE(version);
    const ByteVector data = ID3v2Test::tag(
        version,
        frame(version, "TIT2", latin1Text("first")) + frame(version, "TPE1", latin1Text("artist")) +
            frame(version, "TIT2", latin1Text("second")) +
            frame(version, "TCON", latin1Text("17")) + frame(version, "TRCK", latin1Text("7/9")));
    auto lazy = readBytes(data);
    auto built = readBytes(data);
    built->framesById();
    EXPECT_EQ(generic(*lazy), generic(*built));
    EXPECT_EQ(generic(*lazy), "first|artist|||Rock|0|7");
    EXPECT_EQ(byId(*lazy), byId(*built));
    EXPECT_TRUE(lazy->framesById().contains("TALB"));

    // A frame renamed after it was added stays under its old identifier.
    auto renamedFirst = readBytes(data);
    renamedFirst->frames().front()->header()->setFrameID("TIT3");
    auto renamedAfter = readBytes(data);
    renamedAfter->framesById();
    renamedAfter->frames().front()->header()->setFrameID("TIT3");
    EXPECT_EQ(generic(*renamedFirst), generic(*renamedAfter));
    EXPECT_EQ(byId(*renamedFirst), byId(*renamedAfter));

    // Setters leave the same frames, the same map and the same rendering whether or not the map
    // was built before them.
    const std::vector<std::function<void(ID3v2::Tag &)>> setters = {
        [](ID3v2::Tag &t) { t.setTitle("new"); },
        [](ID3v2::Tag &t) { t.setArtist(""); },
        [](ID3v2::Tag &t) { t.setAlbum(""); },
        [](ID3v2::Tag &t) { t.setComment("note"); },
        [](ID3v2::Tag &t) { t.setGenre(""); },
        [](ID3v2::Tag &t) { t.setTrack(3); },
        [](ID3v2::Tag &t) { t.removeFrames("TRCK"); },
        [](ID3v2::Tag &t) { t.removeFrames("TPE2"); },
        [](ID3v2::Tag &t) {
          t.frames().front()->header()->setFrameID("TIT3");
          t.setTitle("x");
        },
    };
    for (size_t i = 0; i < setters.size(); ++i) {
      SCOPED_TRACE(i);
      auto before = readBytes(data);
      auto mapped = readBytes(data);
      mapped->framesById();
      setters[i](*before);
      setters[i](*mapped);
      EXPECT_EQ(byId(*before), byId(*mapped));
      EXPECT_EQ(generic(*before), generic(*mapped));
      EXPECT_EQ(before->frames().size(), mapped->frames().size());
      EXPECT_EQ(before->render(), mapped->render());
    }
  }
}

// Tags as other taggers wrote them, faults and all: the generic fields read as their writers
// meant them, every frame survives a save, and mutagen reads the saved tag as it read the old.
TEST(ID3v2Tag, RealWorldTagsReadAndSaveWhole) {
  struct Case {
    const char *fixture;
    const char *title, *artist, *album, *comment, *genre;
    unsigned int year, track, frames;
  } cases[] = {
      {"id3v24-plain-integer-frame-sizes.mp3", "Plain Sizes", "iTunes Artist",
       "After the long frames", "The real comment", "Rock", 2004, 3, 10},
      {"id3v23-utf16-without-bom.mp3", "\xc3\x84 title \xe2\x9c\x93", "With Mark", "", "", "", 0, 0,
       2},
      {"id3v23-genre-remix.mp3", "Remix", "", "", "", "Remix", 0, 0, 2},
      {"id3v23-genre-several-references.mp3", "Rock Remix", "", "", "", "Rock", 0, 0, 2},
      {"id3v24-zero-size-first-frame.mp3", "After Zero", "", "", "", "", 0, 0, 3},
      {"id3v24-comment-after-itunes-comments.mp3", "Comments", "", "",
       "The real comment \xe2\x9c\x93", "", 0, 0, 4},
      {"id3v24-with-tyer-tdat-time.mp3", "Old Dates", "", "", "", "", 2004, 0, 2},
      {"id3v23-track-with-total.mp3", "Track Total", "", "", "", "", 0, 3, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::string path = ZembraTest::dataPath(c.fixture);
    auto tag = readPath(path);
    auto check = [&](const ID3v2::Tag &t) {
      EXPECT_EQ(String(c.title, String::UTF8), t.title());
      EXPECT_EQ(String(c.artist, String::UTF8), t.artist());
      EXPECT_EQ(String(c.album, String::UTF8), t.album());
      EXPECT_EQ(String(c.comment, String::UTF8), t.comment());
      EXPECT_EQ(String(c.genre, String::UTF8), t.genre());
      EXPECT_EQ(c.year, t.year());
      EXPECT_EQ(c.track, t.track());
      EXPECT_EQ(c.frames, t.frames().size());
    };
    check(*tag);
    ScratchFile out = retagged(path, *tag);
    auto again = readPath(out.path());
    check(*again);
    if (haveMutagen()) {
      std::string before = mutagenView(path);
      // mutagen makes its own date of TYER, TDAT and TIME with seconds that TIME never held.
      const std::string seconds = "12:30:00'";
      if (before.find(seconds) != std::string::npos)
        before.replace(before.find(seconds), seconds.size(), "12:30'");
      EXPECT_EQ(before, mutagenView(out.path()));
    }
  }
}

// The generic setters on such tags: the value lands where readers look for it, and nothing
// else of the tag changes.
TEST(ID3v2Tag, GenericSettersOnRealWorldTags) {
  const String old("The real comment \xe2\x9c\x93", String::UTF8);
  struct Case {
    const char *fixture;
    std::function<void(ID3v2::Tag &)> set;
    std::string mutagenBefore, mutagenAfter; // lines of mutagenView that change
  } cases[] = {
      // The total of the track number stays.
      {"id3v23-track-with-total.mp3", [](ID3v2::Tag &t) { t.setTrack(4); }, "TRCK ['3/12']",
       "TRCK ['4/12']"},
      // The comment without a description is the one set; iTunes' own comments stay.
      {"id3v24-comment-after-itunes-comments.mp3", [](ID3v2::Tag &t) { t.setComment("New"); },
       "COMM eng  ['The real comment \xe2\x9c\x93']", "COMM eng  ['New']"},
      {"id3v24-comment-after-itunes-comments.mp3", [](ID3v2::Tag &t) { t.setComment(""); },
       "COMM eng  ['The real comment \xe2\x9c\x93']\n", ""},
      // Every frame of the identifier takes the new value.
      {"id3v23-duplicate-tpe1.mp3", [](ID3v2::Tag &t) { t.setArtist("Only"); },
       "TPE1 ['First Artist', 'Second Artist']", "TPE1 ['Only']"},
      // The old date frames of a 2.4 tag give way to the new year.
      {"id3v24-with-tyer-tdat-time.mp3", [](ID3v2::Tag &t) { t.setYear(2010); },
       "TDRC ['2004-05-06 12:30:00']", "TDRC ['2010']"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture + (" " + c.mutagenAfter));
    const std::string path = ZembraTest::dataPath(c.fixture);
    auto tag = readPath(path);
    c.set(*tag);
    ScratchFile out = retagged(path, *tag);
    auto again = readPath(out.path());
    // No stale frame is left for other readers to show.
    for (const char *stale : {"TYER", "TDAT", "TIME"})
      EXPECT_TRUE(again->frames(stale).isEmpty()) << stale;
    EXPECT_LE(again->frames("TPE1").size(), 1u);
    if (c.fixture == std::string("id3v24-comment-after-itunes-comments.mp3")) {
      // iTunes' comments keep their bytes.
      const ByteVector original = ZembraTest::readFile(path);
      unsigned int described = 0;
      for (const Frame *f : again->frames("COMM")) {
        const auto *comm = dynamic_cast<const ID3v2::CommentsFrame *>(f);
        ASSERT_TRUE(comm);
        if (comm->description().isEmpty()) continue;
        ++described;
        EXPECT_NE(-1, original.find(fieldsOf(comm)));
      }
      EXPECT_EQ(2u, described);
    }
    if (haveMutagen()) {
      std::string before = mutagenView(path);
      const size_t at = before.find(c.mutagenBefore);
      ASSERT_NE(std::string::npos, at) << before;
      before.replace(at, c.mutagenBefore.size(), c.mutagenAfter);
      EXPECT_EQ(before, mutagenView(out.path()));
    }
  }
}

// Some writers (old iTunes) put plain integers into the frame sizes of version 2.4 tags. The
// way that leads from frame to frame, to the padding or the end, is the one the tag is read by.
TEST(ID3v2Tag, PlainIntegerFrameSizesInVersion24) {
  // A frame of `n` bytes of fields with a plain size.
  auto plainFrame = [](const char *id, const ByteVector &fields) {
    return ByteVector(id) + ByteVector::fromUInt(fields.size()) + ByteVector(2, 0) + fields;
  };
  const ByteVector longText = latin1Text(std::string(300, 'x').c_str());
  const ByteVector picture = ByteVector("\0image/png\0\x03pic\0", 16) + ByteVector(70000, 'p');
  struct Case {
    const char *name;
    ByteVector body;
  } cases[] = {
      {"plain sizes", plainFrame("TIT2", longText) + plainFrame("TALB", latin1Text("After"))},
      {"plain sizes, then padding",
       plainFrame("TIT2", longText) + plainFrame("TALB", latin1Text("After")) + ByteVector(100, 0)},
      {"synch-safe sizes", frame(4, "TIT2", longText) + frame(4, "TALB", latin1Text("After"))},
      {"synch-safe sizes, then padding",
       frame(4, "TIT2", longText) + frame(4, "TALB", latin1Text("After")) + ByteVector(100, 0)},
      // Large enough to be read frame by frame from the file.
      {"plain sizes of a large tag", plainFrame("APIC", picture) + plainFrame("TIT2", longText) +
                                         plainFrame("TALB", latin1Text("After"))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto tag = readBytes(ID3v2Test::tag(4, c.body));
    EXPECT_EQ(String(std::string(300, 'x').c_str()), tag->title());
    EXPECT_EQ(String("After"), tag->album());
    EXPECT_EQ(c.body.find("APIC") == 0 ? 3u : 2u, tag->frames().size());
    // Written back with synch-safe sizes, nothing lost.
    const ByteVector r = tag->render();
    EXPECT_NE(-1, r.find(frame(4, "TIT2", longText)));
    auto again = readBytes(r);
    EXPECT_EQ(tag->frames().size(), again->frames().size());
    EXPECT_EQ(String("After"), again->album());
  }
}

// A 2.3 tag may hold a text frame twice; 2.4 allows one. The rendering writes one frame of all
// their values, where the first stood.
TEST(ID3v2Tag, DuplicateTextFramesAreWrittenAsOne) {
  const String tick("\xe2\x9c\x93", String::UTF8);
  struct Case {
    const char *name;
    ByteVector body;
    std::vector<String> values;
    String::Type encoding;
  } cases[] = {
      {"two values",
       frame(3, "TPE1", latin1Text("One")) + frame(3, "TIT2", latin1Text("T")) +
           frame(3, "TPE1", latin1Text("Two")),
       {"One", "Two"},
       String::Latin1},
      {"the same value twice",
       frame(3, "TPE1", latin1Text("One")) + frame(3, "TPE1", latin1Text("One")),
       {"One"},
       String::Latin1},
      {"a value Latin-1 lacks",
       frame(3, "TPE1", latin1Text("One")) + frame(3, "TPE1", bytes({1, 0xff, 0xfe, 0x13, 0x27})),
       {"One", tick},
       String::UTF8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto tag = readBytes(ID3v2Test::tag(3, c.body));
    auto again = readBytes(tag->render());
    ASSERT_EQ(1u, again->frames("TPE1").size());
    EXPECT_EQ(ByteVector("TPE1"), again->frames().front()->frameID());
    auto *f = first<ID3v2::TextIdentificationFrame>(*again, "TPE1");
    ASSERT_TRUE(f);
    const StringList values = f->textList();
    EXPECT_EQ(std::vector<String>(values.begin(), values.end()), c.values);
    EXPECT_EQ(c.encoding, f->textEncoding());
    // The tag read keeps its frames as they were.
    EXPECT_EQ(2u, tag->frames("TPE1").size());
  }
}

namespace {

// A frame class of a caller's own whose fields render in pieces that differ from its fields
// rendered whole: the tag must take the pieces.
class PiecedFrame : public Frame {
public:
  PiecedFrame() : Frame(ByteVector("XPCS")) {}
  String toString() const override { return "pieced"; }

protected:
  void parseFields(const ByteVector &) override {}
  ByteVector renderFields() const override { return ByteVector("whole"); }
  void renderFieldPieces(ByteVectorList &pieces) const override {
    pieces.append(ByteVector("in "));
    pieces.append(ByteVector("pieces"));
  }
};

} // namespace

TEST(ID3v2Tag, TagRenderingIsItsFramesRenderedOneByOne) {
  const ByteVector picture = bytes({0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4});
  const ByteVector body =
      frame(4, "TIT2", latin1Text("Title")) +
      frame(4, "TXXX", latin1Text("key") + ByteVector(char(0)) + ByteVector("value")) +
      frame(4, "COMM",
            ByteVector(char(0)) + ByteVector("eng") + ByteVector(char(0)) + ByteVector("note")) +
      frame(4, "APIC", latin1Text("image/jpeg") + bytes({0, 3, 0}) + picture) +
      frame(4, "WOAR", ByteVector("http://a.example/")) +
      frame(4, "WXXX", latin1Text("link") + ByteVector(char(0)) + ByteVector("http://b/")) +
      frame(4, "UFID", ByteVector("owner") + ByteVector(char(0)) + ByteVector("id-1")) +
      frame(4, "RVA2", ByteVector("mix") + bytes({0, 1, 0xfe, 0x00, 0})) +
      frame(4, "USLT",
            ByteVector(char(0)) + ByteVector("eng") + ByteVector(char(0)) + ByteVector("words")) +
      frame(4, "XYZW", ByteVector("raw bytes")) + frame(4, "TPE1", latin1Text("Artist"));
  auto tag = readBytes(ID3v2Test::tag(4, body));
  ASSERT_EQ(11u, tag->frames().size());
  tag->addFrame(new PiecedFrame);
  tag->frames("TPE1").front()->setText("Another artist");

  ByteVector frames;
  for (const Frame *f : tag->frames())
    frames.append(f->render());
  EXPECT_NE(-1,
            frames.find(ByteVector("XPCS") + bytes({0, 0, 0, 9, 0, 0}) + ByteVector("in pieces")));
  const ByteVector rendering = tag->render(4, 0);
  ASSERT_EQ(10u + frames.size(), rendering.size());
  EXPECT_EQ(ID3v2::synchSafeFromUInt(frames.size()), rendering.mid(6, 4));
  EXPECT_EQ(frames, rendering.mid(10));
  // With padding, the frames come first and zeros fill the rest.
  const ByteVector padded = tag->render(4, 100);
  EXPECT_EQ(frames + ByteVector(100, 0), padded.mid(10));
  auto again = readBytes(rendering);
  EXPECT_EQ(12u, again->frames().size());
  EXPECT_EQ(String("Another artist"), again->artist());
}
