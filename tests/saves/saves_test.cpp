// Saves as one transaction: padding that keeps the audio in place, a failed save that leaves
// the file as it was, saves killed at any moment, two writers at once, and why a save failed.
#include "fileref.h"
#include "flacfile.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpegfile.h"
#include "testsupport.h"
#include "textidentificationframe.h"
#include "vorbisfile.h"
#include "xiphcomment.h"
#include "zwriteoptions.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <random>
#include <string>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Zembra;
using ZembraTest::ScratchFile;

namespace {

// The audio of a file, found from its bytes without the library: what a save must never change.
ByteVector audioOf(const std::string &path) {
  const ByteVector bytes = ZembraTest::readFile(path);
  unsigned int begin = 0, end = bytes.size();
  // Containers of chunks: the body of the one that holds the samples.
  struct Container {
    const char *magic;
    unsigned int first;
    const char *audio;
    bool bigEndian;
  };
  for (const Container &c : {Container{"RIFF", 12, "data", false},
                             Container{"FORM", 12, "SSND", true}, Container{"", 0, "mdat", true}}) {
    const bool mp4 = *c.magic == 0;
    if (mp4 ? bytes.mid(4, 4) != "ftyp" : !bytes.startsWith(c.magic)) continue;
    for (unsigned int p = c.first; p + 8 <= bytes.size();) {
      unsigned long long size = bytes.mid(p + 4 * !mp4, 4).toUInt(c.bigEndian);
      unsigned int header = 8;
      if (mp4 && size == 1) {
        size = bytes.mid(p + 8, 8).toLongLong(true);
        header = 16;
      }
      if (bytes.mid(p + 4 * mp4, 4) == c.audio)
        return bytes.mid(p + header, static_cast<unsigned int>(size) - (mp4 ? header : 0));
      if (mp4 && size < header) break;
      p += static_cast<unsigned int>(size) + (mp4 ? 0 : header + (size & 1));
    }
    return ByteVector("broken");
  }
  if (bytes.startsWith("ID3") && bytes.size() >= 10)
    begin = 10 + ((bytes[6] & 0x7F) << 21 | (bytes[7] & 0x7F) << 14 | (bytes[8] & 0x7F) << 7 |
                  (bytes[9] & 0x7F));
  if (end >= begin + 128 && bytes.mid(end - 128, 3) == "TAG") end -= 128;
  // A Lyrics3v2 block before it: its size in six digits and its end marker.
  if (end >= begin + 15 && bytes.mid(end - 9, 9) == "LYRICS200") {
    const unsigned int size =
        static_cast<unsigned int>(std::atol(std::string(bytes.data() + end - 15, 6).c_str()));
    end = size + 15 <= end - begin ? end - size - 15 : begin;
  }
  if ((path.size() > 4 && (path.compare(path.size() - 4, 4, ".ogg") == 0 ||
                           path.compare(path.size() - 4, 4, ".oga") == 0)) ||
      (path.size() > 5 && path.compare(path.size() - 5, 5, ".opus") == 0)) {
    // The page bodies from the first page that ends an audio packet on.
    ByteVector audio;
    bool inAudio = false;
    for (unsigned int p = 0; p + 27 <= bytes.size();) {
      const unsigned int segments = static_cast<unsigned char>(bytes[p + 26]);
      unsigned int body = 0;
      for (unsigned int i = 0; i < segments; ++i)
        body += static_cast<unsigned char>(bytes[p + 27 + i]);
      const long long granule = static_cast<long long>(bytes.mid(p + 6, 8).toLongLong(false));
      // A page torn by a save is no page to a decoder.
      ByteVector page = bytes.mid(p, 27 + segments + body);
      const unsigned int crc = page.mid(22, 4).toUInt(false);
      for (int i = 22; i < 26; ++i)
        page[i] = 0;
      if (page.checksum() != crc) return ByteVector("broken");
      inAudio = inAudio || granule > 0;
      if (inAudio) audio.append(bytes.mid(p + 27 + segments, body));
      p += 27 + segments + body;
    }
    return audio;
  }
  if (bytes.containsAt("fLaC", begin)) {
    unsigned int p = begin + 4;
    for (;;) {
      if (p + 4 > end) return ByteVector("broken");
      const bool last = (static_cast<unsigned char>(bytes[p]) & 0x80) != 0;
      p += 4 + bytes.mid(p + 1, 3).toUInt(true);
      if (last) break;
    }
    begin = p;
  } else if (end >= begin + 32 && bytes.mid(end - 32, 8) == "APETAGEX") {
    end -= bytes.mid(end - 20, 4).toUInt(false) +
           ((bytes.mid(end - 12, 4).toUInt(false) & 0x80000000u) ? 32 : 0);
  }
  return begin <= end ? bytes.mid(begin, end - begin) : ByteVector("broken");
}

// Whether the chunks of a RIFF or AIFF file end within the size its container states (bytes after
// that end are no chunk of it, and are left alone by readers); true for other files.
bool containerHoldsItsChunks(const std::string &path) {
  const ByteVector bytes = ZembraTest::readFile(path);
  const bool riff = bytes.startsWith("RIFF");
  if ((!riff && !bytes.startsWith("FORM")) || bytes.size() < 12) return true;
  const unsigned long long stated = 8ull + bytes.mid(4, 4).toUInt(!riff);
  unsigned long long p = 12;
  while (p + 8 <= stated && p + 8 <= bytes.size()) {
    const unsigned long long n = bytes.mid(static_cast<unsigned int>(p) + 4, 4).toUInt(!riff);
    p += 8 + n + (n & 1);
  }
  return p <= stated + 1;
}

String titleOf(const std::string &path) {
  FileRef f(path.c_str(), false);
  return f.isNull() || !f.tag() || !f.file()->isValid() ? String("(cannot open)")
                                                        : f.tag()->title();
}

// The fields and pictures of a file as read; "(cannot open)" when it does not open.
String fieldsOf(const std::string &path) {
  FileRef f(path.c_str(), false);
  if (f.isNull() || !f.file()->isValid()) return "(cannot open)";
  String fields = f.file()->properties().toString();
  for (const Picture &picture : f.file()->pictures())
    fields += "picture " + picture.description().substr(0, 10) + " " +
              String::number(static_cast<int>(picture.data().size())) + "\n";
  return fields;
}

bool saveTitle(const std::string &path, const String &title, long padding = -1) {
  FileRef f(path.c_str(), false);
  if (f.isNull() || !f.tag()) return false;
  f.tag()->setTitle(title);
  WriteOptions options;
  options.padding = padding;
  return f.save(options);
}

// Runs `body` in a child process and returns its exit status.
template <typename F> int inChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// In a child: files may grow to no more than `bytes`, and going past fails a write instead of
// killing the process.
void limitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

bool leftovers(const std::string &path) {
  const std::string dir = path.substr(0, path.rfind('/'));
  const std::string base = path.substr(path.rfind('/') + 1);
  DIR *d = opendir(dir.c_str());
  bool found = false;
  while (struct dirent *e = d ? readdir(d) : nullptr)
    found = found || std::string(e->d_name).find("." + base + ".zembra-") == 0;
  if (d) closedir(d);
  return found;
}

// A copy of a fixture with the audio made long (the bytes after the last tag repeated), so
// that a save that moves it takes a while.
ScratchFile longCopy(const std::string &fixture, unsigned int megabytes) {
  ScratchFile s = ScratchFile::copyOf(fixture);
  ByteVector bytes = ZembraTest::readFile(s.path());
  ByteVector filler(megabytes * 1024 * 1024, 0);
  for (unsigned int i = 0; i < filler.size(); ++i)
    filler[i] = static_cast<char>(i * 2654435761u >> 24);
  if (fixture.find(".m4a") != std::string::npos) {
    // MP4 takes no junk after its boxes: a free box instead.
    bytes.append(ByteVector::fromUInt(filler.size() + 8, true));
    bytes.append("free");
    bytes.append(filler);
    ZembraTest::writeFile(s.path(), bytes);
  } else if (fixture.find(".og") == std::string::npos &&
             fixture.find(".opus") == std::string::npos) {
    // Junk after the stream, which the parsers take as audio.
    bytes.append(filler);
    ZembraTest::writeFile(s.path(), bytes);
  }
  return s;
}

// Runs the saver program on `path` with the kill shim preloaded: killed after write-like call
// `killAt` (0: never), that call torn with `torn`; with `report`, the number of calls is written
// there. The exit status, or 100 plus the signal that ended it.
int runSaver(const std::string &path, const std::string &title, long padding, int version,
             long killAt, bool torn, const std::string &report = std::string(), long picture = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("LD_PRELOAD", ZEMBRA_KILLSHIM, 1);
    setenv("ZEMBRA_KILL_AT", std::to_string(killAt).c_str(), 1);
    if (torn) setenv("ZEMBRA_KILL_TORN", "1", 1);
    if (!report.empty()) setenv("ZEMBRA_KILL_REPORT", report.c_str(), 1);
    // Under AddressSanitizer the shim comes ahead of its runtime.
    const char *asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS",
           ((asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0").c_str(),
           1);
    const std::string paddingText = std::to_string(padding), versionText = std::to_string(version),
                      pictureText = std::to_string(picture);
    execl(ZEMBRA_SAVER, ZEMBRA_SAVER, path.c_str(), title.c_str(), paddingText.c_str(),
          versionText.c_str(), picture >= 0 ? pictureText.c_str() : static_cast<char *>(nullptr),
          static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

} // namespace

// A change that fits in the room of the old tag writes only the tag: the size and the place of
// the audio stay, in every format that can hold padding.
TEST(Saves, PaddingTakesUpTheChangeAndNothingMoves) {
  for (const char *fixture :
       {"flac-tagged-padding.flac", "mpeg-id3v24-eyed3.mp3", "vorbis-stereo-44100-tagged.ogg",
        "opus-mono-16000-ffmpeg.opus", "oggflac-tagged.oga"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    // A first save may grow the tag (then it gets padding); the saves after it fit.
    ASSERT_TRUE(saveTitle(s.path(), "A first title that is a little longer"));
    const ByteVector audio = audioOf(s.path());
    const ByteVector before = ZembraTest::readFile(s.path());
    for (const char *title : {"Short", "A title that is longer than the one before it", "x"}) {
      ASSERT_TRUE(saveTitle(s.path(), title));
      const ByteVector after = ZembraTest::readFile(s.path());
      EXPECT_EQ(after.size(), before.size());
      EXPECT_EQ(after.find(audio), before.find(audio));
      EXPECT_TRUE(audioOf(s.path()) == audio);
      EXPECT_EQ(titleOf(s.path()), title);
    }
  }
}

// Comments written into the padding, one save after another with values that grow and shrink:
// each save is made in the file itself (same inode and size), and flac, metaflac and mutagen
// read the result with its title, for FLAC and for FLAC in Ogg.
TEST(Saves, CommentsInThePaddingAreReadByOtherPrograms) {
  if (!ZembraTest::haveTool("flac") || ZembraTest::run("/usr/bin/python3 -c 'import mutagen'") != 0)
    GTEST_SKIP() << "flac or mutagen not installed";
  for (const char *fixture : {"flac-tagged-padding.flac", "oggflac-tagged.oga"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    ASSERT_TRUE(saveTitle(s.path(), String(std::string(3000, 'r'))));
    struct stat first;
    ASSERT_EQ(stat(s.name(), &first), 0);
    const bool ogg = std::string(fixture).find(".oga") != std::string::npos;
    for (const std::string &title : {std::string("a"), std::string(1500, 'b'), std::string(10, 'c'),
                                     std::string(1400, 'd'), std::string("e")}) {
      SCOPED_TRACE(title.substr(0, 10));
      ASSERT_TRUE(saveTitle(s.path(), String(title)));
      struct stat now;
      ASSERT_EQ(stat(s.name(), &now), 0);
      EXPECT_EQ(now.st_ino, first.st_ino);
      EXPECT_EQ(now.st_size, first.st_size);
      const std::string quoted = ZembraTest::shellQuote(s.path());
      std::string out;
      EXPECT_EQ(ZembraTest::run("flac -t -s " + quoted + " 2>&1", &out), 0) << out;
      if (!ogg && ZembraTest::haveTool("metaflac")) {
        EXPECT_EQ(ZembraTest::run("metaflac --show-tag=TITLE " + quoted, &out), 0);
        EXPECT_EQ(out, "TITLE=" + title + "\n");
      }
      ASSERT_EQ(ZembraTest::run("/usr/bin/python3 -c 'import sys, mutagen; "
                                "sys.stdout.write(mutagen.File(sys.argv[1])[\"title\"][0])' " +
                                    quoted,
                                &out),
                0);
      EXPECT_EQ(out, title);
    }
  }
}

// A FLAC comment that grows past the padding moves the audio once, and leaves new padding, so
// that the next growth moves nothing; asking for no padding gets none.
TEST(Saves, GrowthLeavesPaddingForTheNextSave) {
  ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
  const ByteVector audio = audioOf(s.path());
  ASSERT_TRUE(saveTitle(s.path(), String(std::string(20000, 'g'))));
  const unsigned int grown = ZembraTest::readFile(s.path()).size();
  ASSERT_TRUE(saveTitle(s.path(), String(std::string(20100, 'h'))));
  EXPECT_EQ(ZembraTest::readFile(s.path()).size(), grown);
  ASSERT_TRUE(saveTitle(s.path(), "tight", 0));
  EXPECT_LT(ZembraTest::readFile(s.path()).size(), grown - 20000);
  EXPECT_TRUE(audioOf(s.path()) == audio);
  EXPECT_EQ(titleOf(s.path()), "tight");
}

// The ID3v2 tag fits its padding but the ID3v1 tag must be appended, and the file may not
// grow (not at all, or by less than the tag, which would cut the write short; with the limit's
// signal ignored or left to stop the program): the save fails as a whole, the file byte for byte
// as it was (MP3 and FLAC alike).
TEST(Saves, AFailedAppendLeavesTheFileAsItWas) {
  ScratchFile mp3 = ScratchFile::copyOf("mpeg-short-notag.mp3");
  {
    MPEG::File f(mp3.name());
    f.id3v2Tag(true)->setTitle("Old");
    ASSERT_TRUE(f.save(MPEG::File::ID3v2Tags));
  }
  ScratchFile flac = ScratchFile::copyOf("flac-tagged-padding.flac");
  for (const ScratchFile *s : {&mp3, &flac})
    for (const rlim_t extra : {0, 50})
      for (const bool stops : {false, true}) {
        SCOPED_TRACE(s->path() + " limit " + std::to_string(extra) + (stops ? " stops" : ""));
        const ByteVector before = ZembraTest::readFile(s->path());
        const int status = inChild([&] {
          limitFileSize(before.size() + extra);
          if (stops) signal(SIGXFSZ, SIG_DFL);
          bool saved;
          File::SaveError error;
          if (s == &mp3) {
            MPEG::File f(s->name());
            f.tag()->setTitle("New");
            saved = f.save(MPEG::File::AllTags);
            error = f.saveError();
          } else {
            FLAC::File f(s->name());
            f.tag()->setTitle("New");
            f.ID3v1Tag(true)->setTitle("New");
            saved = f.save();
            error = f.saveError();
          }
          _exit(saved ? 1 : error == File::SaveError::NoRoom ? 0 : 2);
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(ZembraTest::readFile(s->path()) == before);
      }
}

// A tag whose picture moves anyway (the title before it grows past what the frames after it can
// take) is written anew with the picture first: the next change of the title is then made in
// place, and both saves keep the picture and the audio.
TEST(Saves, ATagWrittenAnewPutsItsPictureFirst) {
  ScratchFile s = ScratchFile::copyOf("id3v24-picture-after-the-title.mp3");
  const ByteVector audio = audioOf(s.path());
  const String pictures = fieldsOf(s.path()).substr(fieldsOf(s.path()).find("picture "));
  ASSERT_TRUE(saveTitle(s.path(), "A title that is rather longer than the one it replaces"));
  const ByteVector bytes = ZembraTest::readFile(s.path());
  EXPECT_LT(bytes.find("APIC"), bytes.find("TIT2"));
  struct stat first, second;
  ASSERT_EQ(stat(s.name(), &first), 0);
  ASSERT_TRUE(saveTitle(s.path(), "A title that is rather longer than the one it replaced"));
  ASSERT_EQ(stat(s.name(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(titleOf(s.path()), "A title that is rather longer than the one it replaced");
  EXPECT_EQ(fieldsOf(s.path()).substr(fieldsOf(s.path()).find("picture ")), pictures);
  EXPECT_TRUE(audioOf(s.path()) == audio);
}

// End tags that grow within one page are written in place, with one write that extends the
// file. Where the file may not grow that far, the save fails before it writes anything, even
// for a program that a write past the limit would stop (the default for SIGXFSZ); where it
// may, the file keeps its inode and reads with the new title.
TEST(Saves, EndTagsGrowInPlaceOrNotAtAll) {
  for (const char *fixture :
       {"mpc-ape-before-lyrics3v2.mpc", "wavpack-lossless-44100-stereo-tagged.wv",
        "monkeysaudio-3990-stereo-44100-tagged.ape", "mpeg-all-tags-mutagen.mp3"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    const ByteVector before = ZembraTest::readFile(s.path());
    const String title = titleOf(s.path()) + " and more";
    struct stat first;
    ASSERT_EQ(stat(s.name(), &first), 0);
    for (const rlim_t extra : {4, 1000}) {
      const int status = inChild([&] {
        struct rlimit limit = {before.size() + extra, before.size() + extra};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileRef f(s.name(), false);
        f.tag()->setTitle(title);
        if (f.save()) _exit(extra > 4 ? 0 : 1);
        _exit(extra == 4 && f.saveError() == File::SaveError::NoRoom ? 0 : 2);
      });
      EXPECT_EQ(status, 0) << "limit " << extra;
      if (extra == 4) {
        EXPECT_TRUE(ZembraTest::readFile(s.path()) == before);
      }
    }
    struct stat st;
    ASSERT_EQ(stat(s.name(), &st), 0);
    EXPECT_EQ(st.st_ino, first.st_ino);
    EXPECT_EQ(titleOf(s.path()), title);
    EXPECT_GT(static_cast<unsigned long>(st.st_size), before.size());
    EXPECT_TRUE(audioOf(s.path()) == audioOf(ZembraTest::dataPath(fixture)));
  }
}

// A save that must move the audio writes a new file; when it may not grow (a file size limit,
// as a full disk), the save fails, the file is as it was and no temporary file is left.
TEST(Saves, NoRoomForTheNewFileLeavesTheOldOne) {
  for (const char *fixture :
       {"flac-tagged-padding.flac", "mpeg-id3v24-eyed3.mp3", "vorbis-stereo-44100-tagged.ogg",
        "mpc-sv8-ape.mpc", "wavpack-lossless-44100-stereo-tagged.wv",
        "monkeysaudio-3990-stereo-44100-tagged.ape", "opus-mono-16000-ffmpeg.opus"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = ScratchFile::copyOf(fixture);
    const ByteVector before = ZembraTest::readFile(s.path());
    const int status = inChild([&] {
      limitFileSize(before.size() / 2);
      FileRef f(s.name(), false);
      f.tag()->setTitle(String(std::string(100000, 'n')));
      _exit(f.save() ? 1 : f.saveError() == File::SaveError::NoRoom ? 0 : 2);
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == before);
    EXPECT_FALSE(leftovers(s.path()));
  }
}

// In a folder that cannot be written, a save that fits in place works and one that must move
// the audio is refused; a file with another hard link is never replaced; a symbolic link has
// its target replaced and stays a link; the mode stays.
TEST(Saves, WhatCannotBeReplacedSafelyIsRefused) {
  char folderName[] = "/tmp/zembra-saves-XXXXXX";
  ASSERT_NE(mkdtemp(folderName), nullptr);
  const std::string folder = folderName;
  const std::string path = folder + "/song.flac";
  ZembraTest::writeFile(path,
                        ZembraTest::readFile(ZembraTest::dataPath("flac-tagged-padding.flac")));
  chmod(path.c_str(), 0666);
  chmod(folder.c_str(), 0555);
  const ByteVector audio = audioOf(path);
  const int status = inChild([&] {
    ZembraTest::dropPrivileges();
    if (!saveTitle(path, "fits")) _exit(1);
    FileRef f(path.c_str(), false);
    f.tag()->setTitle(String(std::string(100000, 'm')));
    _exit(f.save() ? 2 : f.saveError() == File::SaveError::NotSafe ? 0 : 3);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(titleOf(path), "fits");
  EXPECT_TRUE(audioOf(path) == audio);
  // A folder anyone may write, but a file of another owner: the new file could not be given
  // that owner, so the file is not replaced.
  chmod(folder.c_str(), 0777);
  if (geteuid() == 0) {
    const int other = inChild([&] {
      ZembraTest::dropPrivileges();
      FileRef f(path.c_str(), false);
      f.tag()->setTitle(String(std::string(100000, 'o')));
      _exit(f.save() ? 2 : f.saveError() == File::SaveError::NotSafe ? 0 : 3);
    });
    EXPECT_EQ(other, 0);
    EXPECT_EQ(titleOf(path), "fits");
    EXPECT_FALSE(leftovers(path));
  }
  chmod(folder.c_str(), 0755);

  const std::string link = folder + "/hard.flac";
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  {
    FileRef f(path.c_str(), false);
    f.tag()->setTitle(String(std::string(100000, 'h')));
    EXPECT_FALSE(f.save());
    EXPECT_EQ(f.saveError(), File::SaveError::NotSafe);
  }
  unlink(link.c_str());

  const std::string symlinkName = folder + "/link.flac";
  ASSERT_EQ(symlink(path.c_str(), symlinkName.c_str()), 0);
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(saveTitle(symlinkName, String(std::string(100000, 's'))));
  struct stat st;
  ASSERT_EQ(lstat(symlinkName.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(titleOf(path).size(), 100000u);
  EXPECT_TRUE(audioOf(path) == audio);
  unlink(symlinkName.c_str());
  unlink(path.c_str());
  rmdir(folder.c_str());
}

// Two objects read the same file; the first saves. The second has read a file that is no
// longer there and its save writes nothing.
TEST(Saves, TheSecondWriterIsToldTheFileChanged) {
  for (long padding : {-1L, 0L}) {
    ScratchFile s = ScratchFile::copyOf("flac-tagged-padding.flac");
    FileRef first(s.name(), false), second(s.name(), false);
    first.tag()->setTitle("First");
    WriteOptions options;
    options.padding = padding;
    ASSERT_TRUE(first.save(options));
    const ByteVector after = ZembraTest::readFile(s.path());
    second.tag()->setTitle("Second");
    EXPECT_FALSE(second.save(options));
    EXPECT_EQ(second.saveError(), File::SaveError::ChangedByAnotherWriter);
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == after);
  }
}

// A child saves over and over, in place and moving the audio, and is killed at many moments:
// each time the file opens with one of the titles it was given and the same audio, and the
// next save leaves no temporary file behind.
TEST(Saves, AKilledSaveLeavesTheOldFileOrTheNew) {
  for (const char *fixture :
       {"flac-tagged-padding.flac", "mpeg-id3v24-eyed3.mp3", "mpeg-id3v23-id3v1-id3v2tool.mp3",
        "vorbis-stereo-44100-tagged.ogg", "mpc-sv8-ape.mpc", "opus-mono-16000-ffmpeg.opus",
        "oggflac-tagged.oga", "wavpack-lossless-44100-stereo-tagged.wv",
        "monkeysaudio-3990-stereo-44100-tagged.ape", "wav-pcm16-stereo-info-ffmpeg.wav",
        "aiff-id3-mutagen.aiff", "mp4-aac-atomicparsley.m4a"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = longCopy(fixture, 4);
    ASSERT_TRUE(saveTitle(s.path(), "start"));
    const ByteVector audio = audioOf(s.path());
    std::mt19937 rng(7);
    for (int round = 0; round < 12; ++round) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (unsigned int i = 0;; ++i) {
          // Alternately a small change (in place) and one that must move the audio.
          const bool grow = i % 2 == 1;
          saveTitle(s.path(),
                    grow ? String(std::string(3000 + i % 7 * 1000, 'k')) : String("small"),
                    grow ? 0 : -1);
        }
      }
      usleep(1000 + rng() % 40000);
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      const String title = titleOf(s.path());
      EXPECT_TRUE(title == "start" || title == "small" || title.startsWith("kkk")) << title;
      EXPECT_TRUE(audioOf(s.path()) == audio) << "round " << round;
    }
    ASSERT_TRUE(saveTitle(s.path(), "done", 0));
    EXPECT_FALSE(leftovers(s.path()));
    EXPECT_EQ(titleOf(s.path()), "done");
  }
}

// A save that moves the audio is killed once it has begun its new file beside the old one (at
// each of its first calls that change a file; those before the new file leave none): the next
// save, made in place, takes the new file away.
TEST(Saves, ASaveInPlaceAfterAKilledSaveBesideLeavesNoTemporaryFile) {
  for (const char *fixture : {"flac-tagged-padding.flac", "mpeg-id3v24-eyed3.mp3",
                              "vorbis-stereo-44100-tagged.ogg", "opus-mono-16000-ffmpeg.opus"}) {
    SCOPED_TRACE(fixture);
    int left = 0;
    for (long n = 1; n <= 4; ++n) {
      ScratchFile s = ScratchFile::copyOf(fixture);
      struct stat before, after;
      ASSERT_EQ(stat(s.name(), &before), 0);
      runSaver(s.path(), std::string(30000, 'k'), 0, 4, n, false);
      if (!leftovers(s.path())) continue;
      ++left;
      ASSERT_TRUE(saveTitle(s.path(), "small"));
      ASSERT_EQ(stat(s.name(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino) << "written beside";
      EXPECT_EQ(titleOf(s.path()), "small");
      EXPECT_FALSE(leftovers(s.path())) << "killed at call " << n;
    }
    EXPECT_GT(left, 0);
  }
}

// Every format, a save that fits in place and one that moves the audio: the saving process is
// killed after each of its writes, cuts, flushes and renames in turn, and again with that write
// torn where the kernel tears the write of a killed process. Each time the file opens with the
// old title or the new one and the same audio, and a save after it leaves no temporary file.
TEST(Saves, ASaveKilledAtEveryStepLeavesTheOldFileOrTheNew) {
  struct Case {
    const char *fixture;
    int id3v2Version;
    bool tagged = true; // whether the file is given its tags first
    long picture = -1;  // the size of a picture saved with the title
    // The length of the title saved in place, and (when above 0) how many writes that save
    // makes and nothing else that changes the file but the removal of a temporary file a killed
    // save may have left: a short title changes each tag within one page, one write each. -1:
    // made in place, in any number of steps; 0: anywhere.
    size_t inPlaceTitle = 6000;
    long writes = 0;
  };
  const Case cases[] = {{"mpeg-id3v24-eyed3.mp3", 4},
                        {"mpeg-id3v24-eyed3.mp3", 3},
                        {"mpeg-id3v23-id3v1-id3v2tool.mp3", 4},
                        {"mpeg-id3v23-id3v1-id3v2tool.mp3", 3},
                        {"flac-tagged-padding.flac", 4},
                        {"flac-tagged-padding.flac", 4, true, 2000},
                        {"flac-id3v2-id3v1-no-comment.flac", 4},
                        {"vorbis-stereo-44100-tagged.ogg", 4},
                        {"opus-mono-16000-ffmpeg.opus", 4},
                        {"oggflac-tagged.oga", 4},
                        {"mpc-sv8-ape-id3v1-id3v2.mpc", 4},
                        {"wavpack-lossless-44100-stereo-tagged.wv", 4},
                        {"monkeysaudio-3990-stereo-44100-tagged.ape", 4},
                        {"wav-pcm16-stereo-info-ffmpeg.wav", 4},
                        {"aiff-id3-mutagen.aiff", 4},
                        {"mp4-aac-atomicparsley.m4a", 4},
                        {"wavpack-mono-22050-notag.wv", 4, false},
                        {"mpeg-short-notag.mp3", 4, false},
                        // The FLAC comment grows into the padding after it, and end tags grow,
                        // before an ID3v1 tag or a Lyrics3v2 block too: one write per tag.
                        {"flac-tagged-padding.flac", 4, false, -1, 20, 1},
                        {"mpc-ape-before-lyrics3v2.mpc", 4, true, -1, 20, 1},
                        {"wavpack-lossless-44100-stereo-tagged.wv", 4, true, -1, 20, 1},
                        {"monkeysaudio-3990-stereo-44100-tagged.ape", 4, true, -1, 20, 1},
                        {"mpeg-all-tags-mutagen.mp3", 4, true, -1, 20, 2},
                        {"mpeg-ape-only-mutagen.mp3", 4, true, -1, 20, 2},
                        // The picture goes first when the tag is written anew (by the first
                        // saves), and the title after it changes in one write.
                        {"id3v24-picture-after-the-title.mp3", 4, true, -1, 20, 1},
                        // A file within one page: its container's size and the chunk that
                        // grows at its end are one write.
                        {"wav-id3-info-mutagen.wav", 4, false, -1, 20, 1},
                        {"aiff-pcm16-id3-name-ffmpeg.aiff", 4, false, -1, 20, 1},
                        // Over a page: the chunk and the container's size cannot be one
                        // write, and each kill leaves the chunks within the stated size.
                        {"wav-id3-chunk-at-the-end-in-one-page.wav", 4, false, -1, 20},
                        // The same changes across a page boundary: staged, or written beside.
                        {"flac-tagged-padding.flac", 4, true, -1, 20, -1},
                        {"flac-comment-across-a-page.flac", 4, false, -1, 20, -1},
                        {"mpc-sv8-ape-id3v1-id3v2.mpc", 4, true, -1, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " v2." + std::to_string(c.id3v2Version) + " picture " +
                 std::to_string(c.picture) + " title " + std::to_string(c.inPlaceTitle));
    ScratchFile s = ScratchFile::copyOf(c.fixture);
    // Room for a tag over more than one page, so that the change in place cannot be made with
    // one write that nothing can tear.
    if (c.tagged) {
      ASSERT_TRUE(saveTitle(s.path(), String(std::string(12000, 'r'))));
      ASSERT_TRUE(saveTitle(s.path(), "start"));
    }
    const ByteVector original = ZembraTest::readFile(s.path());
    const ByteVector audio = audioOf(s.path());
    ASSERT_FALSE(audio == ByteVector("broken"));
    for (const bool moving : {false, true}) {
      SCOPED_TRACE(moving ? "moving the audio" : "in place");
      const std::string title = std::string(moving ? 30000 : c.inPlaceTitle, moving ? 'k' : 'm');
      const long padding = moving ? 0 : -1;
      const std::string report = s.path() + ".calls";
      ZembraTest::writeFile(s.path(), original);
      const String oldFields = fieldsOf(s.path());
      struct stat before, after;
      ASSERT_EQ(stat(s.name(), &before), 0);
      ASSERT_EQ(runSaver(s.path(), title, padding, c.id3v2Version, 0, false, report, c.picture), 0);
      ASSERT_EQ(stat(s.name(), &after), 0);
      const String newFields = fieldsOf(s.path());
      ASSERT_NE(oldFields, newFields);
      const long calls = std::atol(ZembraTest::readFile(report).data());
      std::remove(report.c_str());
      ASSERT_GT(calls, 0);
      if (!moving && c.writes != 0) {
        EXPECT_EQ(after.st_ino, before.st_ino) << "written beside";
      }
      if (!moving && c.writes > 0) {
        EXPECT_EQ(calls, c.writes + 1);
      }
      for (long n = 1; n <= calls; ++n) {
        for (const bool torn : {false, true}) {
          ZembraTest::writeFile(s.path(), original);
          runSaver(s.path(), title, padding, c.id3v2Version, n, torn, std::string(), c.picture);
          const String now = fieldsOf(s.path());
          EXPECT_TRUE(now == oldFields || now == newFields)
              << "call " << n << " torn " << torn << ": " << now.substr(0, 200);
          EXPECT_TRUE(audioOf(s.path()) == audio) << "call " << n << " torn " << torn;
          EXPECT_TRUE(containerHoldsItsChunks(s.path())) << "call " << n << " torn " << torn;
        }
      }
      ZembraTest::writeFile(s.path(), original);
      ASSERT_EQ(runSaver(s.path(), title, padding, c.id3v2Version, 0, false, std::string(), c.picture),
                0);
      EXPECT_EQ(titleOf(s.path()), String(title));
      EXPECT_TRUE(audioOf(s.path()) == audio);
      EXPECT_FALSE(leftovers(s.path()));
    }
  }
}

// Two processes save the same file in a loop: the saves take turns, a save that finds the
// file changed writes nothing, and the file always opens with its audio intact.
TEST(Saves, TwoWritersNeverInterleave) {
  for (const char *fixture : {"flac-tagged-padding.flac", "vorbis-stereo-44100-tagged.ogg",
                              "mpeg-id3v23-id3v1-id3v2tool.mp3", "oggflac-tagged.oga"}) {
    SCOPED_TRACE(fixture);
    ScratchFile s = longCopy(fixture, 1);
    ASSERT_TRUE(saveTitle(s.path(), "start"));
    const ByteVector audio = audioOf(s.path());
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
      writers[w] = fork();
      if (writers[w] == 0) {
        int saved = 0;
        for (int i = 0; i < 60; ++i)
          saved += saveTitle(s.path(), String(std::string(10 + (i * 37 + w * 500) % 3000, 'a' + w)),
                             i % 3 == 0 ? 0 : -1);
        _exit(saved > 0 ? 0 : 2);
      }
    }
    // Under load one writer may lose every round; the file must hold whichever saves won.
    int winners = 0;
    for (pid_t pid : writers) {
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status)) << status;
      winners += WEXITSTATUS(status) == 0;
    }
    EXPECT_GE(winners, 1);
    const String title = titleOf(s.path());
    EXPECT_TRUE(title.startsWith("a") || title.startsWith("b")) << title;
    EXPECT_TRUE(audioOf(s.path()) == audio);
    EXPECT_FALSE(leftovers(s.path()));
  }
}

// The generic path updates an ID3v1 tag the file has and makes none; asked to, it makes one.
TEST(Saves, TheGenericPathMakesNoID3v1Tag) {
  ScratchFile s = ScratchFile::copyOf("mpeg-id3v24-eyed3.mp3");
  ASSERT_TRUE(saveTitle(s.path(), "No ID3v1"));
  EXPECT_EQ(MPEG::File(s.name()).id3v1Tag(), nullptr);
  FileRef f(s.name(), false);
  f.tag()->setTitle("With ID3v1");
  WriteOptions options;
  options.id3v1 = WriteOptions::ID3v1Create;
  ASSERT_TRUE(f.save(options));
  MPEG::File again(s.name());
  ASSERT_NE(again.id3v1Tag(), nullptr);
  EXPECT_EQ(again.id3v1Tag()->title(), "With ID3v1");
  ScratchFile t = ScratchFile::copyOf("mpeg-id3v23-id3v1-id3v2tool.mp3");
  ASSERT_TRUE(saveTitle(t.path(), "Updated"));
  MPEG::File updated(t.name());
  ASSERT_NE(updated.id3v1Tag(), nullptr);
  EXPECT_EQ(updated.id3v1Tag()->title(), "Updated");
}

// Written as version 2.3: mutagen reads version 2.3 with the same fields (its reading turns
// TYER back into TDRC and IPLS into TIPL), and eyeD3 and id3v2 read it too.
TEST(Saves, ID3v23IsReadByOtherTaggers) {
  ScratchFile s = ScratchFile::copyOf("mpeg-short-notag.mp3");
  {
    MPEG::File f(s.name());
    ID3v2::Tag *tag = f.id3v2Tag(true);
    tag->setTitle(String("Tïtle \xE2\x98\x83", String::UTF8));
    tag->setArtist("Artist");
    tag->setYear(2001);
    tag->setComment("Said");
    auto *people = new ID3v2::TextIdentificationFrame("TIPL", String::UTF8);
    StringList list;
    list.append("producer");
    list.append("Some One");
    people->setTextList(list);
    tag->addFrame(people);
    auto *dense = new ID3v2::TextIdentificationFrame("TDEN", String::Latin1);
    dense->setText("2001");
    tag->addFrame(dense);
    WriteOptions options;
    options.id3v2Version = 3;
    ASSERT_TRUE(f.save(options));
  }
  const ByteVector bytes = ZembraTest::readFile(s.path());
  ASSERT_TRUE(bytes.startsWith(ByteVector("ID3\x03\0", 5)));
  EXPECT_EQ(bytes.find("TDEN"), -1);
  MPEG::File again(s.name());
  EXPECT_EQ(again.tag()->title(), String("Tïtle \xE2\x98\x83", String::UTF8));
  EXPECT_EQ(again.tag()->year(), 2001u);

  std::string out;
  if (ZembraTest::run("/usr/bin/python3 -c 'import mutagen' >/dev/null 2>&1") == 0) {
    ASSERT_EQ(ZembraTest::run(
                  "/usr/bin/python3 -c 'import sys, mutagen.id3 as m; t = m.ID3(sys.argv[1]); "
                  "print(t.version, t[\"TIT2\"].text[0], t[\"TPE1\"].text[0], t[\"TDRC\"].text[0], "
                  "t[\"TIPL\"].people, t.getall(\"COMM\")[0].text[0])' " +
                      ZembraTest::shellQuote(s.path()),
                  &out),
              0);
    EXPECT_EQ(out, "(2, 3, 0) Tïtle \xE2\x98\x83 Artist 2001 [['producer', 'Some One']] Said\n");
  }
  if (ZembraTest::haveTool("eyeD3")) {
    ASSERT_EQ(
        ZembraTest::run("eyeD3 --no-color " + ZembraTest::shellQuote(s.path()) + " 2>&1", &out), 0);
    EXPECT_NE(out.find("ID3 v2.3"), std::string::npos) << out;
    EXPECT_NE(out.find("title: Tïtle \xE2\x98\x83"), std::string::npos) << out;
  }
  if (ZembraTest::haveTool("id3v2")) {
    ASSERT_EQ(ZembraTest::run("id3v2 -l " + ZembraTest::shellQuote(s.path()) + " 2>&1", &out), 0);
    EXPECT_NE(out.find("id3v2 tag info"), std::string::npos) << out;
    EXPECT_NE(out.find("TYER (Year): 2001"), std::string::npos) << out;
    EXPECT_NE(out.find("TPE1 (Lead performer(s)/Soloist(s)): Artist"), std::string::npos) << out;
  }
}

// Frames whose description another field follows (TXXX, WXXX, APIC) keep their value, their URL
// and their picture when written as version 2.3.
TEST(Saves, ID3v23KeepsWhatFollowsADescription) {
  ScratchFile s = ScratchFile::copyOf("mpeg-short-notag.mp3");
  const ByteVector image("\x89PNG\r\n\x1a\n picture bytes", 22);
  {
    MPEG::File f(s.name());
    ID3v2::Tag *tag = f.id3v2Tag(true);
    tag->setProperty("CATALOGNUMBER", StringList(String("CAT-1")));
    tag->setProperty("URL:HOME", StringList(String("http://example.org/")));
    ASSERT_TRUE(f.addPicture(Picture(image, "image/png", Picture::FrontCover, "cover")));
    WriteOptions options;
    options.id3v2Version = 3;
    ASSERT_TRUE(f.save(options));
  }
  ASSERT_TRUE(ZembraTest::readFile(s.path()).startsWith(ByteVector("ID3\x03\0", 5)));
  MPEG::File again(s.name());
  ASSERT_NE(again.id3v2Tag(), nullptr);
  EXPECT_EQ(again.id3v2Tag()->property("CATALOGNUMBER"), StringList(String("CAT-1")));
  EXPECT_EQ(again.id3v2Tag()->property("URL:HOME"), StringList(String("http://example.org/")));
  const PictureList pictures = again.pictures();
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures.front().description(), "cover");
  EXPECT_TRUE(pictures.front().data() == image);
}

// On a full disk (a small tmpfs in a mount namespace of its own, where the system allows one):
// a save that must move the audio and one that must append a tag both fail with NoRoom and leave
// the file as it was.
TEST(Saves, AFullDiskLeavesTheFileAsItWas) {
  const int status = inChild([] {
    char folder[] = "/tmp/zembra-full-XXXXXX";
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        !mkdtemp(folder) || mount("tmpfs", folder, "tmpfs", 0, "size=256k") != 0)
      _exit(77);
    const std::string path = std::string(folder) + "/song.mp3";
    // A whole number of pages, so that an appended tag needs a page of its own.
    ByteVector song = ZembraTest::readFile(ZembraTest::dataPath("mpeg-id3v24-eyed3.mp3"));
    song.resize((song.size() + 4095) / 4096 * 4096, 0x55);
    ZembraTest::writeFile(path, song);
    // Fill what is left.
    const std::string filler = std::string(folder) + "/filler";
    FILE *f = fopen(filler.c_str(), "wb");
    const std::vector<char> block(4096, 'f');
    while (f && fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
    }
    if (f)
      fclose(f);
    const ByteVector before = ZembraTest::readFile(path);
    int failures = 0;
    {
      FileRef moving(path.c_str(), false);
      moving.tag()->setTitle(String(std::string(50000, 'm')));
      const bool saved = moving.save();
      if (saved || moving.saveError() != File::SaveError::NoRoom) {
        std::fprintf(stderr, "moving save: %d, error %d\n", saved, static_cast<int>(moving.saveError()));
        ++failures;
      }
    }
    if (!(ZembraTest::readFile(path) == before) || leftovers(path)) {
      std::fprintf(stderr, "moving save changed the file or left a temporary file\n");
      ++failures;
    }
    {
      MPEG::File appending(path.c_str());
      appending.tag()->setTitle("Fits");
      const bool saved = appending.save(MPEG::File::AllTags);
      if (saved || appending.saveError() != File::SaveError::NoRoom) {
        std::fprintf(stderr, "appending save: %d, error %d\n", saved,
                     static_cast<int>(appending.saveError()));
        ++failures;
      }
    }
    if (!(ZembraTest::readFile(path) == before)) {
      std::fprintf(stderr, "appending save changed the file\n");
      ++failures;
    }
    umount(folder);
    rmdir(folder);
    _exit(failures);
  });
  if (status == 77)
    GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(status, 0);
}
