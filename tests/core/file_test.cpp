// File: opening, block reads, searches across block boundaries, and in-place splicing checked
// against an in-memory model.
#include "plainfile.h"
#include "testsupport.h"
#include "zdeferredbytes.h"
#include "zfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zembra;
using ZembraTest::pattern;
using ZembraTest::PlainFile;
using ZembraTest::ScratchFile;

TEST(File, MissingFileIsInvalidAndSaysSo) {
  ZembraTest::StderrCapture err;
  PlainFile f("/nonexistent/zembra/missing.mp3");
  EXPECT_FALSE(f.isOpen());
  EXPECT_FALSE(f.isValid());
  EXPECT_TRUE(f.readBlock(10).isNull());
  EXPECT_EQ(f.find("x"), -1);
  EXPECT_EQ(f.rfind("x"), -1);
  EXPECT_EQ(f.length(), 0);
  EXPECT_FALSE(f.insert("abc", 0, 0));
  std::string text = err.text();
  EXPECT_NE(text.find("Zembra: Could not open file /nonexistent/zembra/missing.mp3\n"),
            std::string::npos);
  EXPECT_NE(text.find("Zembra: File::readBlock() -- Invalid File\n"), std::string::npos);
}

TEST(File, ReadBlockStopsAtTheEnd) {
  ScratchFile s = ScratchFile::withBytes(pattern(100, 1), ".bin");
  PlainFile f(s.name());
  ASSERT_TRUE(f.isValid());
  EXPECT_EQ(f.readBlock(4096).size(), 100u);
  f.seek(90);
  EXPECT_EQ(f.readBlock(1000), pattern(100, 1).mid(90));
  f.seek(200);
  EXPECT_TRUE(f.readBlock(10).isEmpty());
  // A length claimed by a damaged header does not become an allocation.
  f.seek(0);
  EXPECT_EQ(f.readBlock(0xFFFFFFF0ul).size(), 100u);
  f.seek(-5, File::Current);
  f.seek(-500, File::End);
  EXPECT_GE(f.tell(), 0);
}

TEST(File, FindAcrossBlockBoundaries) {
  for (unsigned int at : {0u, 1u, 1020u, 1021u, 1022u, 1023u, 1024u, 2045u, 2047u, 5000u}) {
    ByteVector data(6000, 'x');
    ByteVector needle("\xFF\xFB\x90\x64", 4);
    for (unsigned int i = 0; i < 4; ++i)
      data[static_cast<int>(at + i)] = needle[static_cast<int>(i)];
    ScratchFile s = ScratchFile::withBytes(data, ".bin");
    PlainFile f(s.name());
    f.seek(17);
    EXPECT_EQ(f.find(needle), static_cast<long>(at)) << at;
    EXPECT_EQ(f.rfind(needle), static_cast<long>(at)) << at;
    EXPECT_EQ(f.tell(), 17);
    EXPECT_EQ(f.find(needle, static_cast<long>(at) + 1), -1);
    EXPECT_EQ(f.rfind(needle, static_cast<long>(at) + 3), -1); // not wholly before
    EXPECT_EQ(f.rfind(needle, static_cast<long>(at) + 4), static_cast<long>(at));
  }
}

TEST(File, RFindFindsTheLastOccurrenceInShortFilesAndHeads) {
  for (unsigned int size : {4u, 10u, 1023u, 1024u, 1025u, 3000u, 3333u}) {
    ByteVector data(size, '.');
    data[0] = 'O';
    data[1] = 'g';
    data[2] = 'g';
    data[3] = 'S';
    ScratchFile s = ScratchFile::withBytes(data, ".bin");
    PlainFile f(s.name());
    EXPECT_EQ(f.rfind("OggS"), 0) << size;
    EXPECT_EQ(f.find("OggS"), 0) << size;
  }
}

TEST(File, BeforeStopsTheSearch) {
  ByteVector data(4000, '.');
  data.data()[100] = 'B';
  data.data()[2000] = 'P';
  ScratchFile s = ScratchFile::withBytes(data, ".bin");
  PlainFile f(s.name());
  EXPECT_EQ(f.find("P", 0, "B"), -1);
  EXPECT_EQ(f.find("P", 200, "B"), 2000);
  EXPECT_EQ(f.rfind("B", 0, "P"), -1);
  EXPECT_EQ(f.rfind("B", 1500, "P"), 100);
  EXPECT_EQ(f.find("B", 0, "P"), 100);
}

TEST(File, InsertAndRemoveExamples) {
  ByteVector original = pattern(300, 2);
  {
    ScratchFile s = ScratchFile::withBytes(original, ".bin");
    PlainFile f(s.name());
    EXPECT_EQ(f.length(), 300);
    ASSERT_TRUE(f.insert(ByteVector(10, 'X'), 100, 4));
    EXPECT_EQ(f.length(), 306); // the remembered length follows the change
    ByteVector now = ZembraTest::readFile(s.path());
    EXPECT_EQ(now.mid(110), original.mid(104));
    EXPECT_EQ(now.mid(0, 100), original.mid(0, 100));
  }
  {
    ScratchFile s = ScratchFile::withBytes(original, ".bin");
    PlainFile f(s.name());
    ASSERT_TRUE(f.insert(ByteVector(10, 'X'), 100, 50));
    EXPECT_EQ(f.length(), 260);
    EXPECT_EQ(ZembraTest::readFile(s.path()).mid(110), original.mid(150));
  }
  {
    ScratchFile s = ScratchFile::withBytes(original, ".bin");
    PlainFile f(s.name());
    ASSERT_TRUE(f.insert(ByteVector(1510, 'X'), 100, 10));
    EXPECT_EQ(f.length(), 1800);
    EXPECT_EQ(ZembraTest::readFile(s.path()).mid(1610), original.mid(110));
  }
  {
    ScratchFile s = ScratchFile::withBytes(pattern(100, 3), ".bin");
    PlainFile f(s.name());
    ASSERT_TRUE(f.removeBlock(10, 50));
    EXPECT_EQ(f.length(), 50);
    EXPECT_EQ(ZembraTest::readFile(s.path()), pattern(100, 3).mid(0, 10) + pattern(100, 3).mid(60));
  }
}

// Random splices around the search block size and the move buffer size, checked against the
// same edits made on bytes in memory.
TEST(File, SplicesMatchAnInMemoryModel) {
  std::mt19937 rng(11);
  const unsigned int sizes[] = {0, 1, 1023, 1024, 1025, 4096, (1u << 20) - 1, 1u << 20,
                                (1u << 20) + 1, (1u << 20) + 5000};
  ByteVector model = pattern(3u << 20, 4);
  ScratchFile s = ScratchFile::withBytes(model, ".bin");
  PlainFile f(s.name());
  for (int round = 0; round < 40; ++round) {
    unsigned int len = static_cast<unsigned int>(f.length());
    ASSERT_EQ(len, model.size());
    unsigned int start = len ? rng() % len : 0;
    if (round % 5 == 0)
      start = len ? len - 1 : 0;
    unsigned int replace = sizes[rng() % 10];
    if (start + replace > len)
      replace = len - start;
    if (rng() % 3 == 0) {
      ASSERT_TRUE(f.removeBlock(start, replace));
      model = model.mid(0, start) + model.mid(start + replace);
    } else {
      ByteVector data = pattern(sizes[rng() % 10], static_cast<unsigned int>(round));
      ASSERT_TRUE(f.insert(data, start, replace));
      model = model.mid(0, start) + data + model.mid(start + replace);
    }
    ASSERT_EQ(f.length(), static_cast<long>(model.size())) << round;
  }
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == model);
}

TEST(File, TruncateAndWriteKeepTheLengthTrue) {
  ScratchFile s = ScratchFile::withBytes(pattern(500, 5), ".bin");
  PlainFile f(s.name());
  EXPECT_EQ(f.length(), 500);
  ASSERT_TRUE(f.truncate(200));
  EXPECT_EQ(f.length(), 200);
  f.seek(0, File::End);
  ASSERT_TRUE(f.writeBlock(ByteVector(50, 'z')));
  EXPECT_EQ(f.length(), 250);
}

// Every change of a read-only file is refused, each in the name of the operation asked.
bool readOnlyRefusesEveryChange(const char *name) {
  PlainFile f(name);
  bool ok = f.isValid() && f.readOnly();
  const std::pair<const char *, std::function<bool()>> changes[] = {
      {"File::writeBlock()", [&] { return f.writeBlock("abc"); }},
      {"File::insert()", [&] { return f.insert("abc", 0, 0); }},
      {"File::insert()", [&] { return f.insert("abcdef", 10, 2); }},
      {"File::removeBlock()", [&] { return f.removeBlock(0, 10); }},
  };
  for (const auto &change : changes) {
    ZembraTest::StderrCapture err;
    ok = ok && !change.second() &&
         err.text().find(std::string("Zembra: ") + change.first +
                         " -- attempted to write to a file that is not writable\n") !=
             std::string::npos;
  }
  return ok;
}

TEST(File, ReadOnlyFileRefusesWrites) {
  // As root every file is writable, so the check runs in a child without privileges.
  ScratchFile s = ScratchFile::withBytes(pattern(300, 6), ".bin");
  ASSERT_EQ(chmod(s.name(), 0444), 0);
  EXPECT_EXIT(
      {
        ZembraTest::dropPrivileges();
        std::exit(readOnlyRefusesEveryChange(s.name()) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ZembraTest::readFile(s.path()), pattern(300, 6));
}

// A file is opened for writing only when first written. By then the name may lead to another
// file, or to none: nothing is written then, and neither file changes. A FIFO or a directory
// given by name neither hangs nor reads as a file.
TEST(File, WritesGoOnlyToTheFileThatWasOpened) {
  const ByteVector before = pattern(300, 8);
  struct Case {
    const char *name;
    std::function<void(const std::string &)> meanwhile;
  } cases[] = {
      {"untouched", [](const std::string &) {}},
      {"replaced",
       [](const std::string &path) {
         const std::string other = path + ".new";
         ZembraTest::writeFile(other, ByteVector("another file"));
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
       }},
      {"removed", [](const std::string &path) { ASSERT_EQ(std::remove(path.c_str()), 0); }},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(before, ".bin");
    PlainFile f(s.name());
    ASSERT_TRUE(f.isOpen()) << c.name;
    EXPECT_TRUE(f.readBlock(10) == before.mid(0, 10)) << c.name;
    c.meanwhile(s.path());
    const bool same = std::string(c.name) == "untouched";
    EXPECT_EQ(!same, f.readOnly()) << c.name;
    f.seek(0);
    EXPECT_EQ(same, f.writeBlock(ByteVector("XY"))) << c.name;
    if (same) {
      EXPECT_TRUE(ZembraTest::readFile(s.path()) == ByteVector("XY") + before.mid(2)) << c.name;
    } else if (std::string(c.name) == "replaced") {
      EXPECT_TRUE(ZembraTest::readFile(s.path()) == ByteVector("another file")) << c.name;
    }
  }

  ScratchFile fifo(".fifo");
  std::remove(fifo.name());
  ASSERT_EQ(mkfifo(fifo.name(), 0600), 0);
  PlainFile f(fifo.name());
  EXPECT_TRUE(f.readBlock(100).isEmpty());
  EXPECT_EQ(0, f.length());

  ScratchFile dir(".dir");
  std::remove(dir.name());
  ASSERT_EQ(mkdir(dir.name(), 0700), 0);
  PlainFile d(dir.name());
  EXPECT_FALSE(d.isOpen());
  rmdir(dir.name());
}

// A device or a FIFO, even under a file name that looks like audio, reads as empty and would
// take any write: only regular files are ever written.
TEST(File, OnlyRegularFilesAreWritten) {
  struct Case {
    const char *what;
    std::function<void(const char *)> make;
  } cases[] = {
      {"/dev/null", [](const char *name) { ASSERT_EQ(symlink("/dev/null", name), 0); }},
      {"/dev/zero", [](const char *name) { ASSERT_EQ(symlink("/dev/zero", name), 0); }},
      {"a FIFO", [](const char *name) { ASSERT_EQ(mkfifo(name, 0600), 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s(".mp3");
    std::remove(s.name());
    c.make(s.name());
    PlainFile f(s.name());
    ASSERT_TRUE(f.isOpen());
    EXPECT_TRUE(f.readOnly());
    EXPECT_FALSE(f.writeBlock(ByteVector("tags")));
    EXPECT_FALSE(f.insert(ByteVector("tags"), 0, 0));
    EXPECT_FALSE(f.truncate(0));
  }
}

// Reads of every size at every kind of place, before and after each kind of change, checked
// against the same bytes in memory: what was read once is never served stale.
TEST(File, ReadsFollowEveryChange) {
  std::mt19937 rng(12);
  ByteVector model = pattern(100000, 7);
  ScratchFile s = ScratchFile::withBytes(model, ".bin");
  PlainFile f(s.name());
  const unsigned int lengths[] = {1, 3, 10, 128, 1024, 16383, 16384, 16385, 40000};
  for (int round = 0; round < 300; ++round) {
    const unsigned int len = model.size();
    for (int i = 0; i < 4; ++i) {
      unsigned int at = rng() % (len + 10);
      if (i == 0)
        at = len > 200 ? len - 1 - rng() % 200 : 0; // the tail, where tags are looked for
      const unsigned int n = lengths[rng() % 9];
      f.seek(static_cast<long>(at));
      ASSERT_EQ(f.readBlock(n), model.mid(at, n)) << round << " " << at << " " << n;
      ASSERT_EQ(f.tell(), static_cast<long>(std::min(at + n, std::max(at, len))));
    }
    // A block read before a change keeps its bytes, however the file's buffers are reused.
    const unsigned int heldAt = len ? rng() % len : 0;
    f.seek(static_cast<long>(heldAt));
    const ByteVector held = f.readBlock(100);
    const ByteVector heldExpected = model.mid(heldAt, 100);
    const unsigned int at = len ? rng() % len : 0;
    ByteVector data = pattern(lengths[rng() % 9] % 20000, static_cast<unsigned int>(round));
    switch (rng() % 4) {
    case 0: // overwrite, possibly growing the file
      f.seek(static_cast<long>(at));
      ASSERT_TRUE(f.writeBlock(data));
      model = model.mid(0, at) + data + model.mid(at + data.size());
      break;
    case 1: {
      const unsigned int replace = rng() % 3000;
      ASSERT_TRUE(f.insert(data, at, replace));
      model = model.mid(0, at) + data + model.mid(at + replace);
      break;
    }
    case 2: {
      const unsigned int n = rng() % 5000;
      ASSERT_TRUE(f.removeBlock(at, n));
      model = model.mid(0, at) + model.mid(at + n);
      break;
    }
    default:
      if (len > 50000) {
        ASSERT_TRUE(f.truncate(static_cast<long>(len - 20000)));
        model = model.mid(0, len - 20000);
      }
    }
    ASSERT_EQ(f.length(), static_cast<long>(model.size())) << round;
    for (int i = 0; i < 6; ++i) { // reload every window while `held` still points into one
      f.seek(static_cast<long>(rng() % (model.size() + 1)));
      f.readBlock(10);
    }
    ASSERT_EQ(held, heldExpected) << round;
  }
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == model);
}

namespace {
// The reads this thread has made so far, as the kernel counts them; false where it does not.
struct ReadCount {
  unsigned long calls = 0;
  unsigned long bytes = 0;
  unsigned long own = 0; // the bytes of this reading of the counts, counted after it
  bool take() {
    const int fd = ::open("/proc/thread-self/io", O_RDONLY);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = 0;
    const char *r = std::strstr(text, "rchar: ");
    const char *c = std::strstr(text, "syscr: ");
    if (!r || !c) return false;
    bytes = std::strtoul(r + 7, nullptr, 10);
    calls = std::strtoul(c + 7, nullptr, 10);
    own = static_cast<unsigned long>(n);
    return true;
  }
};
} // namespace

// Reads at open are served from a few cached windows; a window loaded next to one that is held
// starts or stops at its edge, so no byte is read from the file twice.
TEST(File, WindowsNeverReadTheSameBytesTwice) {
  const ByteVector content = pattern(100000, 11);
  struct Case {
    const char *name;
    std::vector<std::pair<unsigned int, unsigned int>> reads; // offset, length
    unsigned long calls;
    unsigned long bytes;
  } cases[] = {
      // The head window, then the one after it, which also holds what lies a little further.
      {"past the head", {{0, 10}, {5000, 10}, {18000, 10}, {20000, 480}}, 2, 4096 + 16384},
      {"across the head's edge", {{0, 10}, {4000, 200}, {20470, 10}}, 2, 4096 + 16384},
      {"after a middle window",
       {{0, 10}, {5000, 10}, {21000, 10}, {36000, 10}},
       3,
       4096 + 16384 + 16384},
      // The tail window, then a window before it that stops where it begins.
      {"up to the tail", {{99990, 10}, {90000, 10}, {95000, 2000}}, 2, 4096 + (95904 - 81920)},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(content, ".bin");
    PlainFile f(s.name());
    ASSERT_TRUE(f.isValid());
    ASSERT_EQ(f.length(), 100000);
    ReadCount before, after;
    if (!before.take()) GTEST_SKIP() << "the kernel does not count this thread's reads";
    for (const auto &r : c.reads) {
      f.seek(static_cast<long>(r.first));
      ASSERT_EQ(f.readBlock(r.second), content.mid(r.first, r.second)) << c.name << " " << r.first;
    }
    ASSERT_TRUE(after.take());
    // Less the reading of the counts themselves.
    EXPECT_EQ(after.calls - before.calls - 1, c.calls) << c.name;
    EXPECT_EQ(after.bytes - before.bytes - before.own, c.bytes) << c.name;
  }
}

// A check of what lies between the pieces sees the stretch from the first piece to the last,
// for the whole and for a head over more than one piece (parts of one value, from() too); when
// it fails there are no bytes rather than some.
TEST(File, DeferredBytesCheckWhatLiesBetweenThePieces) {
  const ByteVector content = pattern(100 * 1024, 3);
  const DeferredBytes::Pieces pieces = {{100, 1000}, {1200, 3000}, {4300, 500}};
  ByteVector expected;
  for (const auto &p : pieces)
    expected.append(content.mid(static_cast<unsigned int>(p.first), p.second));
  ScratchFile s = ScratchFile::withBytes(content, ".bin");
  PlainFile f(s.name());
  for (const bool pass : {true, false}) {
    SCOPED_TRACE(pass);
    std::vector<std::pair<long, ByteVector>> seen;
    const DeferredBytes::Check check = [&seen, pass](long start, const ByteVector &span,
                                                     const DeferredBytes::Pieces &) {
      seen.emplace_back(start, span);
      return pass;
    };
    const DeferredBytes bytes(&f, pieces, check);
    EXPECT_EQ(expected.size(), bytes.size());
    EXPECT_TRUE(bytes.head(50) == expected.mid(0, 50)); // within the first piece: nothing between
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(bytes.head(1500) == (pass ? expected.mid(0, 1500) : ByteVector()));
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(100, seen[0].first);
    EXPECT_TRUE(seen[0].second == content.mid(100, 1600));
    EXPECT_TRUE(bytes.from(900).data() == (pass ? expected.mid(900) : ByteVector()));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(1000, seen[1].first);
    EXPECT_TRUE(bytes.data() == (pass ? expected : ByteVector()));
    ASSERT_EQ(3u, seen.size());
    EXPECT_TRUE(seen[2].second == content.mid(100, 4700));
  }
  // Pieces too far apart to read in one go cannot be checked: no bytes.
  const DeferredBytes apart(&f, DeferredBytes::Pieces{{100, 10}, {90000, 10}},
                            [](long, const ByteVector &, const DeferredBytes::Pieces &) {
                              return true;
                            });
  EXPECT_TRUE(apart.data().isEmpty());
}

// Stretches a parser leaves in the file: read on first use, joined in order from their pieces,
// read before the file changes (so they keep the bytes they were parsed around) or closes, and
// empty when someone else changed the file meanwhile. Copies may read on other threads at once.
TEST(File, DeferredBytesAreTheBytesTheFileHeldWhenParsed) {
  const ByteVector content = pattern(64 * 1024, 7);
  const DeferredBytes::Pieces pieces = {{100, 1000}, {5000, 3000}, {40000, 24536}};
  ByteVector expected;
  for (const auto &p : pieces)
    expected.append(content.mid(static_cast<unsigned int>(p.first), p.second));

  struct Case {
    const char *name;
    std::function<void(PlainFile &, const std::string &)> between;
    bool same;
  } cases[] = {
      {"untouched", [](PlainFile &, const std::string &) {}, true},
      {"written through the file",
       [](PlainFile &f, const std::string &) { ASSERT_TRUE(f.insert(ByteVector(4096, 'z'), 0)); },
       true},
      {"changed elsewhere",
       [](PlainFile &, const std::string &path) {
         ZembraTest::writeFile(path, ByteVector(70000, 'q'));
       },
       false},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(content, ".bin");
    PlainFile f(s.name());
    DeferredBytes bytes(&f, pieces);
    EXPECT_TRUE(bytes.isDeferred()) << c.name;
    EXPECT_EQ(expected.size(), bytes.size()) << c.name;
    c.between(f, s.path());
    std::vector<DeferredBytes> copies(4, bytes);
    std::vector<ByteVector> seen(copies.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < copies.size(); ++i)
      threads.emplace_back([&, i] { seen[i] = copies[i].data(); });
    for (std::thread &t : threads)
      t.join();
    for (const ByteVector &v : seen)
      EXPECT_TRUE(v == (c.same ? expected : ByteVector())) << c.name;
    EXPECT_TRUE(bytes.data() == (c.same ? expected : ByteVector())) << c.name;
    EXPECT_FALSE(bytes.isDeferred()) << c.name;
  }

  // Pieces out of order, or far apart, are read one by one.
  {
    ScratchFile s = ScratchFile::withBytes(content, ".bin");
    PlainFile f(s.name());
    DeferredBytes apart(&f, DeferredBytes::Pieces{{40000, 100}, {100, 50}});
    EXPECT_TRUE(apart.data() == content.mid(40000, 100) + content.mid(100, 50));
  }

  // Still waiting when its file closes: read then; a copy made afterwards still has them.
  ScratchFile s = ScratchFile::withBytes(content, ".bin");
  DeferredBytes late;
  {
    PlainFile f(s.name());
    late = DeferredBytes(&f, pieces);
  }
  ZembraTest::writeFile(s.path(), ByteVector("gone"));
  const DeferredBytes copy(late);
  EXPECT_TRUE(late.data() == expected);
  EXPECT_TRUE(copy.data() == expected);

  // Bytes in hand are just that.
  EXPECT_FALSE(DeferredBytes(ByteVector("abc")).isDeferred());
  EXPECT_TRUE(DeferredBytes(ByteVector("abc")).data() == ByteVector("abc"));
  EXPECT_TRUE(DeferredBytes().data().isEmpty());
}
