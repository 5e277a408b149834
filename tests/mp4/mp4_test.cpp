// MP4 files: the box walk, the item list, the properties, and saving in place.
#include "mp4atom.h"
#include "mp4file.h"
#include "mp4properties.h"
#include "mp4tag.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace Zembra;
using namespace ZembraTest;

namespace {

// Offset of the first occurrence of a four-byte type in the bytes, minus the size field.
long boxAt(const ByteVector &bytes, const char *type, unsigned int from = 0) {
  const int at = bytes.find(ByteVector(type, 4), from);
  return at < 4 ? -1 : at - 4;
}

unsigned int u32(const ByteVector &bytes, long at) {
  return MP4::readU32(bytes, static_cast<unsigned int>(at));
}

void putU32(ByteVector &bytes, long at, unsigned int v) {
  const ByteVector b = MP4::renderBE(v, 4);
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<int>(at) + i] = b[i];
}

// The whole item box of that type inside the file's ilst.
ByteVector itemBytes(const ByteVector &file, const char *type) {
  const long ilst = boxAt(file, "ilst");
  if (ilst < 0) return ByteVector();
  const long at = boxAt(file, type, static_cast<unsigned int>(ilst));
  return at < 0 ? ByteVector() : file.mid(static_cast<unsigned int>(at), u32(file, at));
}

// The first chunk offset of the first stco, and where the first mdat's payload starts.
void chunkAndData(const ByteVector &file, unsigned int *chunk, long *data) {
  const long stco = boxAt(file, "stco");
  *chunk = stco < 0 ? 0 : u32(file, stco + 16);
  const long mdat = boxAt(file, "mdat");
  *data = mdat < 0 ? -1 : mdat + 8;
}

struct ReadCase {
  const char *fixture;
  const char *title, *artist, *album, *comment, *genre;
  unsigned int year, track;
  int lengthMs, bitrate, sampleRate, channels, bits;
  const char *codec;
};

// The values mutagen 1.46 reports for the same files (length 0.2232 s and 59887 bit/s for
// the AAC files, 0.2 s and the cookie's bitrate for ALAC).
const ReadCase readCases[] = {
    {"mp4-aac-faststart.m4a", "Fast Title", "", "", "", "", 0, 0, 223, 60, 44100, 2, 0, "AAC"},
    {"mp4-aac-moov-at-end.m4a", "", "", "", "", "", 0, 0, 223, 60, 44100, 2, 0, "AAC"},
    {"mp4-alac.m4a", "", "", "", "", "", 0, 0, 200, 1411, 44100, 2, 16, "ALAC"},
    {"mp4-alac-24bit-48000-mono.m4a", "", "", "", "", "", 0, 0, 200, 1152, 48000, 1, 24, "ALAC"},
    {"mp4-aac-faststart-mutagen.m4a", "Mutagen Title", "Artist One", "Album \xC3\xA9", "A comment",
     "Jazz", 2004, 5, 223, 60, 44100, 2, 0, "AAC"},
    {"mp4-alac-mutagen.m4a", "Mutagen Title", "Artist One", "Album \xC3\xA9", "A comment", "Jazz",
     2004, 5, 200, 1411, 44100, 2, 16, "ALAC"},
    {"mp4-aac-atomicparsley.m4a", "AP Title", "AP Artist", "", "AP comment", "Rock", 1999, 3, 223,
     60, 44100, 2, 0, "AAC"},
    {"mp4-aac-fragmented.m4a", "", "", "", "", "", 0, 0, 0, 64, 44100, 2, 0, "AAC"},
};

class MP4Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(MP4Read, FieldsAndPropertiesAsMutagenReadsThem) {
  const ReadCase &c = GetParam();
  MP4::File f(dataPath(c.fixture).c_str());
  ASSERT_TRUE(f.isValid());
  MP4::Tag *t = f.tag();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title(), String(c.title, String::UTF8));
  EXPECT_EQ(t->artist(), String(c.artist, String::UTF8));
  EXPECT_EQ(t->album(), String(c.album, String::UTF8));
  EXPECT_EQ(t->comment(), String(c.comment, String::UTF8));
  EXPECT_EQ(t->genre(), String(c.genre, String::UTF8));
  EXPECT_EQ(t->year(), c.year);
  EXPECT_EQ(t->track(), c.track);
  MP4::Properties *p = f.audioProperties();
  ASSERT_NE(p, nullptr);
  // The fragmented file's moov holds no duration: 0, as mutagen reports.
  EXPECT_EQ(p->lengthInMilliseconds(), c.lengthMs);
  EXPECT_EQ(p->length(), c.lengthMs / 1000);
  EXPECT_EQ(p->bitrate(), c.bitrate);
  EXPECT_EQ(p->sampleRate(), c.sampleRate);
  EXPECT_EQ(p->channels(), c.channels);
  EXPECT_EQ(p->bitsPerSample(), c.bits);
  EXPECT_EQ(p->codec(), String(c.codec));
  EXPECT_EQ(p->isLossless(), String(c.codec) == "ALAC");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MP4Read, ::testing::ValuesIn(readCases),
                         [](const ::testing::TestParamInfo<ReadCase> &i) {
                           return caseName(i.param.fixture);
                         });

// The AudioSpecificConfig of the AAC fixture (5 bytes after "05 80 80 80 05") replaced: HE-AAC
// says so with object type 5 (SBR) or 29 (PS) and gives the output rate after the core rate.
TEST(MP4Properties, HighEfficiencyAACFromTheAudioSpecificConfig) {
  struct Case {
    const char *config;
    const char *codec;
    int sampleRate, channels;
  } cases[] = {
      // AAC LC, 44100 Hz, 2 channels (as ffmpeg wrote it).
      {"\x12\x10\x56\xE5\x00", "AAC", 44100, 2},
      // SBR: core 22050 Hz, 2 channels, output 44100 Hz.
      {"\x2B\x92\x08\x00\x00", "HE-AAC", 44100, 2},
      // PS: one coded channel, two played.
      {"\xEB\x8A\x08\x00\x00", "HE-AAC", 44100, 2},
      // AAC LC at 22050 Hz mono: the config wins over the sample entry.
      {"\x13\x88\x00\x00\x00", "AAC", 22050, 1},
  };
  const ByteVector original = readFile(dataPath("mp4-aac-faststart.m4a"));
  const int at = original.find(ByteVector("\x05\x80\x80\x80\x05", 5));
  ASSERT_GT(at, 0);
  for (const Case &c : cases) {
    ByteVector bytes = original;
    for (int i = 0; i < 5; ++i)
      bytes[at + 5 + i] = c.config[i];
    ScratchFile s = ScratchFile::withBytes(bytes, ".m4a");
    MP4::File f(s.name());
    ASSERT_NE(f.audioProperties(), nullptr);
    EXPECT_EQ(f.audioProperties()->codec(), String(c.codec)) << c.codec;
    EXPECT_EQ(f.audioProperties()->sampleRate(), c.sampleRate) << c.codec;
    EXPECT_EQ(f.audioProperties()->channels(), c.channels) << c.codec;
  }
}

TEST(MP4Tag, ReadsEveryItemMutagenWrote) {
  MP4::File f(dataPath("mp4-aac-faststart-mutagen.m4a").c_str());
  MP4::Tag *t = f.tag();
  ASSERT_NE(t, nullptr);
  const StringList artists = t->text("\xA9"
                                     "ART");
  ASSERT_EQ(artists.size(), 2u);
  EXPECT_EQ(artists[1], "Artist Two");
  EXPECT_EQ(t->trackTotal(), 12u);
  EXPECT_EQ(t->discNumber(), 1u);
  EXPECT_EQ(t->discTotal(), 2u);
  EXPECT_EQ(t->integer("tmpo"), 120);
  EXPECT_EQ(t->integer("cpil"), 1);
  EXPECT_EQ(t->text("soar"), StringList("Artist Sort"));
  EXPECT_EQ(t->text("\xA9wrt"), StringList("Composer"));
  EXPECT_EQ(t->freeform("MusicBrainz Track Id"),
            StringList("c0ffee00-1111-2222-3333-444455556666"));
  // ReplayGain names are found in either letter case.
  EXPECT_EQ(t->freeform("replaygain_track_gain"), StringList("-6.50 dB"));
  const std::vector<MP4::Tag::Data> covers = t->data("covr");
  ASSERT_EQ(covers.size(), 2u);
  EXPECT_EQ(covers[0].type, MP4::Tag::TypeJPEG);
  EXPECT_TRUE(covers[0].value.startsWith(ByteVector("\xFF\xD8", 2)));
  EXPECT_EQ(covers[1].type, MP4::Tag::TypePNG);
  const PictureList pictures = f.pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_EQ(pictures[0].mimeType(), "image/jpeg");
  EXPECT_EQ(pictures[0].type(), Picture::FrontCover);
  EXPECT_EQ(pictures[1].mimeType(), "image/png");
  EXPECT_EQ(pictures[1].data(), covers[1].value);
}

// An item list built by hand: a legacy numeric genre, an item this class does not know, and a
// data box too short to hold its header.
ByteVector handBuiltItems() {
  ByteVector v;
  // gnre 18 = ID3v1 genre 17, "Rock".
  v.append(ByteVector("\x00\x00\x00\x1A"
                      "gnre"
                      "\x00\x00\x00\x12"
                      "data"
                      "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x12",
                      26));
  v.append(ByteVector("\x00\x00\x00\x10"
                      "xyzw"
                      "\x00\x00\x00\x08"
                      "abcd",
                      16));
  v.append(ByteVector("\x00\x00\x00\x14"
                      "\xA9nam"
                      "\x00\x00\x00\x0C"
                      "data"
                      "\x00\x00\x00\x01",
                      20));
  return v;
}

TEST(MP4Tag, LegacyGenreIsReadAndWrittenAsText) {
  MP4::Tag t(handBuiltItems());
  EXPECT_EQ(t.genre(), "Rock");
  // The short data box makes the title item unreadable: no title, but the item is kept.
  EXPECT_EQ(t.title(), "");
  const ByteVector out = t.render();
  EXPECT_EQ(out.find("gnre"), -1);
  MP4::Tag back(out);
  EXPECT_EQ(back.text("\xA9gen"), StringList("Rock"));
  EXPECT_NE(out.find(ByteVector("\x00\x00\x00\x10xyzw\x00\x00\x00\x08"
                                "abcd",
                                16)),
            -1);
  EXPECT_NE(out.find(ByteVector("\x00\x00\x00\x14\xA9nam", 8)), -1);
}

TEST(MP4Tag, TrackAndDiscAreWrittenAsITunesDoes) {
  MP4::Tag t;
  t.setTrack(3, 12);
  t.setDisc(1, 2);
  t.setInteger("tmpo", 128, 2);
  t.setFreeform("MusicBrainz Album Id", StringList("abc"));
  MP4::Tag back(t.render());
  EXPECT_EQ(back.data("trkn")[0].value.size(), 8u);
  EXPECT_EQ(back.data("disk")[0].value.size(), 6u);
  EXPECT_EQ(back.trackNumber(), 3u);
  EXPECT_EQ(back.trackTotal(), 12u);
  EXPECT_EQ(back.discTotal(), 2u);
  EXPECT_EQ(back.integer("tmpo"), 128);
  EXPECT_EQ(back.freeform("MusicBrainz Album Id"), StringList("abc"));
  // setTrack keeps the total.
  back.setTrack(4);
  EXPECT_EQ(back.trackTotal(), 12u);
}

// Every field and a picture set, moov grown past its padding on a faststart file: the audio
// bytes stay as they were, the chunk offsets follow the moved mdat, untouched items stay byte
// for byte, and a second save changes nothing.
TEST(MP4File, GrowingMoovMovesChunkOffsets) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-faststart-mutagen.m4a", ".m4a");
  const ByteVector before = readFile(s.path());
  unsigned int chunk0 = 0;
  long data0 = 0;
  chunkAndData(before, &chunk0, &data0);
  ASSERT_EQ(static_cast<long>(chunk0), data0);
  const ByteVector audio0 = before.mid(static_cast<unsigned int>(data0));
  {
    MP4::File f(s.name());
    MP4::Tag *t = f.tag();
    t->setTitle("New Title");
    t->setArtist("New Artist");
    t->setAlbum("New Album");
    t->setComment(String(std::string(6000, 'c')));
    t->setGenre("Blues");
    t->setYear(1987);
    t->setTrack(9);
    ASSERT_TRUE(f.addPicture(Picture(ByteVector(5000, 'p'), "image/png")));
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = readFile(s.path());
  unsigned int chunk1 = 0;
  long data1 = 0;
  chunkAndData(after, &chunk1, &data1);
  EXPECT_GT(data1, data0 + 4000);
  EXPECT_EQ(static_cast<long>(chunk1), data1);
  EXPECT_EQ(after.mid(static_cast<unsigned int>(data1)), audio0);
  for (const char *item : {"soar", "disk", "tmpo", "cpil", "----", "\xA9wrt"}) {
    EXPECT_EQ(itemBytes(after, item), itemBytes(before, item)) << item;
  }
  {
    MP4::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_EQ(f.tag()->title(), "New Title");
    EXPECT_EQ(f.tag()->genre(), "Blues");
    EXPECT_EQ(f.tag()->year(), 1987u);
    EXPECT_EQ(f.tag()->track(), 9u);
    EXPECT_EQ(f.tag()->trackTotal(), 12u);
    EXPECT_EQ(f.tag()->comment().size(), 6000u);
    const PictureList pictures = f.pictures();
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[2].mimeType(), "image/png");
    EXPECT_EQ(pictures[2].data(), ByteVector(5000, 'p'));
    EXPECT_EQ(f.tag()->data("covr")[2].type, MP4::Tag::TypePNG);
    f.tag()->setTitle("New Title");
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(readFile(s.path()), after);
}

// Saving a file whose moov lies after mdat changes moov alone.
TEST(MP4File, MoovAfterMdatLeavesDataAlone) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-moov-at-end-mutagen.m4a", ".m4a");
  const ByteVector before = readFile(s.path());
  const long moov = boxAt(before, "moov");
  {
    MP4::File f(s.name());
    f.tag()->setComment(String(std::string(4000, 'x')));
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = readFile(s.path());
  EXPECT_EQ(after.mid(0, static_cast<unsigned int>(moov)),
            before.mid(0, static_cast<unsigned int>(moov)));
  EXPECT_EQ(u32(after, boxAt(after, "stco") + 16), u32(before, boxAt(before, "stco") + 16));
  MP4::File f(s.name());
  EXPECT_EQ(f.tag()->comment().size(), 4000u);
}

// A faststart file without udta (the box renamed "free"): udta, meta, hdlr and ilst are made,
// and the chunk offsets still point at the audio.
TEST(MP4File, MakesTheTagWhereThereIsNone) {
  ByteVector bytes = readFile(dataPath("mp4-aac-faststart.m4a"));
  const long udta = boxAt(bytes, "udta");
  ASSERT_GT(udta, 0);
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<int>(udta) + 4 + i] = "free"[i];
  ScratchFile s = ScratchFile::withBytes(bytes, ".m4a");
  {
    MP4::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_FALSE(f.hasMP4Tag());
    EXPECT_TRUE(f.tag()->isEmpty());
    f.tag()->setTitle("Made");
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = readFile(s.path());
  unsigned int chunk = 0;
  long data = 0;
  chunkAndData(after, &chunk, &data);
  EXPECT_EQ(static_cast<long>(chunk), data);
  EXPECT_NE(after.find(ByteVector("hdlr\x00\x00\x00\x00\x00\x00\x00\x00mdirappl", 20)), -1);
  EXPECT_EQ(after.mid(static_cast<unsigned int>(data)),
            bytes.mid(static_cast<unsigned int>(boxAt(bytes, "mdat") + 8)));
  MP4::File f(s.name());
  EXPECT_TRUE(f.hasMP4Tag());
  EXPECT_EQ(f.tag()->title(), "Made");
}

TEST(MP4File, FragmentedFileMovesBaseDataOffsets) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-fragmented.m4a", ".m4a");
  const ByteVector before = readFile(s.path());
  const long tfhd = boxAt(before, "tfhd");
  ASSERT_GT(tfhd, 0);
  ASSERT_TRUE(before[static_cast<int>(tfhd) + 11] & 1);
  const unsigned int base0 = u32(before, tfhd + 20);
  {
    MP4::File f(s.name());
    f.tag()->setComment(String(std::string(3000, 'x')));
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = readFile(s.path());
  const long delta = static_cast<long>(after.size()) - static_cast<long>(before.size());
  EXPECT_EQ(static_cast<long>(u32(after, boxAt(after, "tfhd") + 20)), base0 + delta);
  EXPECT_EQ(static_cast<long>(u32(after, boxAt(after, "moof"))),
            static_cast<long>(u32(before, boxAt(before, "moof"))));
}

struct DamageCase {
  const char *what;
  // Edits the bytes of mp4-aac-faststart.m4a.
  void (*edit)(ByteVector &);
  bool opens;
};

const DamageCase damageCases[] = {
    {"stco count larger than its box",
     [](ByteVector &b) { putU32(b, boxAt(b, "stco") + 12, 0x10000000); }, true},
    {"box size past its parent",
     [](ByteVector &b) { putU32(b, boxAt(b, "mdia"), u32(b, boxAt(b, "trak")) + 8); }, false},
    {"nested box of size zero", [](ByteVector &b) { putU32(b, boxAt(b, "mvhd"), 0); }, false},
    {"box size below eight", [](ByteVector &b) { putU32(b, boxAt(b, "udta"), 3); }, false},
    {"iloc box whose offsets cannot be fixed",
     [](ByteVector &b) {
       const long at = boxAt(b, "free", static_cast<unsigned int>(boxAt(b, "moov")));
       if (at > 0) {
         for (int i = 0; i < 4; ++i)
           b[static_cast<int>(at) + 4 + i] = "iloc"[i];
       } else {
         // No free box in moov: the udta is stood in by an iloc of the same size.
         const long u = boxAt(b, "udta");
         for (int i = 0; i < 4; ++i)
           b[static_cast<int>(u) + 4 + i] = "iloc"[i];
       }
     },
     true},
};

class MP4Damage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(MP4Damage, CleanFailureAndNoWrite) {
  ByteVector bytes = readFile(dataPath("mp4-aac-faststart.m4a"));
  GetParam().edit(bytes);
  ScratchFile s = ScratchFile::withBytes(bytes, ".m4a");
  MP4::File f(s.name());
  EXPECT_EQ(f.isValid(), GetParam().opens);
  if (f.tag()) f.tag()->setComment(String(std::string(5000, 'x')));
  EXPECT_FALSE(f.save());
  EXPECT_EQ(readFile(s.path()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, MP4Damage, ::testing::ValuesIn(damageCases),
                         [](const ::testing::TestParamInfo<DamageCase> &i) {
                           return caseName(i.param.what);
                         });

// A change that fits the padding moves nothing, so a file with offsets that cannot be fixed
// is still saved.
TEST(MP4File, SaveThatFitsNeedsNoOffsets) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-faststart-mutagen.m4a", ".m4a");
  const long size = static_cast<long>(readFile(s.path()).size());
  MP4::File f(s.name());
  f.tag()->setTitle("T");
  ASSERT_TRUE(f.save());
  EXPECT_EQ(static_cast<long>(readFile(s.path()).size()), size);
}

TEST(MP4File, TruncatedFileIsInvalid) {
  const ByteVector bytes = readFile(dataPath("mp4-aac-faststart.m4a"));
  ScratchFile s = ScratchFile::withBytes(bytes.mid(0, bytes.size() / 2), ".m4a");
  MP4::File f(s.name());
  EXPECT_FALSE(f.isValid());
  EXPECT_EQ(f.tag(), nullptr);
  EXPECT_FALSE(f.save());
}

// Every box of the tree, depth first, each child within its parent and right after the one
// before it: the walk lists siblings together before it walks into them.
void listBoxes(const MP4::AtomRange &boxes, long from, long to, std::string &out) {
  long at = from;
  for (const MP4::Atom &a : boxes) {
    EXPECT_EQ(a.offset, at);
    EXPECT_LE(a.end(), to);
    out += std::string(a.type, 4) + " ";
    listBoxes(a.children, a.childrenOffset, a.end(), out);
    at = a.end();
  }
}

TEST(MP4Atoms, TreeOfAFragmentedFile) {
  ScratchFile s = ScratchFile::withBytes(readFile(dataPath("mp4-aac-fragmented.m4a")), ".m4a");
  MP4::File f(s.name());
  MP4::Atoms atoms(&f);
  ASSERT_TRUE(atoms.isValid());
  std::string listed;
  listBoxes(atoms.top(), 0, f.length(), listed);
  const std::string fragment = "moof mfhd traf tfhd tfdt trun mdat ";
  EXPECT_EQ(listed, "ftyp moov mvhd trak tkhd mdia mdhd hdlr minf smhd dinf stbl stsd stts stsc "
                    "stsz stco mvex trex udta meta hdlr ilst " +
                        fragment + fragment + fragment + fragment + "mfra tfra mfro ");
  const MP4::Atom *stco = atoms.path("trak/mdia/minf/stbl/stco");
  ASSERT_NE(stco, nullptr);
  EXPECT_EQ(std::string(stco->type, 4), "stco");
  EXPECT_EQ(atoms.path("udta/meta/ilst"),
            &atoms.find("moov")->children.back().children.back().children.back());
  EXPECT_EQ(atoms.path("udta/meta/free"), nullptr);
}

} // namespace

namespace {

// Fields by key: atoms, numbers and freeform items as mutagen wrote them, and set back.
TEST(MP4Tag, FieldsByKey) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-faststart-mutagen.m4a", ".m4a");
  {
    MP4::File f(s.name());
    const PropertyMap map = f.tag()->properties();
    StringList artists("Artist One");
    artists.append("Artist Two");
    EXPECT_EQ(map.value("ARTIST"), artists);
    EXPECT_EQ(map.value("ALBUMARTIST"), StringList("Album Artist"));
    EXPECT_EQ(map.value("ARTISTSORT"), StringList("Artist Sort"));
    EXPECT_EQ(map.value("TRACKTOTAL"), StringList("12"));
    EXPECT_EQ(map.value("DISCNUMBER"), StringList("1"));
    EXPECT_EQ(map.value("BPM"), StringList("120"));
    EXPECT_EQ(map.value("COMPILATION"), StringList("1"));
    EXPECT_EQ(map.value("MUSICBRAINZ_TRACKID"), StringList("c0ffee00-1111-2222-3333-444455556666"));
    EXPECT_EQ(map.value("REPLAYGAIN_TRACK_GAIN"), StringList("-6.50 dB"));
    EXPECT_TRUE(f.tag()->setProperty("LABEL", StringList("A Label")).isEmpty());
    EXPECT_TRUE(f.tag()->setProperty("DISCTOTAL", StringList("3")).isEmpty());
    EXPECT_FALSE(f.tag()->setProperty("BPM", StringList("fast")).isEmpty());
    f.tag()->removeProperty("REPLAYGAIN_TRACK_GAIN");
    ASSERT_TRUE(f.save());
  }
  MP4::File f(s.name());
  EXPECT_EQ(f.tag()->freeform("LABEL"), StringList("A Label"));
  EXPECT_EQ(f.tag()->discTotal(), 3u);
  EXPECT_EQ(f.tag()->discNumber(), 1u);
  EXPECT_EQ(f.tag()->integer("tmpo"), 120);
  EXPECT_TRUE(f.tag()->freeform("REPLAYGAIN_TRACK_GAIN").isEmpty());
  EXPECT_EQ(f.formatName(), "MP4");
  EXPECT_EQ(f.tagKinds(), StringList("MP4"));
}

} // namespace

namespace {

// A large cover with lying sizes: its values are not offered, and a save of another field
// keeps what the file holds (or, for an item running past the list, leaves it out) without
// reading past it.
TEST(MP4Tag, LargeCoverWithLyingSizesFailsCleanly) {
  ByteVector cover(100 * 1024, 'c');
  const char png[] = "\x89PNG\r\n\x1A\n";
  for (int i = 0; i < 8; ++i)
    cover[i] = png[i];
  ScratchFile made = ScratchFile::copyOf("mp4-aac-faststart.m4a", ".m4a");
  {
    MP4::File f(made.name());
    ASSERT_TRUE(f.addPicture(Picture(cover, "image/png")));
    ASSERT_TRUE(f.save());
  }
  const ByteVector good = readFile(made.path());
  const long covr = boxAt(good, "covr", static_cast<unsigned int>(boxAt(good, "ilst")));
  ASSERT_GT(covr, 0);
  const long data = covr + 8;
  const struct {
    const char *what;
    long at;
    long delta;
    bool kept;
  } cases[] = {{"value past its item", data, 100, true},
               {"value short of its item", data, -40000, true},
               {"item past the list", covr, 5, false}};
  for (const auto &c : cases) {
    ByteVector bytes = good;
    putU32(bytes, c.at, static_cast<unsigned int>(static_cast<long>(u32(bytes, c.at)) + c.delta));
    const ByteVector item = bytes.mid(static_cast<unsigned int>(covr), u32(good, covr));
    ScratchFile s = ScratchFile::withBytes(bytes, ".m4a");
    MP4::File f(s.name());
    ASSERT_TRUE(f.isValid()) << c.what;
    EXPECT_TRUE(f.pictures().isEmpty()) << c.what;
    f.tag()->setTitle("After the damage");
    ASSERT_TRUE(f.save()) << c.what;
    const ByteVector saved = readFile(s.path());
    EXPECT_EQ(itemBytes(saved, "covr") == item, c.kept) << c.what;
    MP4::File again(s.name());
    EXPECT_EQ(again.tag()->title(), "After the damage") << c.what;
  }
}

} // namespace

namespace {

ByteVector box(const char *type, const ByteVector &payload) {
  return MP4::renderBE(8 + payload.size(), 4) + ByteVector(type, 4) + payload;
}

ByteVector dataBox(unsigned int type, const ByteVector &value) {
  return box("data", MP4::renderBE(type, 4) + ByteVector(4, 0) + value);
}

// The file of a fixture whose moov (at the end, so that no offset moves) holds these ilst
// children.
ByteVector fileWithItems(const ByteVector &items) {
  ScratchFile s = ScratchFile::copyOf("mp4-aac-moov-at-end.m4a", ".m4a");
  {
    MP4::File f(s.name());
    f.tag()->setTitle("x");
    EXPECT_TRUE(f.save());
  }
  ByteVector bytes = readFile(s.path());
  MP4::File f(s.name());
  MP4::Atoms atoms(&f);
  const MP4::Atom *moov = atoms.find("moov");
  const MP4::Atom *ilst = atoms.path("udta/meta/ilst");
  EXPECT_TRUE(moov && ilst && moov->end() == f.length());
  if (!moov || !ilst) return ByteVector();
  const long delta = static_cast<long>(items.size() + 8) - ilst->length;
  for (const MP4::Atom *a : {moov, moov->find("udta"), atoms.path("udta/meta")})
    putU32(bytes, a->offset, static_cast<unsigned int>(a->length + delta));
  return bytes.mid(0, static_cast<unsigned int>(ilst->offset)) + box("ilst", items) +
         bytes.mid(static_cast<unsigned int>(ilst->end()));
}

} // namespace

// The generic fields of an item list read from a file, before anything else parses it, are
// those of the same list parsed whole.
TEST(MP4Tag, FieldsReadBeforeTheListIsParsedAgreeWithIt) {
  const ByteVector title = box("\xA9nam", dataBox(1, "Title"));
  const ByteVector artist = box("\xA9"
                                "ART",
                                dataBox(1, "Artist"));
  const struct {
    const char *what;
    ByteVector items;
    const char *title;
  } cases[] = {
      {"plain", title + artist, "Title"},
      {"short data box first", box("\xA9nam", box("data", ByteVector(4, 0))) + title, "Title"},
      {"a box that is no data", box("\xA9nam", dataBox(1, "A") + box("name", "n")) + title,
       "Title"},
      {"two values", box("\xA9nam", dataBox(1, "One") + dataBox(1, "Two")), "One"},
      {"stray bytes in the item", box("\xA9nam", dataBox(1, "A") + ByteVector(4, 0)) + title,
       "Title"},
      {"UTF-16", box("\xA9nam", dataBox(2, ByteVector("\0T\0i", 4))), "Ti"},
      {"no box after damage", ByteVector("\0\0\0\x04", 4) + title, ""},
      {"legacy genre and numbers",
       box("gnre", dataBox(0, ByteVector("\0\x12", 2))) +
           box("trkn", dataBox(0, ByteVector("\0\0\0\x03\0\x0C\0\0", 8))) +
           box("\xA9"
               "day",
               dataBox(1, "2001-05-01")),
       ""},
      {"short track", box("trkn", dataBox(0, ByteVector("\0\0\0\x03", 4))) + title, "Title"},
  };
  // Large items around them, whose values stay in the file: covers, and an item of another kind.
  const ByteVector cover = box("covr", dataBox(14, ByteVector(40 * 1024, 'c')));
  const ByteVector lyrics = box("\xA9lyr", dataBox(1, ByteVector(40 * 1024, 'l')));
  const struct {
    const char *where;
    ByteVector before, after;
  } around[] = {{"alone", ByteVector(), ByteVector()},
                {"after a cover", cover, ByteVector()},
                {"before a cover", ByteVector(), cover},
                {"between covers", cover, cover},
                {"after large lyrics", lyrics, cover}};
  for (const auto &a : around) {
    for (const auto &c : cases) {
      const std::string what = std::string(c.what) + ", " + a.where;
      const ByteVector items = a.before + c.items + a.after;
      const MP4::Tag parsed(items);
      ScratchFile s = ScratchFile::withBytes(fileWithItems(items), ".m4a");
      MP4::File f(s.name());
      ASSERT_TRUE(f.isValid()) << what;
      const Tag *read = f.tag();
      EXPECT_EQ(read->title(), String(c.title, String::UTF8)) << what;
      EXPECT_EQ(read->title(), parsed.title()) << what;
      EXPECT_EQ(read->artist(), parsed.artist()) << what;
      EXPECT_EQ(read->genre(), parsed.genre()) << what;
      EXPECT_EQ(read->year(), parsed.year()) << what;
      EXPECT_EQ(read->track(), parsed.track()) << what;
      // Asking for more parses the list: the fields stay, and so do the items and their order.
      EXPECT_FALSE(f.tag()->contains("none"));
      EXPECT_EQ(read->title(), parsed.title()) << what;
      EXPECT_EQ(f.tag()->render(), parsed.render()) << what;
    }
  }
}
