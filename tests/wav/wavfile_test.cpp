// RIFF::WAV::File: encoder files read back, the ID3v2 chunk against the INFO list, saves checked
// chunk by chunk against an independent walk, and chunk sizes that lie.
#include <gtest/gtest.h>

#include "chunkwalk.h"
#include "id3v2tag.h"
#include "testsupport.h"
#include "wavfile.h"
#include "wavinfotag.h"
#include "wavproperties.h"
#include "zwriteoptions.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;
using ZembraTest::TestChunks;
using ZembraTest::walkChunks;

namespace {

String utf8(const char *s) {
  return String(s, String::UTF8);
}

TestChunks chunksOf(const ScratchFile &f) {
  return walkChunks(ZembraTest::readFile(f.path()), false);
}

void putLE(ByteVector &v, unsigned int at, unsigned int value) {
  ZembraTest::putSize(v, at, value, false);
}

struct PropertiesCase {
  const char *fixture;
  int sampleRate, channels, bits;
  long long frames;
  const char *codec;
  bool lossless;
  int bitrate, milliseconds;
};

// The values ffprobe reports for the same files.
const PropertiesCase propertiesCases[] = {
    {"wav-pcm16-stereo-info-ffmpeg.wav", 8000, 2, 16, 400, "PCM", true, 256, 50},
    {"wav-pcm24-extensible-ffmpeg.wav", 8000, 1, 24, 400, "PCM", true, 192, 50},
    {"wav-float32-ffmpeg.wav", 8000, 1, 32, 400, "IEEE float", true, 256, 50},
    {"wav-ima-adpcm-fact-sox.wav", 8000, 1, 4, 400, "IMA ADPCM", false, 32, 50},
    {"wav-rf64-ffmpeg.wav", 8000, 1, 16, 400, "PCM", true, 128, 50},
};

} // namespace

TEST(WAVFile, PropertiesOfEncoderFiles) {
  for (const PropertiesCase &c : propertiesCases) {
    SCOPED_TRACE(c.fixture);
    RIFF::WAV::File f(ZembraTest::dataPath(c.fixture).c_str());
    ASSERT_TRUE(f.isValid());
    const RIFF::WAV::Properties *p = f.audioProperties();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sampleRate(), c.sampleRate);
    EXPECT_EQ(p->channels(), c.channels);
    EXPECT_EQ(p->bitsPerSample(), c.bits);
    EXPECT_EQ(p->sampleFrames(), c.frames);
    EXPECT_EQ(p->codecName(), c.codec);
    EXPECT_EQ(p->codec(), c.codec);
    EXPECT_EQ(p->isLossless(), c.lossless);
    EXPECT_EQ(p->bitrate(), c.bitrate);
    EXPECT_EQ(p->lengthInMilliseconds(), c.milliseconds);
    EXPECT_EQ(p->length(), 0);
  }
}

TEST(WAVFile, FormatChunkValues) {
  // WAVEFORMATEXTENSIBLE: 20 valid bits in 24-bit containers, the sub-format's code.
  ByteVector fmt = ByteVector::fromShort(static_cast<short>(0xFFFE), false);
  fmt.append(ByteVector::fromShort(2, false));
  fmt.append(ByteVector::fromUInt(48000, false));
  fmt.append(ByteVector::fromUInt(48000 * 6, false));
  fmt.append(ByteVector::fromShort(6, false));
  fmt.append(ByteVector::fromShort(24, false));
  fmt.append(ByteVector::fromShort(22, false));
  fmt.append(ByteVector::fromShort(20, false));
  fmt.append(ByteVector::fromUInt(3, false));
  fmt.append(ByteVector::fromShort(1, false));
  fmt.append(ByteVector("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14));
  RIFF::WAV::Properties p(fmt, 6 * 48000 * 2, -1);
  EXPECT_EQ(p.bitsPerSample(), 20);
  EXPECT_EQ(p.format(), 1);
  EXPECT_EQ(p.sampleFrames(), 96000);
  EXPECT_EQ(p.length(), 2);
  EXPECT_EQ(p.bitrate(), 2304);

  // A block alignment of 0 and no byte rate: nothing divides by zero.
  ByteVector zero(16, 0);
  zero[0] = 1;
  RIFF::WAV::Properties z(zero, 1000, -1);
  EXPECT_EQ(z.sampleFrames(), 0);
  EXPECT_EQ(z.length(), 0);
  EXPECT_EQ(z.bitrate(), 0);
  RIFF::WAV::Properties shortBody(ByteVector(10, 1), 1000, 5);
  EXPECT_EQ(shortBody.sampleRate(), 0);
  EXPECT_EQ(shortBody.codecName(), String());
}

TEST(WAVFile, ReadsTheInfoListOfFFmpeg) {
  RIFF::WAV::File f(ZembraTest::dataPath("wav-pcm16-stereo-info-ffmpeg.wav").c_str());
  ASSERT_TRUE(f.isValid());
  EXPECT_TRUE(f.hasInfoTag());
  EXPECT_FALSE(f.hasID3v2Tag());
  Tag *t = f.tag();
  EXPECT_EQ(t->title(), "Tx");
  EXPECT_EQ(t->artist(), utf8("Ártist"));
  EXPECT_EQ(t->album(), "Album");
  EXPECT_EQ(t->comment(), "Cmt");
  EXPECT_EQ(t->genre(), "Rock");
  EXPECT_EQ(t->year(), 2004u);
  EXPECT_EQ(t->track(), 3u); // ffmpeg's IPRT
  EXPECT_EQ(f.infoTag()->item("ISFT"), "Lavf59.27.100");
  // The ID3v2 tag the file lacked is asked again once it holds something.
  f.ID3v2Tag()->setTitle("from ID3v2");
  f.ID3v2Tag()->setYear(1999);
  EXPECT_EQ(t->title(), "from ID3v2");
  EXPECT_EQ(t->year(), 1999u);
  EXPECT_EQ(t->album(), "Album");
}

TEST(WAVFile, TheID3v2ChunkWinsOverInfo) {
  // mutagen added an ID3v2 chunk whose title and artist differ from the INFO list.
  RIFF::WAV::File f(ZembraTest::dataPath("wav-id3-info-mutagen.wav").c_str());
  ASSERT_TRUE(f.isValid());
  EXPECT_TRUE(f.hasID3v2Tag());
  Tag *t = f.tag();
  EXPECT_EQ(t->title(), "ID3 Title");
  EXPECT_EQ(t->artist(), "ID3 Artist");
  EXPECT_EQ(t->genre(), "Jazz");
  EXPECT_EQ(t->year(), 2010u);
  EXPECT_EQ(t->comment(), "ID3 comment");
  // Where the ID3v2 tag has nothing, INFO answers.
  EXPECT_EQ(t->album(), "Album");
  EXPECT_EQ(t->track(), 3u);
  EXPECT_EQ(f.infoTag()->title(), "Tx");
}

TEST(WAVFile, SavingAllFieldsChangesOnlyTheTagChunks) {
  ScratchFile s = ScratchFile::copyOf("wav-id3-info-mutagen.wav");
  const TestChunks before = chunksOf(s);
  ASSERT_TRUE(before.ok);
  {
    RIFF::WAV::File f(s.name());
    Tag *t = f.tag();
    t->setTitle(utf8("Tïtle ✓"));
    t->setArtist("Artist");
    t->setAlbum(utf8("Albüm"));
    t->setComment("Comment");
    t->setGenre("Blues");
    t->setYear(1999);
    t->setTrack(12);
    ASSERT_TRUE(f.save());
    // A second save on the same object gives the same file.
    const ByteVector once = ZembraTest::readFile(s.path());
    ASSERT_TRUE(f.save());
    EXPECT_EQ(ZembraTest::readFile(s.path()), once);
  }
  // The INFO list ahead of the audio grew: it left "JUNK" of its size and went after the
  // audio, which stayed where it was.
  const TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  std::vector<std::string> ids;
  for (const ZembraTest::TestChunk &c : after.chunks)
    ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"fmt ", "JUNK", "data", "id3 ", "LIST"}));
  EXPECT_EQ(after.find("JUNK")->offset, before.find("LIST")->offset);
  EXPECT_EQ(after.find("JUNK")->body.size(), before.find("LIST")->body.size());
  for (const char *id : {"fmt ", "data"}) {
    EXPECT_EQ(after.find(id)->body, before.find(id)->body) << id;
    EXPECT_EQ(after.find(id)->offset, before.find(id)->offset) << id;
  }

  RIFF::WAV::File g(s.name());
  ASSERT_TRUE(g.isValid());
  for (const Tag *t :
       {static_cast<const Tag *>(g.ID3v2Tag()), static_cast<const Tag *>(g.infoTag())}) {
    EXPECT_EQ(t->title(), utf8("Tïtle ✓"));
    EXPECT_EQ(t->artist(), "Artist");
    EXPECT_EQ(t->album(), utf8("Albüm"));
    EXPECT_EQ(t->comment(), "Comment");
    EXPECT_EQ(t->genre(), "Blues");
    EXPECT_EQ(t->year(), 1999u);
    EXPECT_EQ(t->track(), 12u);
  }
  // The track went where ffmpeg keeps it; items no field covers stay.
  EXPECT_EQ(g.infoTag()->item("IPRT"), "12");
  EXPECT_TRUE(g.infoTag()->item("ITRK").isNull());
  EXPECT_EQ(g.infoTag()->item("ISFT"), "Lavf59.27.100");
  EXPECT_EQ(g.ID3v2Tag()->frames("TXXX").size(), 1u);
}

TEST(WAVFile, InfoTextEncodings) {
  // Windows-1252 where the text fits (the euro sign included), UTF-8 otherwise; read back alike.
  RIFF::WAV::InfoTag t;
  t.setTitle(utf8("Café €"));
  t.setArtist(utf8("日本"));
  const ByteVector body = t.render();
  EXPECT_NE(body.find(ByteVector("Caf\xe9 \x80\0", 7)), -1);
  EXPECT_NE(body.find(utf8("日本").data(String::UTF8)), -1);
  RIFF::WAV::InfoTag back(body);
  EXPECT_EQ(back.title(), utf8("Café €"));
  EXPECT_EQ(back.artist(), utf8("日本"));
  // A track total stays.
  RIFF::WAV::InfoTag withTotal(ByteVector("INFOITRK\x05\0\0\0003/12\0", 17));
  withTotal.setTrack(4);
  EXPECT_EQ(withTotal.item("ITRK"), "4/12");
  EXPECT_EQ(withTotal.track(), 4u);
  // Items and the list are padded to even sizes, the NUL counted in the item's size.
  EXPECT_EQ(body.size() % 2, 0u);
  EXPECT_EQ(body.mid(8, 4).toUInt(false), 7u); // "Café €" + NUL
}

TEST(WAVFile, TagsGoAfterTheAudioOfAnUntaggedFile) {
  ScratchFile s = ScratchFile::copyOf("wav-pcm24-extensible-ffmpeg.wav");
  const TestChunks before = chunksOf(s);
  {
    RIFF::WAV::File f(s.name());
    f.tag()->setTitle("New");
    ASSERT_TRUE(f.save());
    EXPECT_TRUE(f.hasID3v2Tag());
  }
  const TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.chunks.back().id, "id3 ");
  EXPECT_EQ(after.find("data")->body, before.find("data")->body);
  EXPECT_EQ(after.find("data")->offset, before.find("data")->offset);
  // INFO's existing list took the title.
  RIFF::WAV::File g(s.name());
  EXPECT_EQ(g.infoTag()->title(), "New");
  EXPECT_EQ(g.ID3v2Tag()->title(), "New");

  // Clearing every field removes the ID3v2 chunk and the INFO items of the fields.
  {
    RIFF::WAV::File f(s.name());
    f.tag()->setTitle(String());
    ASSERT_TRUE(f.save());
  }
  const TestChunks cleared = chunksOf(s);
  ASSERT_TRUE(cleared.ok);
  EXPECT_EQ(cleared.count("id3 "), 0);
  EXPECT_EQ(cleared.find("LIST")->body, before.find("LIST")->body);
}

TEST(WAVFile, RF64IsReadButNotWritten) {
  ScratchFile s = ScratchFile::copyOf("wav-rf64-ffmpeg.wav");
  const ByteVector original = ZembraTest::readFile(s.path());
  RIFF::WAV::File f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_TRUE(f.isRF64());
  EXPECT_EQ(f.tag()->title(), "RF");
  f.tag()->setTitle("x");
  ZembraTest::StderrCapture err;
  EXPECT_FALSE(f.save());
  EXPECT_NE(err.text().find("RIFF::WAV::File::save() -- RF64 files are read only."),
            std::string::npos);
  EXPECT_EQ(f.saveError(), File::SaveError::InvalidFile);
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}

TEST(WAVFile, ReadOnlyFileIsNotSaved) {
  ScratchFile s = ScratchFile::copyOf("wav-pcm16-stereo-info-ffmpeg.wav");
  const ByteVector original = ZembraTest::readFile(s.path());
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        ZembraTest::StderrCapture err;
        RIFF::WAV::File f(s.name());
        f.tag()->setTitle("x");
        const bool ok =
            f.isValid() && !f.save() &&
            err.text().find("RIFF::WAV::File::save() -- File is read only.") != std::string::npos;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), original);
}

namespace {

// Byte edits of the ffmpeg file (fmt at 12, LIST at 36 of size 118, data at 162 of size 1600,
// 1770 bytes in all) and what a reader and a save must make of them.
struct LyingCase {
  const char *what;
  std::function<void(ByteVector &)> edit;
  bool valid;
  bool complete; // a save may write
  const char *title;
};

const LyingCase lyingCases[] = {
    {"RIFF size 0", [](ByteVector &v) { putLE(v, 4, 0); }, true, true, "Tx"},
    {"RIFF size 8 short", [](ByteVector &v) { putLE(v, 4, v.size() - 16); }, true, true, "Tx"},
    {"RIFF size past the end", [](ByteVector &v) { putLE(v, 4, 0x7fffffff); }, true, true, "Tx"},
    {"data of unknown size", [](ByteVector &v) { putLE(v, 166, 0xffffffff); }, true, true, "Tx"},
    {"data of size 0 written while streaming", [](ByteVector &v) { putLE(v, 166, 0); }, true, true,
     "Tx"},
    {"last chunk cut short", [](ByteVector &v) { v.resize(v.size() - 100); }, true, false, "Tx"},
    {"LIST past the end", [](ByteVector &v) { putLE(v, 40, 0x7ffffff0); }, true, false, "Tx"},
    {"LIST one byte short, its last byte read as the pad", [](ByteVector &v) { putLE(v, 40, 117); },
     true, true, "Tx"},
    {"INFO item past its list", [](ByteVector &v) { putLE(v, 52, 0x10000); }, true, true, ""},
    {"fmt too short", [](ByteVector &v) { putLE(v, 16, 10); }, false, false, ""},
    {"no WAVE form", [](ByteVector &v) { v[8] = 'X'; }, false, false, ""},
    {"not RIFF", [](ByteVector &v) { v[0] = 'X'; }, false, false, ""},
    {"header only", [](ByteVector &v) { v.resize(12); }, false, false, ""},
    {"RIFF size 0 and the audio cut short",
     [](ByteVector &v) {
       putLE(v, 4, 0);
       v.resize(v.size() - 100);
     },
     true, false, "Tx"},
    {"stray bytes after the container",
     [](ByteVector &v) { v.append(ByteVector("TAG\xff\xff\xff\xff", 7)); }, true, true, "Tx"},
};

} // namespace

TEST(WAVFile, ChunkSizesThatLie) {
  const ByteVector fixture =
      ZembraTest::readFile(ZembraTest::dataPath("wav-pcm16-stereo-info-ffmpeg.wav"));
  for (const LyingCase &c : lyingCases) {
    SCOPED_TRACE(c.what);
    ByteVector bytes = fixture;
    c.edit(bytes);
    ScratchFile s = ScratchFile::withBytes(bytes, ".wav");
    ByteVector audio;
    {
      RIFF::WAV::File f(s.name());
      ASSERT_EQ(f.isValid(), c.valid);
      if (!c.valid) {
        EXPECT_EQ(f.tag(), nullptr);
        EXPECT_FALSE(f.save());
        EXPECT_EQ(ZembraTest::readFile(s.path()), bytes);
        continue;
      }
      EXPECT_EQ(f.isComplete(), c.complete);
      EXPECT_EQ(f.tag()->title(), c.title);
      if (const RIFF::Chunk *data = f.chunk("data")) audio = f.chunkData(*data);
      f.tag()->setTitle("Saved");
      f.tag()->setArtist(String(std::string(301, 'a')));
      EXPECT_EQ(f.save(), c.complete);
      EXPECT_EQ(f.saveError(), c.complete ? File::SaveError::None : File::SaveError::InvalidFile);
    }
    const ByteVector after = ZembraTest::readFile(s.path());
    if (!c.complete) {
      EXPECT_EQ(after, bytes);
      continue;
    }
    RIFF::WAV::File g(s.name());
    ASSERT_TRUE(g.isValid());
    EXPECT_TRUE(g.isComplete());
    EXPECT_EQ(g.tag()->title(), "Saved");
    ASSERT_NE(g.chunk("data"), nullptr);
    EXPECT_EQ(g.chunkData(*g.chunk("data")), audio);
    EXPECT_EQ(g.audioProperties()->sampleFrames(), 400);
    // The RIFF size now covers the chunks; stray bytes after the container stay at the end.
    if (bytes.endsWith(ByteVector("TAG\xff\xff\xff\xff", 7))) {
      EXPECT_TRUE(after.endsWith(ByteVector("TAG\xff\xff\xff\xff", 7)));
      EXPECT_EQ(after.mid(4, 4).toUInt(false), after.size() - 15);
    } else {
      EXPECT_TRUE(walkChunks(after, false).ok);
    }
  }
}

TEST(WAVFile, OddChunksAndTheirPadBytes) {
  // An odd-sized unknown chunk with a pad byte that is not 0, ahead of the tags: the walk still
  // finds them, and a save keeps the chunk and its pad as they are.
  ByteVector bytes = ZembraTest::readFile(ZembraTest::dataPath("wav-id3-info-mutagen.wav"));
  const ByteVector odd = ByteVector("junk\x03\x00\x00\x00"
                                    "abcX",
                                    12);
  bytes = bytes.mid(0, 36) + odd + bytes.mid(36);
  putLE(bytes, 4, bytes.size() - 8);
  ScratchFile s = ScratchFile::withBytes(bytes, ".wav");
  {
    RIFF::WAV::File f(s.name());
    ASSERT_TRUE(f.isValid());
    EXPECT_TRUE(f.isComplete());
    EXPECT_EQ(f.tag()->title(), "ID3 Title");
    EXPECT_EQ(f.tag()->album(), "Album");
    f.tag()->setTitle("t");
    ASSERT_TRUE(f.save());
  }
  const ByteVector after = ZembraTest::readFile(s.path());
  EXPECT_EQ(after.mid(36, 12), odd);
  EXPECT_EQ(RIFF::WAV::File(s.name()).tag()->title(), "t");

  // An odd last chunk whose pad byte the file lacks: a new chunk after it is put one byte on.
  ByteVector noPad = ZembraTest::readFile(ZembraTest::dataPath("wav-pcm16-stereo-info-ffmpeg.wav"));
  noPad.append(ByteVector("odd!\x01\x00\x00\x00Z", 9));
  putLE(noPad, 4, noPad.size() - 8);
  ScratchFile p = ScratchFile::withBytes(noPad, ".wav");
  {
    RIFF::WAV::File f(p.name());
    ASSERT_TRUE(f.isComplete());
    f.tag()->setComment("c");
    f.ID3v2Tag()->setTitle("only ID3v2");
    ASSERT_TRUE(f.save());
  }
  const TestChunks padded = walkChunks(ZembraTest::readFile(p.path()), false);
  ASSERT_TRUE(padded.ok);
  EXPECT_EQ(padded.chunks.back().id, "id3 ");
  EXPECT_EQ(padded.find("odd!")->body, "Z");
}

TEST(WAVFile, SecondAndEmptyID3Chunks) {
  // A recorder's empty "ID3 " chunk takes the tag; a second tag chunk goes on saving.
  ByteVector bytes = ZembraTest::readFile(ZembraTest::dataPath("wav-id3-info-mutagen.wav"));
  const ByteVector tagChunk = bytes.mid(1770);
  ByteVector withEmpty = bytes.mid(0, 1770) + ByteVector("ID3 \0\0\0\0", 8);
  putLE(withEmpty, 4, withEmpty.size() - 8);
  ScratchFile e = ScratchFile::withBytes(withEmpty, ".wav");
  {
    RIFF::WAV::File f(e.name());
    EXPECT_FALSE(f.hasID3v2Tag());
    EXPECT_EQ(f.tag()->title(), "Tx");
    f.ID3v2Tag()->setTitle("in the empty chunk");
    ASSERT_TRUE(f.save());
  }
  TestChunks t = walkChunks(ZembraTest::readFile(e.path()), false);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.count("ID3 "), 1);
  EXPECT_EQ(t.count("id3 "), 0);
  EXPECT_EQ(RIFF::WAV::File(e.name()).tag()->title(), "in the empty chunk");

  // A tag claiming more than its chunk holds is no tag (its frames would come from the chunks
  // after it); the new tag takes its chunk.
  ByteVector tooLarge = bytes;
  for (int i = 0; i < 4; ++i)
    tooLarge[1778 + 6 + i] = 0x7f;
  ScratchFile l = ScratchFile::withBytes(tooLarge, ".wav");
  {
    RIFF::WAV::File f(l.name());
    EXPECT_TRUE(f.isComplete());
    EXPECT_FALSE(f.hasID3v2Tag());
    EXPECT_EQ(f.tag()->title(), "Tx");
    f.tag()->setTitle("fits");
    ASSERT_TRUE(f.save());
  }
  t = walkChunks(ZembraTest::readFile(l.path()), false);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.count("id3 "), 1);
  EXPECT_EQ(RIFF::WAV::File(l.name()).ID3v2Tag()->title(), "fits");

  ByteVector two = bytes + tagChunk;
  putLE(two, 4, two.size() - 8);
  ScratchFile s = ScratchFile::withBytes(two, ".wav");
  {
    RIFF::WAV::File f(s.name());
    EXPECT_EQ(f.tag()->title(), "ID3 Title");
    f.tag()->setTitle("one");
    ASSERT_TRUE(f.save());
  }
  t = walkChunks(ZembraTest::readFile(s.path()), false);
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.count("id3 "), 1);
}

TEST(WAVFile, WriteOptionsAndThePaddingPolicy) {
  ScratchFile s = ScratchFile::copyOf("wav-id3-info-mutagen.wav");
  const TestChunks before = chunksOf(s);
  // A tag that fits keeps the chunk's size: nothing after it moves.
  {
    RIFF::WAV::File f(s.name());
    f.ID3v2Tag()->setTitle("short");
    ASSERT_TRUE(f.save());
  }
  TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  EXPECT_EQ(after.find("id3 ")->body.size(), before.find("id3 ")->body.size());
  EXPECT_EQ(after.find("data")->offset, before.find("data")->offset);

  // ID3v2.3 with exactly the padding asked for.
  {
    RIFF::WAV::File f(s.name());
    WriteOptions options;
    options.id3v2Version = 3;
    options.padding = 0;
    ASSERT_TRUE(f.save(options));
  }
  after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  const ByteVector tag = after.find("id3 ")->body;
  EXPECT_EQ(tag[3], 3);
  RIFF::WAV::File g(s.name());
  EXPECT_EQ(g.tag()->title(), "short");
  EXPECT_EQ(g.ID3v2Tag()->render(3, 0).size(), tag.size());
}

TEST(WAVFile, AShrinkingInfoListAheadOfTheAudioLeavesJunk) {
  ScratchFile s = ScratchFile::copyOf("wav-pcm16-stereo-info-ffmpeg.wav");
  const TestChunks before = chunksOf(s);
  {
    RIFF::WAV::File f(s.name());
    f.tag()->setComment(String());
    f.tag()->setAlbum("A");
    ASSERT_TRUE(f.save());
  }
  const TestChunks after = chunksOf(s);
  ASSERT_TRUE(after.ok);
  ASSERT_EQ(after.chunks.size(), 5u);
  EXPECT_EQ(after.chunks[1].id, "LIST");
  EXPECT_EQ(after.chunks[2].id, "JUNK");
  EXPECT_EQ(after.find("data")->offset, before.find("data")->offset);
  EXPECT_EQ(after.chunks.back().id, "id3 ");
  RIFF::WAV::File g(s.name());
  EXPECT_EQ(g.infoTag()->album(), "A");
  EXPECT_TRUE(g.infoTag()->comment().isEmpty());
  EXPECT_EQ(g.infoTag()->title(), "Tx");

  // The next change takes the list and the junk after it as its room.
  {
    RIFF::WAV::File f(s.name());
    f.tag()->setAlbum("Album 2");
    ASSERT_TRUE(f.save());
  }
  const TestChunks again = chunksOf(s);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.find("data")->offset, before.find("data")->offset);
  EXPECT_EQ(again.chunks[1].id, "LIST");
  EXPECT_EQ(RIFF::WAV::File(s.name()).infoTag()->album(), "Album 2");
}

TEST(WAVFile, TensOfThousandsOfChunksOrItems) {
  // The walk stops after 10000 chunks: the file is read, not written.
  const ByteVector fixture =
      ZembraTest::readFile(ZembraTest::dataPath("wav-pcm16-stereo-info-ffmpeg.wav"));
  ByteVector many = fixture.mid(0, 36);
  for (int i = 0; i < 10001; ++i)
    many.append(ByteVector("void\0\0\0\0", 8));
  many.append(fixture.mid(36));
  putLE(many, 4, many.size() - 8);
  ScratchFile s = ScratchFile::withBytes(many, ".wav");
  RIFF::WAV::File f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_FALSE(f.isComplete());
  EXPECT_EQ(f.chunks().size(), 10000u);
  EXPECT_FALSE(f.save());

  // An INFO list of more items keeps the ones after the 10000th as they are.
  ByteVector list("INFO");
  for (int i = 0; i < 10001; ++i)
    list.append(ByteVector("IKEY\x02\0\0\0k\0", 10));
  list.append(ByteVector("INAM\x02\0\0\0t\0", 10));
  RIFF::WAV::InfoTag info(list);
  EXPECT_EQ(info.item("IKEY"), "k");
  info.setTitle("x");
  const ByteVector rendered = info.render();
  EXPECT_TRUE(rendered.startsWith(list.mid(0, 4 + 10000 * 10)));
  // The new title goes with the items read, ahead of the bytes kept.
  EXPECT_TRUE(rendered.endsWith(ByteVector("INAM\x02\0\0\0x\0", 10) + list.mid(4 + 10000 * 10)));
}

TEST(WAVFile, TheFirstOfTwoInfoListsStaysFirst) {
  // A second INFO list after the audio: the list read grows in place (the audio moves) rather
  // than go after the other one, which readers would then take.
  ByteVector bytes = ZembraTest::readFile(ZembraTest::dataPath("wav-pcm16-stereo-info-ffmpeg.wav"));
  bytes.append(ByteVector("LIST\x10\0\0\0INFOINAM\x04\0\0\0two\0", 24));
  putLE(bytes, 4, bytes.size() - 8);
  ScratchFile s = ScratchFile::withBytes(bytes, ".wav");
  for (const char *artist : {"A much longer artist than before", ""}) {
    SCOPED_TRACE(artist);
    {
      RIFF::WAV::File f(s.name());
      EXPECT_EQ(f.tag()->title(), "Tx");
      f.tag()->setArtist(artist);
      f.infoTag()->setTitle(*artist ? "Tx" : "");
      for (const char *id : {"IPRD", "ICMT", "IGNR", "ICRD", "IPRT", "ISFT"})
        if (!*artist) f.infoTag()->setItem(id, String());
      ASSERT_TRUE(f.save());
    }
    RIFF::WAV::File g(s.name());
    EXPECT_EQ(g.infoTag()->artist(), artist);
    // Emptied, the first list stays (empty) so that the second one is not read in its place.
    EXPECT_EQ(g.infoTag()->title(), *artist ? "Tx" : "");
    EXPECT_EQ(walkChunks(ZembraTest::readFile(s.path()), false).count("LIST"), 2);
  }
}
