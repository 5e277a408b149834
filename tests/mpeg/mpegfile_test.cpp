// MPEG::File: finding and reading the three tags, the combined view, every save and strip
// combination, damaged and hostile layouts, and read-only files.
#include "apetag.h"
#include "attachedpictureframe.h"
#include "id3v2synchdata.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpegfile.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

const char *const AllTags = "mpeg-all-tags-mutagen.mp3";

// The parts of an MP3 file, found from the raw bytes alone.
struct Layout {
  explicit Layout(const ByteVector &bytes) {
    unsigned int begin = 0;
    unsigned int end = bytes.size();
    if (bytes.startsWith("ID3") && bytes.size() >= 10) {
      const unsigned int size = (bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 |
                                (bytes[8] & 0x7F) << 7 | (bytes[9] & 0x7F);
      id3v2 = bytes.mid(0, 10 + size);
      begin = id3v2.size();
    }
    if (end - begin >= 128 && bytes.mid(end - 128, 3) == "TAG") {
      id3v1 = bytes.mid(end - 128);
      end -= 128;
    }
    if (end - begin >= 32 && bytes.mid(end - 32, 8) == "APETAGEX") {
      const unsigned int size = bytes.mid(end - 20, 4).toUInt(false);
      const bool header = (bytes.mid(end - 12, 4).toUInt(false) & 0x80000000u) != 0;
      const unsigned int total = size + (header ? 32 : 0);
      ape = bytes.mid(end - total, total);
      end -= total;
    }
    audio = bytes.mid(begin, end - begin);
  }
  ByteVector id3v2, audio, ape, id3v1;
};

// The title field of a raw ID3v1 block.
String id3v1Title(const ByteVector &block) {
  const ByteVector field = block.mid(3, 30);
  const int end = field.find('\0');
  return String(end < 0 ? field : field.mid(0, static_cast<unsigned int>(end)));
}

bool haveMutagen() {
  return ZembraTest::run("/usr/bin/python3 -c 'import mutagen' 2>/dev/null") == 0;
}

// What mutagen reads: "<id3 version or none> <TIT2> | <APE Title or none> <Related kind>".
std::string mutagenView(const std::string &path) {
  const std::string script =
      "import sys, mutagen.id3, mutagen.apev2\n"
      "f = sys.argv[1]\n"
      "try:\n"
      "    t = mutagen.id3.ID3(f)\n"
      "    v = '2.%d' % t.version[1]\n"
      "    print(v, t['TIT2'].text[0] if 'TIT2' in t else '-', end=' | ')\n"
      "except mutagen.id3.ID3NoHeaderError:\n"
      "    print('none', end=' | ')\n"
      "try:\n"
      "    a = mutagen.apev2.APEv2(f)\n"
      "    r = a.get('Related')\n"
      "    print(a['Title'], r.kind if r is not None else '-', r.value if r is not None else '')\n"
      "except mutagen.apev2.APENoHeaderError:\n"
      "    print('none')\n";
  std::string out;
  ZembraTest::run("/usr/bin/python3 -c " + ZembraTest::shellQuote(script) + " " +
                      ZembraTest::shellQuote(path) + " 2>&1",
                  &out);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

// A minimal ID3v2.4 tag with one TIT2 frame.
ByteVector id3v2TagBytes(const std::string &title) {
  const ByteVector text = ByteVector('\0') + ByteVector(title.c_str());
  const ByteVector frame =
      ByteVector("TIT2") + ByteVector::fromUInt(text.size()) + ByteVector(2, 0) + text;
  return ByteVector("ID3\x04\x00\x00", 6) + ByteVector::fromUInt(frame.size()) + frame;
}

ByteVector frames(unsigned int count) {
  // Layer III, 128 kbit/s, 44.1 kHz, not padded: 417-byte frames of filler.
  ByteVector v;
  for (unsigned int i = 0; i < count; ++i)
    v.append(ByteVector("\xFF\xFB\x90\x00", 4) + ByteVector(413, 'a'));
  return v;
}

} // namespace

TEST(MpegFile, ReadsTagsWrittenByOtherTools) {
  struct Case {
    const char *fixture;
    const char *title; // through MPEGTag
    bool id3v2, id3v1, ape;
    const char *artist;
    unsigned int year, track;
  } cases[] = {
      {"mpeg-id3v23-id3v1-id3v2tool.mp3", "Tool Title", true, true, false, "Tool Artist", 1999, 4},
      // eyeD3 keeps the year in a release time frame (TDRL), which is no recording time.
      {"mpeg-id3v24-eyed3.mp3", u8"Eyed Tïtle", true, false, false, u8"Eyed Ärtist", 0, 9},
      {AllTags, "ID3v2 Title", true, true, true, "ID3v2 Artist", 2001, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fixture);
    MPEG::File f(ZembraTest::dataPath(c.fixture).c_str());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), String(c.title, String::UTF8));
    EXPECT_EQ(f.tag()->artist(), String(c.artist, String::UTF8));
    EXPECT_EQ(f.tag()->year(), c.year);
    EXPECT_EQ(f.tag()->track(), c.track);
    EXPECT_EQ(f.id3v2Tag() != nullptr, c.id3v2);
    EXPECT_EQ(f.id3v1Tag() != nullptr, c.id3v1);
    EXPECT_EQ(f.apeTag() != nullptr, c.ape);
    if (c.id3v2) {
      EXPECT_EQ(f.id3v2Tag()->title(), String(c.title, String::UTF8));
    }
    if (c.id3v1) {
      EXPECT_EQ(f.id3v1Tag()->artist(), String(c.artist, String::UTF8));
    }
    if (c.ape) {
      EXPECT_EQ(f.apeTag()->title(), String("APE Title"));
    }
    EXPECT_GT(f.audioProperties()->sampleRate(), 0);
  }
}

TEST(MpegFile, CombinedViewReadsID3v2ThenAPEThenID3v1) {
  MPEG::File f(ZembraTest::dataPath(AllTags).c_str());
  f.id3v1Tag()->setTitle("v1 title");
  EXPECT_EQ(f.tag()->title(), String("ID3v2 Title"));
  f.id3v2Tag()->setTitle("");
  f.id3v2Tag()->setYear(0);
  EXPECT_EQ(f.tag()->title(), String("APE Title"));
  EXPECT_EQ(f.tag()->year(), 2001u); // the APE tag has none: from ID3v1
  f.apeTag()->setTitle("");
  EXPECT_EQ(f.tag()->title(), String("v1 title"));
  f.id3v1Tag()->setTitle("");
  EXPECT_TRUE(f.tag()->title().isEmpty());

  // Setters write both ID3 tags, making them when missing, and make no APE tag.
  ScratchFile s = ScratchFile::copyOf("mpeg-id3v24-eyed3.mp3");
  MPEG::File g(s.name());
  ASSERT_EQ(g.id3v1Tag(), nullptr);
  g.tag()->setAlbum("Both");
  g.tag()->setTrack(12);
  ASSERT_NE(g.id3v1Tag(), nullptr);
  EXPECT_EQ(g.id3v1Tag()->album(), String("Both"));
  EXPECT_EQ(g.id3v2Tag()->album(), String("Both"));
  EXPECT_EQ(g.id3v1Tag()->track(), 12u);
  EXPECT_EQ(g.apeTag(), nullptr);
}

// A file tagged only in APE (common after ReplayGain tools): the generic view shows the APE
// values, and a save writes them to every tag the file has, so that no tag keeps the old ones.
TEST(MpegFile, APETagAloneIsReadAndWrittenThroughTheGenericView) {
  const char *const fixture = "mpeg-ape-only-mutagen.mp3";
  {
    MPEG::File f(ZembraTest::dataPath(fixture).c_str());
    ASSERT_TRUE(f.isValid());
    ASSERT_EQ(f.id3v2Tag(), nullptr);
    ASSERT_EQ(f.id3v1Tag(), nullptr);
    EXPECT_EQ(f.tag()->title(), String("APE Title"));
    EXPECT_EQ(f.tag()->artist(), String("APE Artist"));
    EXPECT_EQ(f.tag()->album(), String("APE Album"));
    EXPECT_EQ(f.tag()->genre(), String("Jazz"));
    EXPECT_EQ(f.tag()->year(), 2003u);
    EXPECT_EQ(f.tag()->track(), 3u);
  }
  const bool mutagen = haveMutagen();
  struct Case {
    int kinds;
    bool stripOthers;
    const char *apeTitle; // null: no APE tag left
  } cases[] = {
      {MPEG::File::AllTags, true, "New Title"},
      {MPEG::File::ID3v2Tags | MPEG::File::ID3v1Tags, false, "APE Title"},
      {MPEG::File::ID3v2Tags | MPEG::File::ID3v1Tags, true, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "kinds " << c.kinds << " strip " << c.stripOthers);
    ScratchFile s = ScratchFile::copyOf(fixture);
    {
      MPEG::File f(s.name());
      f.tag()->setTitle("New Title");
      f.tag()->setTrack(4);
      ASSERT_TRUE(f.save(c.kinds, c.stripOthers));
    }
    MPEG::File g(s.name());
    // The new ID3 tags carry the title set and every other value the view showed.
    ASSERT_NE(g.id3v2Tag(), nullptr);
    EXPECT_EQ(g.id3v2Tag()->title(), String("New Title"));
    EXPECT_EQ(g.id3v2Tag()->artist(), String("APE Artist"));
    EXPECT_EQ(g.id3v2Tag()->year(), 2003u);
    EXPECT_EQ(g.id3v2Tag()->track(), 4u);
    ASSERT_NE(g.id3v1Tag(), nullptr);
    EXPECT_EQ(g.id3v1Tag()->title(), String("New Title"));
    EXPECT_EQ(g.id3v1Tag()->album(), String("APE Album"));
    EXPECT_EQ(g.tag()->title(), String("New Title"));
    EXPECT_EQ(g.apeTag() != nullptr, c.apeTitle != nullptr);
    if (c.apeTitle) {
      EXPECT_EQ(g.apeTag()->title(), String(c.apeTitle));
      const APE::ItemListMap &items = g.apeTag()->items();
      ASSERT_TRUE(items.contains("TRACK"));
      EXPECT_EQ(items.find("TRACK")->second.toString(),
                String(c.kinds & MPEG::File::APETags ? "4/12" : "3/12"));
      ASSERT_TRUE(items.contains("REPLAYGAIN_TRACK_GAIN"));
      EXPECT_EQ(items.find("REPLAYGAIN_TRACK_GAIN")->second.toString(), String("-3.10 dB"));
    }
    if (mutagen) {
      std::string out;
      const std::string script =
          "import sys, mutagen.id3, mutagen.apev2\n"
          "t = mutagen.id3.ID3(sys.argv[1])\n"
          "try:\n"
          "    a = mutagen.apev2.APEv2(sys.argv[1])\n"
          "    print(t['TIT2'].text[0], t['TRCK'].text[0], a['Title'], a['Track'])\n"
          "except mutagen.apev2.APENoHeaderError:\n"
          "    print(t['TIT2'].text[0], t['TRCK'].text[0], 'none')\n";
      ZembraTest::run("/usr/bin/python3 -c " + ZembraTest::shellQuote(script) + " " +
                          ZembraTest::shellQuote(s.path()),
                      &out);
      EXPECT_EQ(out, !c.apeTitle                     ? "New Title 4 none\n"
                     : c.kinds & MPEG::File::APETags ? "New Title 4 New Title 4/12\n"
                                                     : "New Title 4 APE Title 3/12\n");
    }
  }
}

// An APE tag ahead of a Lyrics3v2 block is found; saves and strips leave the block as it was,
// right before the ID3v1 tag, and a new APE tag goes ahead of it.
TEST(MpegFile, APETagAheadOfALyrics3v2Block) {
  const ByteVector original =
      ZembraTest::readFile(ZembraTest::dataPath("mpeg-ape-before-lyrics3v2.mp3"));
  const int lyricsAt = original.find("LYRICSBEGIN");
  ASSERT_GT(lyricsAt, 0);
  const ByteVector lyrics = original.mid(static_cast<unsigned int>(lyricsAt));
  ScratchFile s = ScratchFile::copyOf("mpeg-ape-before-lyrics3v2.mp3");
  {
    MPEG::File f(s.name());
    ASSERT_NE(f.apeTag(), nullptr);
    EXPECT_EQ(f.apeTag()->title(), String("APE Title"));
    EXPECT_EQ(f.tag()->artist(), String("APE Artist"));
    EXPECT_EQ(f.id3v1Tag()->title(), String("V1 Title"));
    f.tag()->setTitle("A longer title for the APE tag than before");
    ASSERT_TRUE(f.save());
    // A second save through the same object finds the tags where the first one put them.
    f.tag()->setArtist("Another APE Artist");
    ASSERT_TRUE(f.save());
  }
  ByteVector now = ZembraTest::readFile(s.path());
  EXPECT_EQ(now.mid(now.size() - lyrics.size(), lyrics.size() - 128),
            lyrics.mid(0, lyrics.size() - 128));
  EXPECT_TRUE(now.mid(now.size() - lyrics.size() - 32, 8) == APE::Tag::preamble());
  if (haveMutagen()) {
    std::string out;
    ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen.apev2; "
                    "print(mutagen.apev2.APEv2(sys.argv[1])[\"Title\"])' " +
                        ZembraTest::shellQuote(s.path()),
                    &out);
    EXPECT_EQ(out, "A longer title for the APE tag than before\n");
  }
  {
    MPEG::File f(s.name());
    ASSERT_NE(f.apeTag(), nullptr);
    EXPECT_EQ(f.apeTag()->title(), String("A longer title for the APE tag than before"));
    EXPECT_EQ(f.apeTag()->artist(), String("Another APE Artist"));
    ASSERT_TRUE(f.strip(MPEG::File::APETags));
  }
  now = ZembraTest::readFile(s.path());
  EXPECT_EQ(now.mid(now.size() - lyrics.size(), lyrics.size() - 128),
            lyrics.mid(0, lyrics.size() - 128));
  {
    MPEG::File f(s.name());
    EXPECT_EQ(f.apeTag(), nullptr);
    f.apeTag(true)->setTitle("New APE");
    ASSERT_TRUE(f.save());
  }
  now = ZembraTest::readFile(s.path());
  EXPECT_EQ(now.mid(now.size() - lyrics.size(), lyrics.size() - 128),
            lyrics.mid(0, lyrics.size() - 128));
  EXPECT_TRUE(now.mid(now.size() - lyrics.size() - 32, 8) == APE::Tag::preamble());
  MPEG::File g(s.name());
  ASSERT_NE(g.apeTag(), nullptr);
  EXPECT_EQ(g.apeTag()->title(), String("New APE"));
}

TEST(MpegFile, EverySaveCombinationKeepsTheAudioAndPlacesTheTags) {
  const ByteVector original = ZembraTest::readFile(ZembraTest::dataPath(AllTags));
  const Layout before(original);
  ASSERT_FALSE(before.id3v2.isEmpty());
  ASSERT_FALSE(before.ape.isEmpty());
  ASSERT_FALSE(before.id3v1.isEmpty());
  const bool mutagen = haveMutagen();

  struct Case {
    int kinds;
    bool stripOthers;
    bool grow; // a comment too large for the ID3v2 tag's padding
  } cases[] = {
      {MPEG::File::AllTags, true, false},
      {MPEG::File::AllTags, true, true},
      {MPEG::File::AllTags, false, true},
      {MPEG::File::ID3v1Tags, true, false},
      {MPEG::File::ID3v1Tags, false, false},
      {MPEG::File::ID3v2Tags, true, true},
      {MPEG::File::ID3v2Tags, false, false},
      {MPEG::File::APETags, true, false},
      {MPEG::File::APETags, false, false},
      {MPEG::File::ID3v1Tags | MPEG::File::APETags, true, true},
      {MPEG::File::ID3v2Tags | MPEG::File::APETags, false, true},
      {MPEG::File::NoTags, true, false},
      {MPEG::File::NoTags, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "kinds " << c.kinds << " strip " << c.stripOthers << " grow " << c.grow);
    ScratchFile s = ScratchFile::copyOf(AllTags);
    ByteVector once;
    {
      MPEG::File f(s.name());
      f.tag()->setTitle("New Title");
      if (c.grow) f.tag()->setComment(String(std::string(3000, 'c')));
      f.apeTag()->setTitle("New APE");
      ASSERT_TRUE(f.save(c.kinds, c.stripOthers));
      once = ZembraTest::readFile(s.path());
      // A second save through the same object works from the file as it now is.
      ASSERT_TRUE(f.save(c.kinds, c.stripOthers));
      EXPECT_EQ(ZembraTest::readFile(s.path()), once);
    }

    const Layout after(once);
    EXPECT_EQ(after.audio, before.audio);
    const bool v2 = (c.kinds & MPEG::File::ID3v2Tags) || (!c.stripOthers);
    const bool v1 = (c.kinds & MPEG::File::ID3v1Tags) || (!c.stripOthers);
    const bool ape = (c.kinds & MPEG::File::APETags) || (!c.stripOthers);
    EXPECT_EQ(!after.id3v2.isEmpty(), v2);
    EXPECT_EQ(!after.id3v1.isEmpty(), v1);
    EXPECT_EQ(!after.ape.isEmpty(), ape);
    if (!(c.kinds & MPEG::File::ID3v2Tags) && v2) {
      EXPECT_EQ(after.id3v2, before.id3v2);
    }
    if (!(c.kinds & MPEG::File::APETags) && ape) {
      EXPECT_EQ(after.ape, before.ape);
    }
    if (!(c.kinds & MPEG::File::ID3v1Tags) && v1) {
      EXPECT_EQ(after.id3v1, before.id3v1);
    }
    if (c.kinds & MPEG::File::ID3v1Tags) {
      EXPECT_EQ(id3v1Title(after.id3v1), String("New Title"));
    }

    MPEG::File g(s.name());
    EXPECT_EQ(g.id3v2Tag() != nullptr, v2);
    EXPECT_EQ(g.apeTag() != nullptr, ape);
    if (v2) {
      EXPECT_EQ(g.id3v2Tag()->title(),
                String((c.kinds & MPEG::File::ID3v2Tags) ? "New Title" : "ID3v2 Title"));
    }
    if (ape) {
      EXPECT_EQ(g.apeTag()->title(),
                String((c.kinds & MPEG::File::APETags) ? "New APE" : "APE Title"));
      const APE::ItemListMap &items = g.apeTag()->items();
      ASSERT_TRUE(items.contains("RELATED"));
      EXPECT_EQ(items.find("RELATED")->second.type(), APE::Item::Locator);
      EXPECT_EQ(items.find("RELATED")->second.binaryValue(), ByteVector("http://example.com/a"));
    }
    EXPECT_EQ(g.audioProperties()->sampleRate(), 22050);

    if (mutagen) {
      std::string expected =
          v2 ? std::string("2.4 ") +
                   ((c.kinds & MPEG::File::ID3v2Tags) ? "New Title" : "ID3v2 Title")
             : (v1 ? std::string("2.4 New Title") : std::string("none"));
      expected += " | ";
      expected += ape ? std::string((c.kinds & MPEG::File::APETags) ? "New APE" : "APE Title") +
                            " 2 http://example.com/a"
                      : std::string("none");
      if (v2 || !v1) {
        EXPECT_EQ(mutagenView(s.path()), expected);
      }
    }

    // Stripping after the saves leaves exactly the audio frames.
    {
      MPEG::File f(s.name());
      EXPECT_TRUE(f.strip());
    }
    EXPECT_EQ(ZembraTest::readFile(s.path()), before.audio);
  }
}

TEST(MpegFile, StripThroughTheSameObjectThenSaveAgain) {
  ScratchFile s = ScratchFile::copyOf(AllTags);
  const Layout before(ZembraTest::readFile(s.path()));
  MPEG::File f(s.name());
  ASSERT_TRUE(f.strip(MPEG::File::ID3v2Tags, false));
  ASSERT_TRUE(f.strip(MPEG::File::APETags, false));
  ByteVector now = ZembraTest::readFile(s.path());
  EXPECT_EQ(now, before.audio + before.id3v1);

  f.tag()->setArtist("Again");
  ASSERT_TRUE(f.save());
  const Layout after(ZembraTest::readFile(s.path()));
  EXPECT_EQ(after.audio, before.audio);
  EXPECT_FALSE(after.id3v2.isEmpty());
  EXPECT_FALSE(after.ape.isEmpty());
  EXPECT_FALSE(after.id3v1.isEmpty());

  ASSERT_TRUE(f.strip(MPEG::File::ID3v1Tags));
  EXPECT_EQ(f.id3v1Tag(), nullptr);
  EXPECT_EQ(f.tag()->artist(), String("Again"));
  ASSERT_TRUE(f.strip());
  EXPECT_EQ(ZembraTest::readFile(s.path()), before.audio);
  // The combined view follows the tags the file holds now: none.
  EXPECT_TRUE(f.tag()->artist().isNull());
  EXPECT_EQ(f.tag()->year(), 0u);
}

// A large picture is left in the file until asked for. A save, whether the tag grows and the
// audio moves or not, writes it back byte for byte without the caller ever reading it. Another
// object on the same file, after this one grew it, has an empty picture and its save refused.
TEST(MpegFile, SavesKeepALargePictureThatWasNeverRead) {
  ByteVector picture(200 * 1024, 0);
  for (unsigned int i = 0; i < picture.size(); ++i)
    picture[i] = static_cast<char>((i * 7919u) >> 3);
  const ByteVector apic = ByteVector("\0image/jpeg\0\x03\0", 14) + picture;
  auto frame = [](const char *id, const ByteVector &fields) {
    return ByteVector(id) + ID3v2::synchSafeFromUInt(fields.size()) + ByteVector(2, 0) + fields;
  };
  const ByteVector body = frame("TIT2", ByteVector("\0Old", 4)) + frame("APIC", apic);
  const ByteVector tag = ByteVector("ID3\x04\0\0", 6) + ID3v2::synchSafeFromUInt(body.size()) +
                         body;
  const ByteVector audio = ZembraTest::readFile(ZembraTest::dataPath("mpeg-short-notag.mp3"));
  auto pictureOf = [](MPEG::File &f) {
    const ID3v2::FrameList &l = f.id3v2Tag()->frames("APIC");
    auto *p = l.isEmpty() ? nullptr : dynamic_cast<ID3v2::AttachedPictureFrame *>(l.front());
    return p ? p->picture() : ByteVector("none");
  };
  for (const String &title : {String("New"), String(std::string(100000, 't'))}) {
    ScratchFile s = ScratchFile::withBytes(tag + audio, ".mp3");
    MPEG::File f(s.name());
    ASSERT_TRUE(f.isValid());
    MPEG::File other(s.name());
    f.id3v2Tag()->setTitle(title);
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(pictureOf(f) == picture);

    if (title.size() > 3) {
      // The file grew: it was written anew and renamed over the old one, which the other
      // object still reads (so its picture is whole), but may not save over.
      EXPECT_TRUE(pictureOf(other) == picture);
      other.id3v2Tag()->setTitle("Other");
      EXPECT_FALSE(other.save());
    }

    const Layout after(ZembraTest::readFile(s.path()));
    EXPECT_EQ(after.audio, audio);
    MPEG::File again(s.name());
    EXPECT_EQ(title, again.tag()->title());
    EXPECT_TRUE(pictureOf(again) == picture);
  }
}

TEST(MpegFile, NewTagsOnABareStream) {
  ScratchFile s = ScratchFile::copyOf("mpeg-cbr-32-mono-32000-noinfo.mp3");
  const ByteVector audio = ZembraTest::readFile(s.path());
  {
    MPEG::File f(s.name());
    EXPECT_EQ(f.id3v2Tag(), nullptr);
    f.tag()->setTitle("Fresh");
    ASSERT_TRUE(f.save());
  }
  const Layout after(ZembraTest::readFile(s.path()));
  EXPECT_EQ(after.audio, audio);
  EXPECT_TRUE(after.ape.isEmpty());
  EXPECT_EQ(id3v1Title(after.id3v1), String("Fresh"));
  MPEG::File g(s.name());
  EXPECT_EQ(g.id3v2Tag()->title(), String("Fresh"));
  if (haveMutagen()) {
    EXPECT_EQ(mutagenView(s.path()), "2.4 Fresh | none");
  }
}

TEST(MpegFile, ID3v1FieldsMoveIntoANewID3v2Tag) {
  ScratchFile s = ScratchFile::copyOf("mpeg-id3v23-id3v1-id3v2tool.mp3");
  {
    MPEG::File f(s.name());
    ASSERT_TRUE(f.strip(MPEG::File::ID3v2Tags));
  }
  const ByteVector v1only = ZembraTest::readFile(s.path());
  {
    MPEG::File f(s.name());
    ASSERT_EQ(f.id3v2Tag(), nullptr);
    ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags, false));
  }
  {
    MPEG::File f(s.name());
    ASSERT_NE(f.id3v2Tag(), nullptr);
    EXPECT_EQ(f.id3v2Tag()->title(), String("Tool Title"));
    EXPECT_EQ(f.id3v2Tag()->album(), String("Tool Album"));
    EXPECT_EQ(f.id3v2Tag()->year(), 1999u);
    EXPECT_EQ(f.id3v2Tag()->track(), 4u);
    ASSERT_NE(f.id3v1Tag(), nullptr);
    ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags));
  }
  const Layout after(ZembraTest::readFile(s.path()));
  EXPECT_TRUE(after.id3v1.isEmpty());
  EXPECT_EQ(after.audio, Layout(v1only).audio);
}

TEST(MpegFile, FindsID3v2OnlyAheadOfTheAudio) {
  const ByteVector tag = id3v2TagBytes("found");
  struct Case {
    const char *what;
    ByteVector data;
    long location; // of the tag read, or -1
  } cases[] = {
      {"at the start", tag + frames(3), 0},
      {"split across the first block boundary", ByteVector(1022, 'z') + tag + frames(3), 1022},
      {"behind a sync pair across the boundary",
       ByteVector(1023, 'z') + ByteVector("\xFF\xFB\x90\x00", 4) + tag + frames(3), -1},
      {"behind a frame sync in the same block", frames(1) + tag + frames(2), -1},
      {"with version bytes of 0xFF", ByteVector("ID3\xFF\xFF\x00\x00\x00\x00\x10", 10) + frames(3),
       -1},
      {"larger than the file", ByteVector("ID3\x04\x00\x00\x00\x7F\x7F\x7F", 10) + frames(3), -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.data, ".mp3");
    {
      MPEG::File f(s.name());
      EXPECT_EQ(f.id3v2Tag() != nullptr, c.location >= 0);
      if (c.location >= 0) {
        EXPECT_EQ(f.id3v2Tag()->title(), String("found"));
        EXPECT_EQ(f.firstFrameOffset(), c.location + static_cast<long>(tag.size()));
      }
      f.tag()->setTitle("saved");
      ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags, false));
    }
    // A save replaces a real tag in place, and puts a new one ahead of anything else.
    const ByteVector now = ZembraTest::readFile(s.path());
    const unsigned int at = c.location >= 0 ? static_cast<unsigned int>(c.location) : 0;
    const unsigned int replaced = c.location >= 0 ? tag.size() : 0;
    ASSERT_GT(now.size(), c.data.size() - replaced);
    const unsigned int written = now.size() - (c.data.size() - replaced);
    EXPECT_EQ(now.mid(0, at), c.data.mid(0, at));
    EXPECT_TRUE(now.mid(at, written).startsWith("ID3"));
    EXPECT_EQ(now.mid(at + written), c.data.mid(at + replaced));
    MPEG::File g(s.name());
    EXPECT_EQ(g.id3v2Tag()->title(), String("saved"));
  }
}

TEST(MpegFile, FrameSyncSearches) {
  // Sync pairs at 0, across the seam at 1023/1024, and at 3000.
  ByteVector data(4000, 'x');
  data[0] = '\xFF';
  data[1] = '\xFB';
  data[1023] = '\xFF';
  data[1024] = '\xE2';
  data[3000] = '\xFF';
  data[3001] = '\xF3';
  ScratchFile s = ScratchFile::withBytes(data, ".mp3");
  MPEG::File f(s.name(), false);
  EXPECT_EQ(f.audioProperties(), nullptr);
  EXPECT_EQ(f.nextFrameOffset(0), 0);
  EXPECT_EQ(f.nextFrameOffset(1), 1023);
  EXPECT_EQ(f.nextFrameOffset(1024), 3000);
  EXPECT_EQ(f.nextFrameOffset(3001), -1);
  EXPECT_EQ(f.previousFrameOffset(4000), 3000);
  EXPECT_EQ(f.previousFrameOffset(3001), 1023);
  EXPECT_EQ(f.previousFrameOffset(1024), 0);
  EXPECT_EQ(f.previousFrameOffset(1), -1);
  EXPECT_EQ(f.firstFrameOffset(), 0);
  EXPECT_EQ(f.lastFrameOffset(), 3000);
  EXPECT_FALSE(MPEG::File::isSecondSyncByte('\xFF'));
  EXPECT_FALSE(MPEG::File::isSecondSyncByte('\xDF'));
  EXPECT_TRUE(MPEG::File::isSecondSyncByte('\xE0'));
}

// A file is MPEG audio only when the stream confirms a frame: the next frame header follows
// it, or it carries a Xing, Info or VBRI header. Anything else under an .mp3 name (another
// format, text, nothing at all, a tag over no audio) is not valid and is never written.
TEST(MpegFile, OnlyAFileWithConfirmedFramesIsValid) {
  // One stereo frame (Xing at 36) and one mono frame (Xing at 21, so VBRI at 36 stands alone)
  // with a marker in the place an encoder puts it.
  const auto oneFrame = [](const char *header, unsigned int at, const char *marker) {
    ByteVector frame = ByteVector(header, 4) + ByteVector(413, '\0');
    for (unsigned int i = 0; i < 4; ++i)
      frame[static_cast<int>(at + i)] = marker[i];
    return frame;
  };
  const ByteVector junk(3000, 'j');
  struct Case {
    const char *what;
    ByteVector data;
    bool valid;
    // mutagen takes the first header after which another header follows, whatever its sample
    // rate, and reads the counts of a VBRI header, which this one leaves at 0.
    bool mutagenAgrees;
  } cases[] = {
      {"two frames", frames(2), true, true},
      {"frames behind other bytes", junk + frames(2), true, true},
      {"frames behind a tag", id3v2TagBytes("x") + frames(2), true, true},
      {"one frame with a Xing header", oneFrame("\xFF\xFB\x90\x00", 36, "Xing"), true, true},
      {"one frame with an Info header", oneFrame("\xFF\xFB\x90\x00", 36, "Info"), true, true},
      {"one frame with a VBRI header", oneFrame("\xFF\xFB\x90\xC0", 36, "VBRI"), true, false},
      {"empty", ByteVector(), false, true},
      {"text", ByteVector("Not audio at all, only a few words of text.\n"), false, true},
      {"a tag over no audio", id3v2TagBytes("x") + junk, false, true},
      {"a lone frame header", junk + frames(1) + junk, false, true},
      {"frames of different sample rates",
       frames(1) + ByteVector("\xFF\xFB\x94\x00", 4) + ByteVector(413, 'a'), false, false},
      {"a Xing header in the wrong place", oneFrame("\xFF\xFB\x90\xC0", 36, "Xing"), false, true},
      {"Musepack under an .mp3 name",
       ZembraTest::readFile(ZembraTest::dataPath("mpeg-invalid-musepack-named.mp3")), false, true},
  };
  const bool mutagen = haveMutagen();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.data, ".mp3");
    if (mutagen && c.mutagenAgrees) {
      std::string out;
      ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen.mp3\ntry:\n    "
                      "mutagen.mp3.MP3(sys.argv[1]); print(1)\nexcept Exception:\n    print(0)' " +
                          ZembraTest::shellQuote(s.path()),
                      &out);
      EXPECT_EQ(out, c.valid ? "1\n" : "0\n") << "mutagen";
    }
    {
      MPEG::File f(s.name());
      EXPECT_EQ(f.isValid(), c.valid);
      ASSERT_NE(f.tag(), nullptr);
      f.tag()->setTitle("saved");
      EXPECT_EQ(f.save(), c.valid);
      if (!c.valid) {
        EXPECT_FALSE(f.strip());
      }
    }
    if (c.valid) {
      MPEG::File g(s.name());
      EXPECT_EQ(g.tag()->title(), String("saved"));
    } else {
      EXPECT_EQ(ZembraTest::readFile(s.path()), c.data);
    }
  }
}

// A device under an .mp3 name reads as an empty file and takes any write: it is neither a
// valid file nor ever written, and its save fails.
TEST(MpegFile, DevicesAreNotFilesToSave) {
  for (const char *device : {"/dev/null", "/dev/zero"}) {
    SCOPED_TRACE(device);
    ScratchFile link(".mp3");
    std::remove(link.name());
    ASSERT_EQ(symlink(device, link.name()), 0);
    MPEG::File f(link.name());
    EXPECT_TRUE(f.isOpen());
    EXPECT_FALSE(f.isValid());
    EXPECT_TRUE(f.readOnly());
    f.tag()->setTitle("never written");
    EXPECT_FALSE(f.save());
  }
}

TEST(MpegFile, DamagedAPEFooterTouchesOnlyTheFooter) {
  const ByteVector original = ZembraTest::readFile(ZembraTest::dataPath(AllTags));
  const unsigned int footer = original.size() - 128 - 32;
  struct Case {
    const char *what;
    unsigned int tagSize;
    unsigned int flags;
    unsigned int region; // the bytes before the footer that belong to the tag
  } cases[] = {{"size reaching before the start of the file", 0x00FFFFFF, 0x80000000, 0},
               {"size reaching into the ID3v2 tag", footer, 0, 0},
               {"item area of 20 bytes", 20, 0x80000000, 0},
               {"size wrapping round with the header", 0xFFFFFFF0u, 0x80000000, 0},
               // The items end where the footer says, but no header stands before them.
               {"header flag without a header", 32 + 10, 0x80000000, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ByteVector damaged = original;
    const ByteVector size = ByteVector::fromUInt(c.tagSize, false);
    const ByteVector flags = ByteVector::fromUInt(c.flags, false);
    for (unsigned int i = 0; i < 4; ++i) {
      damaged[static_cast<int>(footer + 12 + i)] = size[static_cast<int>(i)];
      damaged[static_cast<int>(footer + 20 + i)] = flags[static_cast<int>(i)];
    }
    ScratchFile s = ScratchFile::withBytes(damaged, ".mp3");
    {
      MPEG::File f(s.name());
      ASSERT_NE(f.apeTag(), nullptr);
      f.apeTag()->setTitle("Mended");
      ASSERT_TRUE(f.save(MPEG::File::APETags, false));
    }
    ByteVector now = ZembraTest::readFile(s.path());
    // Everything up to the tag is kept; the tag gives way to the new one.
    const unsigned int kept = footer - c.region;
    EXPECT_EQ(now.mid(0, kept), damaged.mid(0, kept));
    EXPECT_TRUE(now.mid(kept, 8) == APE::Tag::preamble());
    EXPECT_EQ(now.mid(now.size() - 128), damaged.mid(damaged.size() - 128));
    {
      MPEG::File f(s.name());
      EXPECT_EQ(f.apeTag()->title(), String("Mended"));
      ASSERT_TRUE(f.strip(MPEG::File::APETags));
    }
    EXPECT_EQ(ZembraTest::readFile(s.path()), damaged.mid(0, kept) + damaged.mid(footer + 32));
  }
}

TEST(MpegFile, ReadOnlyFileIsLeftAlone) {
  ScratchFile s = ScratchFile::copyOf(AllTags);
  const ByteVector original = ZembraTest::readFile(s.path());
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        MPEG::File f(s.name());
        f.tag()->setTitle("changed");
        bool ok = f.readOnly() && !f.save() && !f.strip();
        const std::string text = err.text();
        ok = ok && text.find("MPEG::File::save() -- File is read only.") != std::string::npos &&
             text.find("MPEG::File::strip() - Cannot strip tags from a read only file.") !=
                 std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}

TEST(MpegFile, MissingFile) {
  ZembraTest::StderrCapture err;
  MPEG::File f("/nonexistent/zembra/missing.mp3");
  EXPECT_FALSE(f.isValid());
  EXPECT_EQ(f.tag(), nullptr);
  EXPECT_EQ(f.audioProperties(), nullptr);
  EXPECT_EQ(f.id3v2Tag(), nullptr);
  // Nothing could be saved, so the save reports failure.
  EXPECT_FALSE(f.save());
  EXPECT_NE(err.text().find("MPEG::File::save() -- File is not open."), std::string::npos);
}
