// Saves that fail and damaged files: a save refused (read-only) or cut short (the file may not
// grow) leaves the file as it was; truncated copies of every fixture open, read and save
// without crashing; of two File objects on one file, the one that read the old layout does
// not write over the new one.
#include "audioproperties.h"
#include "fileref.h"
#include "oggflacfile.h"
#include "tag.h"
#include "testsupport.h"
#include "zfile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

std::string extensionOf(const std::string &path) {
  const size_t dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Opens by extension; an Ogg stream that is not Vorbis is tried as FLAC in Ogg.
std::unique_ptr<File> openFile(const std::string &path) {
  std::unique_ptr<File> f(FileRef::create(path.c_str(), true));
  const std::string ext = extensionOf(path);
  if ((!f || !f->isValid()) && (ext == ".ogg" || ext == ".oga"))
    f.reset(new Ogg::FLAC::File(path.c_str(), true));
  return f;
}

// What a caller sees of a file: its generic fields and properties.
struct Snapshot {
  bool valid = false;
  std::string title, artist, album, comment, genre;
  unsigned int year = 0, track = 0;
  int length = 0, bitrate = 0, sampleRate = 0, channels = 0;
  bool operator==(const Snapshot &o) const {
    return valid == o.valid && title == o.title && artist == o.artist && album == o.album &&
           comment == o.comment && genre == o.genre && year == o.year && track == o.track &&
           length == o.length && bitrate == o.bitrate && sampleRate == o.sampleRate &&
           channels == o.channels;
  }
};

std::ostream &operator<<(std::ostream &os, const Snapshot &s) {
  return os << "{valid " << s.valid << ", title '" << s.title << "', artist '" << s.artist
            << "', year " << s.year << ", " << s.length << " s, " << s.bitrate << " kbit/s, "
            << s.sampleRate << " Hz, " << s.channels << " ch}";
}

Snapshot snapshotOf(File *f) {
  Snapshot s;
  if (!f || !f->isValid()) return s;
  s.valid = true;
  if (Tag *t = f->tag()) {
    s.title = t->title().to8Bit(true);
    s.artist = t->artist().to8Bit(true);
    s.album = t->album().to8Bit(true);
    s.comment = t->comment().to8Bit(true);
    s.genre = t->genre().to8Bit(true);
    s.year = t->year();
    s.track = t->track();
  }
  if (AudioProperties *p = f->audioProperties()) {
    s.length = p->length();
    s.bitrate = p->bitrate();
    s.sampleRate = p->sampleRate();
    s.channels = p->channels();
  }
  return s;
}

Snapshot snapshotOf(const std::string &path) {
  return snapshotOf(openFile(path).get());
}

// One tagged fixture of each format, and an untagged one whose save appends its tag.
const char *const taggedFixtures[] = {"mpeg-all-tags-mutagen.mp3", "vorbis-stereo-44100-tagged.ogg",
                                      "flac-tagged-padding.flac",  "mpc-sv8-ape-id3v1-id3v2.mpc",
                                      "oggflac-tagged.oga",        "api/tagged.mpc",
                                      "mpc-sv8-48000-mono.mpc",
                                      "wavpack-hybrid-44100-stereo-tagged.wv",
                                      "wavpack-mono-22050-notag.wv",
                                      "api/tagged.ape",
                                      "opus-stereo-44100-opusenc-mutagen.opus"};

// Larger than any padding the fixtures have: every format must grow its tag for it.
const String longTitle = String(std::string(5000, 'L'));

// In a child: opens the file, sets a long title and saves; exits 0 when the save failed,
// 1 when it claimed success, 2 when the file did not open.
[[noreturn]] void saveInChild(const std::string &path) {
  std::unique_ptr<File> f = openFile(path);
  if (!f || !f->isValid() || !f->tag()) std::_Exit(2);
  f->tag()->setTitle(longTitle);
  f->tag()->setArtist("Changed artist");
  const bool saved = f->save();
  f.reset();
  std::_Exit(saved ? 1 : 0);
}

// The same, with writes past `limit` bytes failing (SIGXFSZ ignored, so write reports EFBIG).
[[noreturn]] void saveLimitedInChild(const std::string &path, rlim_t limit) {
  std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl;
  rl.rlim_cur = limit;
  rl.rlim_max = limit;
  if (setrlimit(RLIMIT_FSIZE, &rl) != 0) std::_Exit(3);
  saveInChild(path);
}

class FailedSave : public ::testing::TestWithParam<const char *> {};

TEST_P(FailedSave, ReadOnlyFileIsRefusedAndUntouched) {
  ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(GetParam()), extensionOf(GetParam()));
  const ByteVector before = ZembraTest::readFile(s.path());
  const Snapshot old = snapshotOf(s.path());
  ASSERT_TRUE(old.valid);
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  // As root every file is writable, so the save runs in a child without privileges.
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        saveInChild(s.path());
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), before);
  EXPECT_EQ(snapshotOf(s.path()), old);
}

TEST_P(FailedSave, FileThatMayNotGrowKeepsItsTagsAndAudio) {
  // The limit is the file's size, or a little more than that but far less than the tag needs.
  for (long extra : {0L, 700L}) {
    SCOPED_TRACE(extra);
    ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(GetParam()), extensionOf(GetParam()));
    const ByteVector before = ZembraTest::readFile(s.path());
    const Snapshot old = snapshotOf(s.path());
    ASSERT_TRUE(old.valid);
    const rlim_t limit = static_cast<rlim_t>(before.size() + extra);
    EXPECT_EXIT(saveLimitedInChild(s.path(), limit), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(snapshotOf(s.path()), old);
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == before) << "the file changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedSave, ::testing::ValuesIn(taggedFixtures));

void listFixtures(const std::string &dir, const std::string &prefix,
                  std::vector<std::string> *out) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    if (name[0] == '.' || name == "README.md") continue;
    struct stat st;
    if (stat((dir + "/" + name).c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      listFixtures(dir + "/" + name, prefix + name + "/", out);
    else
      out->push_back(prefix + name);
  }
  closedir(d);
}

// Cuts near the start (inside headers), near the end (inside trailing tags) and through the
// middle.
std::vector<unsigned int> cutsFor(unsigned int size) {
  std::vector<unsigned int> cuts = {0,   1,   2,   3,    4,    5,    8,    10,   11,  16,  27,
                                    28,  31,  32,  33,   42,   64,   100,  127,  128, 129, 160,
                                    200, 256, 512, 1000, 1023, 1024, 1025, 2048, 4096};
  for (unsigned int back : {1u, 2u, 3u, 10u, 31u, 32u, 33u, 127u, 128u, 129u, 160u, 161u, 200u})
    cuts.push_back(size > back ? size - back : 0);
  for (unsigned int i = 1; i < 16; ++i)
    cuts.push_back(size / 16 * i);
  std::vector<unsigned int> out;
  for (unsigned int c : cuts) {
    if (c < size) out.push_back(c);
  }
  return out;
}

TEST(Truncated, EveryFixtureCutAnywhereOpensAndSavesCleanly) {
  std::vector<std::string> fixtures;
  listFixtures(ZembraTest::dataPath(""), "", &fixtures);
  ASSERT_GT(fixtures.size(), 10u);
  for (const std::string &name : fixtures) {
    const ByteVector whole = ZembraTest::readFile(ZembraTest::dataPath(name));
    // A fixture named so is another kind of file under the name of a format: that format does
    // not take it, though opening by content may find what it is.
    const bool invalid = name.find("-invalid-") != std::string::npos;
    if (!invalid) {
      ASSERT_TRUE(snapshotOf(ZembraTest::dataPath(name)).valid) << name;
    }
    for (unsigned int cut : cutsFor(whole.size())) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      ScratchFile s = ScratchFile::withBytes(whole.mid(0, cut), extensionOf(name));
      bool saved = false;
      {
        std::unique_ptr<File> f = openFile(s.path());
        snapshotOf(f.get());
        if (f && f->isValid() && f->tag()) {
          f->tag()->setTitle("Cut title");
          saved = f->save();
        }
      }
      // A save that reports success has written a file that reads back.
      if (saved) {
        const Snapshot after = snapshotOf(s.path());
        EXPECT_TRUE(after.valid);
        EXPECT_EQ(after.title, "Cut title");
      }
    }
  }
}

class SharedFile : public ::testing::TestWithParam<const char *> {};

TEST_P(SharedFile, SaveWhileAnotherObjectHasItOpen) {
  ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(GetParam()), extensionOf(GetParam()));
  const Snapshot old = snapshotOf(s.path());
  std::unique_ptr<File> a = openFile(s.path());
  std::unique_ptr<File> b = openFile(s.path());
  ASSERT_TRUE(a && a->isValid() && b && b->isValid());
  a->tag()->setTitle(longTitle);
  ASSERT_TRUE(a->save());
  a.reset();
  // The other object still shows what it read, and letting it go writes nothing.
  EXPECT_EQ(snapshotOf(b.get()), old);
  b.reset();
  const Snapshot afterA = snapshotOf(s.path());
  EXPECT_EQ(afterA.title, longTitle.to8Bit(true));
  EXPECT_EQ(afterA.sampleRate, old.sampleRate);
  EXPECT_EQ(afterA.channels, old.channels);
  EXPECT_EQ(afterA.length, old.length);
}

TEST_P(SharedFile, ObjectThatReadTheOldLayoutDoesNotWriteOverTheNewOne) {
  ScratchFile s = ScratchFile::copyOf(ZembraTest::dataPath(GetParam()), extensionOf(GetParam()));
  std::unique_ptr<File> a = openFile(s.path());
  std::unique_ptr<File> b = openFile(s.path());
  ASSERT_TRUE(a && a->isValid() && b && b->isValid());
  a->tag()->setTitle(longTitle);
  ASSERT_TRUE(a->save());
  const ByteVector written = ZembraTest::readFile(s.path());
  // b would splice its tag in at offsets that no longer hold what it read.
  b->tag()->setArtist("From the other object");
  EXPECT_FALSE(b->save());
  a.reset();
  b.reset();
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == written) << "the file changed";
  EXPECT_EQ(snapshotOf(s.path()).title, longTitle.to8Bit(true));
}

INSTANTIATE_TEST_SUITE_P(Formats, SharedFile, ::testing::ValuesIn(taggedFixtures));

} // namespace
