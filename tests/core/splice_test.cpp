// Splice: edits whose new bytes come in pieces (bytes in hand, stretches of the old file, bytes
// made when written), applied in place or beside the file, checked against the same edits made
// in memory; and values still waiting in the file across saves.
#include "plainfile.h"
#include "testsupport.h"
#include "zdeferredbytes.h"
#include "zfile.h"
#include "zsplice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Zembra;
using ZembraTest::pattern;
using ZembraTest::ScratchFile;
using SplicedFile = ZembraTest::PlainFile;

namespace {

// New bytes of an edit together with what they must come to, given the old file.
struct Piecewise {
  const ByteVector &old;
  Splice::Data data;
  ByteVector expected;

  Piecewise &bytes(const ByteVector &b) {
    data.append(b);
    expected.append(b);
    return *this;
  }
  Piecewise &file(long offset, long length) {
    data.appendFile(offset, length);
    expected.append(old.mid(static_cast<unsigned int>(offset), static_cast<unsigned int>(length)));
    return *this;
  }
  // Made in pieces of `step` bytes, some of them read back from the file being saved.
  Piecewise &made(SplicedFile &f, long fromOffset, long length, long step) {
    data.appendMade(length, [&f, fromOffset, length, step](const Splice::Data::Sink &sink) {
      for (long done = 0; done < length; done += step) {
        f.seek(fromOffset + done);
        const ByteVector b = f.readBlock(static_cast<unsigned long>(std::min(step, length - done)));
        if (!sink(b.data(), b.size())) return false;
      }
      return true;
    });
    expected.append(
        old.mid(static_cast<unsigned int>(fromOffset), static_cast<unsigned int>(length)));
    return *this;
  }
};

struct Planned {
  long offset, replaced;
  std::function<void(Piecewise &, SplicedFile &)> build;
};

// The splice of the planned edits of `old`, and the bytes it must leave.
ByteVector planned(const std::vector<Planned> &edits, const ByteVector &old, SplicedFile &f,
                   Splice *splice) {
  ByteVector model;
  long at = 0;
  for (const Planned &e : edits) {
    Piecewise p{old, {}, {}};
    e.build(p, f);
    model.append(old.mid(static_cast<unsigned int>(at), static_cast<unsigned int>(e.offset - at)));
    model.append(p.expected);
    at = e.offset + e.replaced;
    splice->replace(e.offset, e.replaced, p.data);
  }
  model.append(old.mid(static_cast<unsigned int>(at)));
  return model;
}

} // namespace

// Every kind of piece on both ways of saving: in place (edits that keep their size, the end
// grown or cut) and beside the file (an edit that changes its size ahead of the end).
TEST(Splice, PiecesMatchAnInMemoryModel) {
  const long size = (3L << 20) + 777;
  const ByteVector old = pattern(static_cast<unsigned int>(size), 21);
  const long mib = 1L << 20;
  struct Case {
    const char *name;
    bool inPlace;
    std::vector<Planned> edits;
  } cases[] = {
      {"same size: bytes, the stretch itself, a moved stretch, made bytes",
       false,
       {{100, 4000,
         [](Piecewise &p, SplicedFile &f) {
           p.bytes("head").file(104, 1000).file(2 * (1L << 20), 1000).made(f, 5000, 1996, 300);
         }}}},
      {"same size within a page: the stretch itself, a moved stretch, made bytes",
       true,
       {{8292, 200,
         [](Piecewise &p, SplicedFile &f) {
           p.bytes("ab").file(8294, 50).file(2 * (1L << 20), 50).made(f, 5000, 98, 30);
         }}}},
      {"same size, equal bytes at both ends",
       true,
       {{50, 3000,
         [&](Piecewise &p, SplicedFile &) {
           p.bytes(old.mid(50, 1000) + ByteVector("changed") + old.mid(1057, 1993));
         }}}},
      {"the end grown by a moved stretch",
       false,
       {{size, 0,
         [](Piecewise &p, SplicedFile &) { p.bytes("0123456789").file(0, (1L << 20) + 3); }}}},
      {"the end cut and a stretch kept",
       true,
       {{10, 5, [](Piecewise &p, SplicedFile &) { p.bytes("abcde"); }},
        {size - mib, mib, [](Piecewise &, SplicedFile &) {}}}},
      {"grown ahead of the end: stretches copied file to file",
       false,
       {{0, 0, [](Piecewise &p, SplicedFile &) { p.bytes("ID3").file(3L << 20, 777).file(0, 5); }},
        {mib, 10,
         [](Piecewise &p, SplicedFile &f) {
           p.file(mib + 10, 2 * (1L << 20)).made(f, 7, 3 * (1L << 19), 65536).bytes("x");
         }}}},
      {"shrunk ahead of the end, the stretch at its own offset",
       false,
       {{4096, 8192, [](Piecewise &p, SplicedFile &) { p.file(4096, 100); }}}},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(old, ".bin");
    SplicedFile f(s.name());
    struct stat before;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    Splice splice;
    const ByteVector model = planned(c.edits, old, f, &splice);
    ASSERT_TRUE(f.applySplice(splice)) << c.name;
    EXPECT_EQ(f.length(), static_cast<long>(model.size())) << c.name;
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == model) << c.name;
    struct stat after;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.name;
    // The object goes on with the file as saved.
    f.seek(0);
    EXPECT_TRUE(f.readBlock(64) == model.mid(0, 64)) << c.name;
  }
}

// A piece that cannot be made, or that makes the wrong number of bytes, fails the save and
// leaves the file as it was.
TEST(Splice, APieceThatCannotBeMadeLeavesTheFile) {
  const ByteVector old = pattern(20000, 22);
  const std::function<bool(const Splice::Data::Sink &)> makers[] = {
      [](const Splice::Data::Sink &) { return false; },
      [](const Splice::Data::Sink &sink) { return sink("short", 5); },
      [](const Splice::Data::Sink &sink) { return sink("0123456789abc", 13); },
  };
  for (const bool inPlace : {true, false}) {
    for (const auto &make : makers) {
      ScratchFile s = ScratchFile::withBytes(old, ".bin");
      SplicedFile f(s.name());
      Splice::Data data("new");
      data.appendMade(10, make);
      Splice splice;
      splice.replace(100, inPlace ? 13 : 50, data);
      EXPECT_FALSE(f.applySplice(splice));
      EXPECT_EQ(f.saveError(), File::SaveError::IOError);
      EXPECT_TRUE(ZembraTest::readFile(s.path()) == old);
    }
  }
  // A stretch past the end does not fit the file.
  ScratchFile s = ScratchFile::withBytes(old, ".bin");
  SplicedFile f(s.name());
  Splice::Data data;
  data.appendFile(19990, 20);
  Splice splice;
  splice.replace(0, 0, data);
  EXPECT_FALSE(f.applySplice(splice));
  EXPECT_EQ(f.saveError(), File::SaveError::InvalidFile);
}

TEST(Splice, FollowTellsWhereBytesLand) {
  Splice splice;
  Splice::Data moved("abc");
  moved.appendFile(5000, 100); // lands at 1003
  splice.replace(1000, 10, moved);
  splice.replace(6000, 0, ByteVector(7, 'x'));
  const struct {
    long offset, length, expected;
  } cases[] = {
      {0, 1000, 0},     // ahead of every edit
      {995, 10, -1},    // across a replaced stretch
      {1005, 3, -1},    // inside it, not held by a file stretch
      {2000, 10, 2093}, // between edits: moved by the growth of the first
      {5010, 20, 5103}, // still where it was, moved like the rest
      {6000, 50, 6100}, // after the insertion at 6000
      {5990, 20, -1},   // split by the insertion at 6000
  };
  for (const auto &c : cases)
    EXPECT_EQ(splice.follow(c.offset, c.length), c.expected) << c.offset << "+" << c.length;
  // Bytes of a replaced stretch that a file stretch copies go where it lands.
  Splice keep;
  Splice::Data data("xy");
  data.appendFile(110, 40);
  keep.replace(100, 60, data);
  EXPECT_EQ(keep.follow(120, 10), 112);
  EXPECT_EQ(keep.follow(100, 10), -1);
}

// Values a parser left in the file are read before a save only when it overwrites them; the
// others follow the save, in place or beside the file, and still give the old bytes after it,
// across more than one save.
TEST(Splice, WaitingValuesSurviveSaves) {
  const ByteVector old = pattern(200000, 23);
  struct Case {
    const char *name;
    bool inPlace;
    bool overwritten;
    // The splices of two saves, given the value's offset in the file at the time.
    std::function<Splice(long)> first, second;
  } cases[] = {
      {"in place, elsewhere", true, false,
       [](long) {
         Splice s;
         s.replace(10, 5, ByteVector("AAAAA"));
         return s;
       },
       [](long) {
         Splice s;
         s.replace(20, 5, ByteVector("BBBBB"));
         return s;
       }},
      {"beside the file, moved by a growth ahead of it", false, false,
       [](long) {
         Splice s;
         s.insert(0, ByteVector(5000, 'z'));
         return s;
       },
       [](long) {
         Splice s;
         s.remove(0, 3000);
         return s;
       }},
      {"beside the file, carried by a file stretch", false, false,
       [](long at) {
         Splice s;
         Splice::Data d("new tag");
         d.appendFile(at - 100, 30100);
         s.replace(at - 100, 40000, d);
         return s;
       },
       [](long at) {
         Splice s;
         Splice::Data d(ByteVector(10, 'q'));
         d.appendFile(at, 30000);
         s.replace(0, at + 30000, d);
         return s;
       }},
      {"overwritten: read before", true, true,
       [](long at) {
         Splice s;
         s.replace(at + 10, 5, ByteVector("CCCCC"));
         return s;
       },
       [](long) { return Splice(); }},
  };
  const long at = 50000;
  const ByteVector expected = old.mid(at, 30000);
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(old, ".bin");
    SplicedFile f(s.name());
    DeferredBytes value(&f, at, 30000);
    DeferredBytes neverRead(&f, at, 30000);
    struct stat before, after;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    ASSERT_TRUE(f.applySplice(c.first(at))) << c.name;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.name;
    // Still waiting unless the save overwrote it.
    EXPECT_EQ(value.where().empty(), c.overwritten) << c.name;
    EXPECT_TRUE(value.data() == expected) << c.name;
    // Where the value lies now, as the file tells it.
    const long moved = ZembraTest::readFile(s.path()).find(expected);
    EXPECT_EQ(moved >= 0, !c.overwritten) << c.name;
    ASSERT_TRUE(f.applySplice(c.second(moved))) << c.name;
    EXPECT_EQ(neverRead.where().empty(), c.overwritten) << c.name;
    EXPECT_TRUE(neverRead.data() == expected) << c.name;
  }
}

// In pieces, bytes that an insertion splits or that a made piece carries in parts still follow.
TEST(Splice, FollowInPiecesTellsWhereBytesLand) {
  using Pieces = std::vector<std::pair<long, long>>;
  Splice splice;
  Splice::Data moved("abc");
  moved.appendFile(5000, 100); // lands at 1003
  splice.replace(1000, 10, moved);
  splice.insert(6000, ByteVector(7, 'x'));
  // Of the old bytes 20000..20400, the first 300 in two parts with new bytes between (as a
  // page header), the rest not at all.
  Splice::Data made;
  made.appendMade(360, [](const Splice::Data::Sink &) { return false; },
                  {{20150, 150, 190}, {20000, 150, 13}});
  splice.replace(20000, 400, made);
  const struct {
    long offset, length;
    bool follows;
    Pieces expected;
  } cases[] = {
      {2000, 10, true, {{2093, 10}}},                 // moved with the file
      {5990, 20, true, {{6083, 10}, {6100, 10}}},     // split by the insertion at 6000
      {1005, 3, false, {}},                           // replaced, held by nothing
      {20100, 100, true, {{20213, 50}, {20290, 50}}}, // carried in two parts
      {19990, 20, true, {{20090, 10}, {20113, 10}}},  // half outside, half carried
      {20290, 20, false, {}},                         // partly beyond what is carried
      {20400, 10, true, {{20460, 10}}},               // after it, moved by its shrinking
  };
  for (const auto &c : cases) {
    Pieces to{{1, 1}};
    EXPECT_EQ(splice.follow(c.offset, c.length, &to), c.follows) << c.offset;
    if (c.follows) {
      EXPECT_EQ(to, c.expected) << c.offset;
    }
  }
  // A carried stretch must lie inside the file and inside its piece.
  Splice bad;
  Splice::Data outside;
  outside.appendMade(10, [](const Splice::Data::Sink &) { return false; }, {{0, 10, 5}});
  bad.replace(0, 10, outside);
  EXPECT_FALSE(bad.isValidFor(100));
  EXPECT_TRUE(splice.isValidFor(30000));
}

// Values waiting in stretches that a made piece carries are not read before the save, and give
// their bytes after it and after a save that moves them again.
TEST(Splice, ValuesCarriedByAMadePieceFollowTheSave) {
  const ByteVector old = pattern(200000, 27);
  const long at = 50000, length = 30000;
  const ByteVector expected = old.mid(at, length);
  struct Case {
    const char *name;
    bool inPlace;
    ByteVector head, middle; // new bytes before the value, and between its two parts
  } cases[] = {
      {"in place", true, ByteVector("0123456789"), ByteVector()},
      {"beside the file, in two parts", false, ByteVector("page one head"),
       ByteVector("page two head")},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(old, ".bin");
    SplicedFile f(s.name());
    DeferredBytes value(&f, at, static_cast<unsigned int>(length));
    DeferredBytes neverRead(&f, at, static_cast<unsigned int>(length));
    // Replaces the head's length ahead of the value and the value, as pages made anew would.
    const long from = at - static_cast<long>(c.head.size()), half = length / 2;
    const long made = static_cast<long>(c.head.size() + c.middle.size()) + length;
    const ByteVector head = c.head, middle = c.middle;
    Splice::Data data;
    data.appendMade(
        made,
        [&f, head, middle, half](const Splice::Data::Sink &sink) {
          f.seek(at);
          const ByteVector first = f.readBlock(static_cast<unsigned long>(half));
          const ByteVector second = f.readBlock(static_cast<unsigned long>(length - half));
          return sink(head.data(), head.size()) && sink(first.data(), first.size()) &&
                 sink(middle.data(), middle.size()) && sink(second.data(), second.size());
        },
        {{at, half, static_cast<long>(head.size())},
         {at + half, length - half, static_cast<long>(head.size() + middle.size()) + half}});
    Splice splice;
    splice.replace(from, made - static_cast<long>(c.middle.size()), data);
    struct stat before, after;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    ASSERT_TRUE(f.applySplice(splice)) << c.name;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.name;
    ByteVector now = old.mid(0, static_cast<unsigned int>(from)) + head + expected.mid(0, half) +
                     middle + expected.mid(static_cast<unsigned int>(half)) +
                     old.mid(static_cast<unsigned int>(at + length));
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == now) << c.name;
    EXPECT_FALSE(value.where().empty()) << c.name;
    EXPECT_TRUE(value.data() == expected) << c.name;
    Splice grow;
    grow.insert(0, ByteVector(5000, 'g'));
    ASSERT_TRUE(f.applySplice(grow)) << c.name;
    EXPECT_FALSE(neverRead.where().empty()) << c.name;
    EXPECT_TRUE(neverRead.data() == expected) << c.name;
  }
}

// A save in place leaves the file with a later modification time than the one read, even when
// the write itself would not move it (the file's time ahead of the clock, or within its tick),
// so that another object that read the file before finds it changed.
TEST(Splice, ASaveInPlaceIsSeenByAnEarlierReader) {
  for (const long ahead : {0L, 100L}) {
    ScratchFile s = ScratchFile::withBytes(pattern(20000, 28), ".bin");
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME_COARSE, &times[1]);
    times[1].tv_sec += ahead;
    times[0] = times[1];
    ASSERT_EQ(::utimensat(AT_FDCWD, s.name(), times, 0), 0);
    struct stat before, after;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    SplicedFile first(s.name()), second(s.name());
    Splice change;
    change.replace(100, 4, ByteVector("ABCD"));
    ASSERT_TRUE(first.applySplice(change)) << ahead;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << ahead;
    EXPECT_EQ(after.st_size, before.st_size) << ahead;
    EXPECT_TRUE(after.st_mtim.tv_sec > before.st_mtim.tv_sec ||
                (after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                 after.st_mtim.tv_nsec > before.st_mtim.tv_nsec))
        << ahead;
    Splice other;
    other.replace(200, 4, ByteVector("WXYZ"));
    EXPECT_FALSE(second.applySplice(other)) << ahead;
    EXPECT_EQ(second.saveError(), File::SaveError::ChangedByAnotherWriter) << ahead;
    // The first object's own stamp follows its save: it may save again.
    EXPECT_TRUE(first.applySplice(other)) << ahead;
  }
}

// Another object's save of the same file is refused once this one has saved: its waiting values
// still give the bytes it was opened on, and the refusal moves nothing.
TEST(Splice, ARefusedSaveLeavesWaitingValues) {
  const ByteVector old = pattern(100000, 24);
  ScratchFile s = ScratchFile::withBytes(old, ".bin");
  SplicedFile first(s.name());
  SplicedFile second(s.name());
  DeferredBytes value(&second, 60000, 20000);
  Splice grow;
  grow.insert(0, ByteVector(4000, 'g'));
  ASSERT_TRUE(first.applySplice(grow));
  Splice shift;
  shift.insert(0, ByteVector(100, 'h'));
  EXPECT_FALSE(second.applySplice(shift));
  EXPECT_EQ(second.saveError(), File::SaveError::ChangedByAnotherWriter);
  EXPECT_TRUE(value.data() == old.mid(60000, 20000));
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == ByteVector(4000, 'g') + old);
}

// In place, a stretch that lands where it is and bytes the file already holds are not
// written: a hole in a sparse file stays a hole.
TEST(Splice, UnchangedBytesAreNotRewritten) {
  const unsigned int hole = 16u << 20;
  const ByteVector head = pattern(4096, 25), tail = pattern(4096, 26);
  ScratchFile s = ScratchFile::withBytes(head, ".bin");
  {
    FILE *out = std::fopen(s.name(), "r+b");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fseek(out, static_cast<long>(4096 + hole), SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), out), tail.size());
    std::fclose(out);
  }
  struct stat before;
  ASSERT_EQ(::stat(s.name(), &before), 0);
  if (static_cast<long long>(before.st_blocks) * 512 > (4 << 20))
    GTEST_SKIP() << "no sparse files here";

  ByteVector changed = head;
  changed[100] = '!';
  Splice::Data data(changed);
  data.appendFile(4096, hole / 2);         // where it is
  data.append(ByteVector(hole / 2, '\0')); // what the file holds already
  data.append(tail.mid(0, 4000) + ByteVector("tail", 4) + tail.mid(4004));
  Splice splice;
  splice.replace(0, static_cast<long>(4096 + hole + 4096), data);
  SplicedFile f(s.name());
  ASSERT_TRUE(f.applySplice(splice));

  struct stat after;
  ASSERT_EQ(::stat(s.name(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_LT(static_cast<long long>(after.st_blocks) * 512, 4 << 20);
  const ByteVector now = ZembraTest::readFile(s.path());
  EXPECT_TRUE(now == changed + ByteVector(hole, '\0') + tail.mid(0, 4000) + ByteVector("tail", 4) +
                         tail.mid(4004));
}

// The bytes a save writes in place are those read after it, through the object's buffers of
// what it read before, and a save beside the file copies the old bytes those buffers hold: both
// checked against the same edits in memory. Blocks read before the save keep their bytes.
TEST(Splice, ReadsAroundASaveGiveTheBytesOfTheFileAsItIs) {
  const long size = 100000;
  const ByteVector old = pattern(static_cast<unsigned int>(size), 29);
  struct Case {
    const char *name;
    bool inPlace;
    std::vector<Planned> edits;
  } cases[] = {
      {"in place at the head, read before",
       true,
       {{30, 40, [](Piecewise &p, SplicedFile &) { p.bytes(ByteVector(40, 'a')); }}}},
      {"in place in a buffer read before, and the end grown",
       true,
       {{16374, 10, [](Piecewise &p, SplicedFile &) { p.bytes(ByteVector(10, 'b')); }},
        {size, 0, [](Piecewise &p, SplicedFile &) { p.bytes(ByteVector(300, 'c')); }}}},
      {"the end cut, a buffer at the end read before",
       true,
       {{size - 3000, 3000, [](Piecewise &, SplicedFile &) {}}}},
      {"beside: stretches in the buffers, across their edges and outside them",
       false,
       {{10, 0,
         [](Piecewise &p, SplicedFile &) {
           p.bytes("new").file(40000, 100).file(49100, 200).file(70000, 50).file(size - 10, 10);
         }},
        {50000, 100, [](Piecewise &p, SplicedFile &) { p.file(16000, 1000).bytes("x"); }}}},
  };
  const long readAt[] = {0, 16370, 40000, 49000, size - 4000, size - 100};
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(old, ".bin");
    SplicedFile f(s.name());
    std::vector<ByteVector> held;
    for (long at : readAt) {
      f.seek(at);
      held.push_back(f.readBlock(64));
    }
    struct stat before;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    Splice splice;
    const ByteVector model = planned(c.edits, old, f, &splice);
    ASSERT_TRUE(f.applySplice(splice)) << c.name;
    struct stat after;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.name;
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == model) << c.name;
    EXPECT_EQ(f.length(), static_cast<long>(model.size())) << c.name;
    // The end first, as a format reads it again after its save.
    f.seek(static_cast<long>(model.size()) - 500);
    EXPECT_TRUE(f.readBlock(1000) == model.mid(model.size() - 500)) << c.name;
    for (size_t i = 0; i < held.size(); ++i) {
      EXPECT_TRUE(held[i] == old.mid(static_cast<unsigned int>(readAt[i]), 64)) << c.name << i;
      for (const long from : {readAt[i], readAt[i] + 20}) {
        f.seek(from);
        EXPECT_TRUE(f.readBlock(100) == model.mid(static_cast<unsigned int>(from), 100))
            << c.name << " at " << from;
      }
    }
  }
}

// Saves in place one after another while readers hold views of the bytes read before them:
// each save compares with the file as the last one left it, reads afterwards see the file as it
// is, and every view keeps the bytes it was given.
TEST(Splice, SavesInPlaceOneAfterAnotherSeeEachOther) {
  const long size = 60000;
  ByteVector model = pattern(static_cast<unsigned int>(size), 31);
  ScratchFile s = ScratchFile::withBytes(model, ".bin");
  SplicedFile f(s.name());
  std::vector<std::pair<ByteVector, ByteVector>> views; // each with the bytes it must keep
  std::mt19937 rng(5);
  for (int round = 0; round < 40; ++round) {
    // Mostly at the head, where a format reads its tag again; a read between saves at times.
    if (round % 2 == 0) {
      const unsigned int from = rng() % 4000;
      f.seek(from);
      views.emplace_back(f.readBlock(50), model.mid(from, 50));
    }
    const unsigned int at = round % 4 == 3 ? rng() % 50000 : rng() % 4000, n = 1 + rng() % 40;
    const ByteVector data = pattern(n, static_cast<unsigned int>(round) + 100);
    Splice splice;
    splice.replace(at, n, data);
    ASSERT_TRUE(f.applySplice(splice)) << round;
    model = model.mid(0, at) + data + model.mid(at + n);
  }
  EXPECT_TRUE(ZembraTest::readFile(s.path()) == model);
  for (unsigned int from = 0; from < 16000; from += 500) {
    f.seek(from);
    EXPECT_TRUE(f.readBlock(500) == model.mid(from, 500)) << from;
  }
  for (const auto &v : views)
    EXPECT_TRUE(v.first == v.second);
}

// A rewritten stretch is narrowed to exactly its changed bytes: changes at the first and the last
// byte of one page go in place, however the stretch lies against the page and its blocks, and
// a change one byte further is not in place.
TEST(Splice, AStretchIsNarrowedToItsChange) {
  const long page = std::max(512L, ::sysconf(_SC_PAGESIZE));
  const ByteVector old = pattern(static_cast<unsigned int>(6 * page), 41);
  struct Case {
    long start, length; // the stretch rewritten
    long first, last;   // the bytes changed in it
    bool inPlace;
  } cases[] = {
      {0, 5 * page, page, 2 * page - 1, true},
      {1, 5 * page - 1, page, 2 * page - 1, true},
      {37, 4 * page, page, 2 * page - 1, true},
      {page, page, page, 2 * page - 1, true},
      {page + 5, 3 * page, 2 * page, 3 * page - 1, true},
      {0, 5 * page, page, 2 * page, false},
      {0, 5 * page, page - 1, 2 * page - 1, false},
  };
  for (const Case &c : cases) {
    ScratchFile s = ScratchFile::withBytes(old, ".bin");
    struct stat before;
    ASSERT_EQ(::stat(s.name(), &before), 0);
    ByteVector data = old.mid(static_cast<unsigned int>(c.start), static_cast<unsigned int>(c.length));
    ByteVector model = old;
    for (long at : {c.first, c.last}) {
      data[static_cast<int>(at - c.start)] ^= 0x20;
      model[static_cast<int>(at)] ^= 0x20;
    }
    SplicedFile f(s.name());
    Splice splice;
    splice.replace(c.start, c.length, data);
    ASSERT_TRUE(f.applySplice(splice)) << c.start << " " << c.first;
    struct stat after;
    ASSERT_EQ(::stat(s.name(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << c.start << " " << c.first;
    EXPECT_TRUE(ZembraTest::readFile(s.path()) == model) << c.start << " " << c.first;
  }
}
