// ByteVector and ByteVectorList: sharing, searches, number conversions and the CRC.
#include "testsupport.h"
#include "zbytevector.h"
#include "zbytevectorlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace Zembra;

namespace {
// Checks byte vectors and lists of them against literal results and against slow, plain
// computations made in the tests. Searches are compared with a position-by-position scan and
// checksums with a bit-by-bit sum, over data from fixed seeds so that a failure repeats. Searches
// with text patterns are compared with the same searches given vectors. Copies and windows are
// changed to see that the vector they came from stays as it was. The small helper here builds
// vectors from integers, which allows zero bytes that would end a text literal.
ByteVector bytes(std::initializer_list<int> b) {
  ByteVector v;
  for (int x : b)
    v.append(static_cast<char>(x));
  return v;
}
} // namespace

// Null counts as empty, but a default-constructed vector is empty without being null. mid() gives
// a vector that is not null even when taken from null, or from offset 5 of a three-byte vector.
TEST(ByteVector, NullAndEmptyAreDistinct) {
  EXPECT_TRUE(ByteVector().isEmpty());
  EXPECT_FALSE(ByteVector().isNull());
  ByteVector n = ByteVector::null;
  EXPECT_TRUE(n.isNull());
  EXPECT_TRUE(n.isEmpty());
  EXPECT_FALSE(n.mid(0).isNull());
  EXPECT_FALSE(ByteVector("abc").mid(5).isNull());
  // Growing a copy of null gives an ordinary vector and leaves null alone.
  n.append('x');
  EXPECT_FALSE(n.isNull());
  EXPECT_TRUE(ByteVector::null.isEmpty());
}

TEST(ByteVector, ChangesThroughACopyNeverShowInTheOriginal) {
  // Each change runs on a ten-byte copy and on the five-byte window "23456", so a new entry must
  // be valid for both. data(), operator[] and begin() return before the caller writes, so the
  // buffers have to be separated by the access itself.
  const std::vector<std::function<void(ByteVector &)>> changes = {
      [](ByteVector &v) { v.append(ByteVector("zz")); },
      [](ByteVector &v) { v.append('z'); },
      [](ByteVector &v) { v.resize(2); },
      [](ByteVector &v) { v.resize(20, 'q'); },
      [](ByteVector &v) { v.setData("other"); },
      [](ByteVector &v) { v.setData("xy", 2); },
      [](ByteVector &v) { v.data()[0] = 'Z'; },
      [](ByteVector &v) { v[1] = 'Z'; },
      [](ByteVector &v) { *v.begin() = 'Z'; },
      [](ByteVector &v) { v = "assigned"; },
      [](ByteVector &v) { v.clear(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    ByteVector original("0123456789");
    ByteVector copy(original);
    changes[i](copy);
    EXPECT_EQ(original, ByteVector("0123456789")) << "change " << i;
    // The same through a window that shares the buffer.
    ByteVector window = original.mid(2, 5);
    changes[i](window);
    EXPECT_EQ(original, ByteVector("0123456789")) << "window change " << i;
  }
}

TEST(ByteVector, WindowsBehaveAsValues) {
  ByteVector all("abcdefgh");
  ByteVector w = all.mid(2, 3);
  EXPECT_EQ(w, ByteVector("cde"));
  EXPECT_EQ(w.size(), 3u);
  // Index 3 is just past the window, though the vector it was cut from has an 'f' there. The 0
  // shows that at() goes by the window's size.
  EXPECT_EQ(w.at(3), 0);
  // The bytes after "cde" belong to `all`, so the append must not write "XY" over its "fg".
  w.append(ByteVector("XY"));
  EXPECT_EQ(w, ByteVector("cdeXY"));
  EXPECT_EQ(all, ByteVector("abcdefgh"));
  // In 32 bits 6 + 0xffffffff wraps round to 5, so the length has to be cut to the two bytes left
  // without trusting that sum.
  EXPECT_EQ(all.mid(6, 0xffffffff), ByteVector("gh"));
  EXPECT_EQ(all.mid(6, 100), ByteVector("gh"));
  EXPECT_EQ(all.mid(8, 1), ByteVector());
  // Appending a vector to itself through a shared record.
  ByteVector s("ab");
  s.append(s);
  EXPECT_EQ(s, ByteVector("abab"));
}

// A match must begin at or after the offset: "ab" in "abcab" from 1 skips the one at 0 and gives
// 3. An empty needle is not found, even at offset 0.
TEST(ByteVector, Find) {
  struct Case {
    const char *hay;
    const char *needle;
    unsigned int offset;
    int align;
    int expected;
  } cases[] = {
      {"a", "a", 0, 1, 0},            // a one-byte vector holds a one-byte pattern
      {"abcab", "b", 4, 1, 4},        // a search may start at the last byte
      {"abcab", "ab", 1, 1, 3},
      {"abcab", "ab", 4, 1, -1},
      {"xab", "ab", 0, 2, -1},        // only occurrence at an odd position
      {"xxab", "ab", 0, 2, 2},
      {"abxxab", "ab", 2, 2, 4},      // non-zero even offset
      {"abc", "abcd", 0, 1, -1},
      {"abc", "", 0, 1, -1},
      {"aaaa", "aa", 1, 1, 1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ByteVector(c.hay).find(c.needle, c.offset, c.align), c.expected)
        << c.hay << " / " << c.needle << " @" << c.offset;
}

TEST(ByteVector, RFind) {
  ByteVector v("abxab");
  EXPECT_EQ(v.rfind("ab"), 3);
  // A non-zero offset is the number of leading bytes searched, not the last position where a match
  // may start. With 4 the match at 3 would need a fifth byte, so the one at 0 is found.
  EXPECT_EQ(v.rfind("ab", 3), 0);  // searches the first three bytes
  EXPECT_EQ(v.rfind("ab", 4), 0);  // "abxa": the last occurrence lies wholly in it
  EXPECT_EQ(v.rfind("ab", 5), 3);
  EXPECT_EQ(v.rfind("zz"), -1);
  EXPECT_EQ(v.rfind("b"), 4);
  // An offset of 0 searches the whole vector. The alignment of rfind counts the bytes after the
  // match, not those before it: the match at 2 has none after it, which is a multiple of 2.
  EXPECT_EQ(ByteVector("abab").rfind("ab", 0, 2), 2);
  EXPECT_EQ(ByteVector("abax").rfind("ab", 0, 2), 0);  // two bytes after it
  EXPECT_EQ(ByteVector("xabx").rfind("ab", 0, 2), -1); // one byte after it
}

TEST(ByteVector, HighBytesAreUnsignedInSearches) {
  ByteVector hay = bytes({0x10, 0xFF, 0xFB, 0x90, 0x00, 0xFF, 0xFB, 0x80, 0xE0});
  EXPECT_EQ(hay.find(bytes({0xFF, 0xFB})), 1);
  EXPECT_EQ(hay.find(bytes({0xFF, 0xFB}), 2), 5);
  EXPECT_EQ(hay.rfind(bytes({0xFF, 0xFB})), 5);
  EXPECT_EQ(hay.find(bytes({0x80, 0xE0})), 7);
  EXPECT_TRUE(hay.containsAt(bytes({0xFB, 0x90}), 2));
  EXPECT_TRUE(bytes({0xFF, 0xFE}) < bytes({0xFF, 0xFF}));
  // As signed chars these would be 127 and -128 and the order would turn round.
  EXPECT_TRUE(bytes({0x7F}) < bytes({0x80}));
  // When one vector is the start of the other, the shorter sorts first.
  EXPECT_TRUE(bytes({0x01}) < bytes({0x01, 0x00}));
}

// The searches must agree with a plain scan, whatever the bytes, pattern and alignment; short
// and long patterns take different paths.
TEST(ByteVector, SearchesAgreeWithAPlainScan) {
  std::mt19937 rng(7);
  for (int round = 0; round < 4000; ++round) {
    // Odd rounds take patterns of 14 to 21 bytes over two letters, even rounds 1 to 4 bytes over
    // three. So few letters give many partial matches, where a search that skips ahead too far
    // would miss a hit.
    const bool longPattern = round % 2 == 1;
    const unsigned int letters = longPattern ? 2 : 3;
    unsigned int size = rng() % (longPattern ? 60 : 40);
    ByteVector hay(size, 0);
    for (unsigned int i = 0; i < size; ++i)
      hay[static_cast<int>(i)] = static_cast<char>(0xFD + rng() % letters); // FD FE FF
    unsigned int n = longPattern ? 14 + rng() % 8 : 1 + rng() % 4;
    ByteVector pat(n, 0);
    for (unsigned int i = 0; i < n; ++i)
      pat[static_cast<int>(i)] = static_cast<char>(0xFD + rng() % letters);
    if (longPattern && size >= n && rng() % 2) // plant it, so that long patterns are found
      pat = hay.mid(rng() % (size - n + 1), n);
    // The offset may equal the size, which leaves no room for a match and must give -1.
    unsigned int offset = size ? rng() % (size + 1) : 0;
    const int align = 1 + static_cast<int>(rng() % 2);
    int expectFind = -1, expectRFind = -1;
    // This scan stops at its first hit, the lowest position. The bound is written as a sum because
    // `size - n` would wrap round for a pattern longer than the vector.
    for (unsigned int p = offset; p + n <= size && expectFind < 0; ++p)
      if (hay.mid(p, n) == pat && p % align == 0)
        expectFind = static_cast<int>(p);
    // This one runs on, so that the last hit overwrites the earlier ones, and it tests alignment
    // by the bytes left after the match.
    for (unsigned int p = 0; p + n <= size; ++p)
      if (hay.mid(p, n) == pat && (size - p - n) % align == 0)
        expectRFind = static_cast<int>(p);
    // ASSERT ends the test at the first round that disagrees and prints its number, which is
    // enough to find the same data again.
    ASSERT_EQ(hay.find(pat, offset, align), expectFind) << round;
    ASSERT_EQ(hay.rfind(pat, 0, align), expectRFind) << round;
  }
}

TEST(ByteVector, ContainsAtAndPartialMatch) {
  ByteVector ab("AB");
  ByteVector bZero = bytes({'B', 0});
  EXPECT_FALSE(ab.containsAt(bZero, 1)); // nothing past the end matches
  EXPECT_TRUE(ab.containsAt(ByteVector("B"), 1));
  EXPECT_TRUE(ByteVector("xOggS").containsAt(ByteVector("OggS"), 1));
  // The third argument is where in the pattern to start, so only "gS" is compared. On the next
  // line the fourth argument, 2, leaves just "Og" to match.
  EXPECT_TRUE(ByteVector("gS").containsAt(ByteVector("OggS"), 0, 2)); // the pattern's tail
  EXPECT_TRUE(ByteVector("xxOg").containsAt(ByteVector("OggS"), 2, 0, 2));
  EXPECT_FALSE(ByteVector("abc").containsAt(ByteVector("c"), 3));
  EXPECT_TRUE(ByteVector("abcd").endsWith(ByteVector("cd")));
  EXPECT_FALSE(ByteVector("cd").endsWith(ByteVector("abcd")));
  EXPECT_TRUE(ByteVector("abcd").startsWith(ByteVector("ab")));

  // The result is where the end of the vector begins to match the start of the pattern: "Og"
  // starts at 4. A tail of "gS" matches the pattern's end instead and gives -1.
  EXPECT_EQ(ByteVector("xxxxOg").partialMatchAtEnd("OggS"), 4);
  EXPECT_EQ(ByteVector("xxxxgS").partialMatchAtEnd("OggS"), -1);
  EXPECT_EQ(ByteVector("xxxxOgg").partialMatchAtEnd("OggS"), 4);
  EXPECT_EQ(ByteVector("xxxxxO").partialMatchAtEnd("OggS"), 5);
  EXPECT_EQ(ByteVector("Og").partialMatchAtEnd("OggS"), -1); // shorter than the pattern
}

// A zero-terminated pattern finds what a vector of its bytes finds, in every search.
TEST(ByteVector, TextPatternsSearchAsVectorsOfThem) {
  // The lists include empty text, needles longer than the vector and runs of one letter, where
  // matches overlap.
  const char *hays[] = {"", "a", "OggS", "xOggSxOggS", "abcabcab", "LYRICS200", "aaaa"};
  const char *needles[] = {"", "a", "ab", "OggS", "gS", "cab", "LYRICS200", "aaaaa"};
  for (const char *h : hays) {
    const ByteVector hay(h);
    for (const char *n : needles) {
      const ByteVector pattern(n);
      // The last offset is one past the size, so both forms must also agree on positions outside
      // the vector.
      for (unsigned int at = 0; at <= hay.size() + 1; ++at) {
        SCOPED_TRACE(std::string(h) + " / " + n + " @" + std::to_string(at));
        for (int align = 1; align <= 2; ++align) {
          EXPECT_EQ(hay.find(n, at, align), hay.find(pattern, at, align));
          EXPECT_EQ(hay.rfind(n, at, align), hay.rfind(pattern, at, align));
        }
        EXPECT_EQ(hay.containsAt(n, at), hay.containsAt(pattern, at));
        EXPECT_EQ(hay.containsAt(n, at, 1, 3), hay.containsAt(pattern, at, 1, 3));
      }
      EXPECT_EQ(hay == n, hay == pattern) << h << " / " << n;
      EXPECT_EQ(hay != n, hay != pattern) << h << " / " << n;
      EXPECT_EQ(hay.startsWith(n), hay.startsWith(pattern)) << h << " / " << n;
      EXPECT_EQ(hay.endsWith(n), hay.endsWith(pattern)) << h << " / " << n;
    }
  }
  // The loops only show that the two forms agree; these literals would catch both being wrong in
  // the same way.
  EXPECT_EQ(ByteVector("xOggSxOggS").find("OggS", 2), 6);
  EXPECT_EQ(ByteVector("xOggSxOggS").rfind("OggS"), 6);
  EXPECT_TRUE(ByteVector("tail LYRICS200").endsWith("LYRICS200"));
  EXPECT_FALSE(ByteVector("RICS200").endsWith("LYRICS200"));
  EXPECT_TRUE(ByteVector("gS").containsAt("OggS", 0, 2));
  // A zero byte in the vector ends no text: the text must end there too, and then it is shorter.
  EXPECT_FALSE(bytes({'a', 0}) == "a");
  EXPECT_FALSE(bytes({'a', 0, 'b'}) == "a");
  EXPECT_FALSE(bytes({0}) == "");
  EXPECT_TRUE(ByteVector() == "");
  // The byte after this window is '2', not zero, so the comparison has to stop at the window's
  // size.
  EXPECT_TRUE(ByteVector("TIT2").mid(1, 2) == "IT");
}

TEST(ByteVector, Numbers) {
  // The argument says whether the most significant byte comes first. Two bytes give a two-byte
  // value, 258 here, and are not shifted up to fill four.
  EXPECT_EQ(bytes({1, 2}).toUInt(true), 0x0102u);
  EXPECT_EQ(bytes({1, 2}).toUInt(false), 0x0201u);
  // 0xFFFE is 65534 unsigned; read as a signed 16-bit number it is -2.
  EXPECT_EQ(bytes({0xFF, 0xFE}).toShort(true), -2);
  // Only the first four bytes count, so 0x12 changes nothing.
  EXPECT_EQ(bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x12}).toUInt(true), 0xFFFFFFFFu);
  {
    // An empty vector converts to 0 and writes a message, which the capture keeps out of the
    // test's own output.
    ZembraTest::StderrCapture err;
    EXPECT_EQ(ByteVector().toUInt(), 0u);
    EXPECT_NE(err.text().find("Zembra: ByteVector::toNumber<T>() -- data is empty, returning 0"),
              std::string::npos);
  }
  EXPECT_EQ(bytes({0x80, 0, 0, 0, 0, 0, 0, 1}).toLongLong(true),
            static_cast<long long>(0x8000000000000001ULL));
  EXPECT_EQ(ByteVector::fromUInt(1, true), bytes({0, 0, 0, 1}));
  EXPECT_EQ(ByteVector::fromUInt(1, false), bytes({1, 0, 0, 0}));
  EXPECT_EQ(ByteVector::fromShort(-2, true), bytes({0xFF, 0xFE}));
  EXPECT_EQ(ByteVector::fromLongLong(0x0102030405060708LL, false),
            bytes({8, 7, 6, 5, 4, 3, 2, 1}));
  // The values sit at both ends of the unsigned range and on either side of the sign bit, where a
  // conversion through a signed type could go wrong.
  for (unsigned int v : {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    for (bool msb : {true, false})
      EXPECT_EQ(ByteVector::fromUInt(v, msb).toUInt(msb), v);
}

TEST(ByteVector, Checksum) {
  // This CRC starts from 0, takes the top bit first and inverts nothing at the end, so it differs
  // from the common zlib CRC-32, and no bytes give 0.
  EXPECT_EQ(ByteVector("abc").checksum(), 0x2C17398Cu);
  EXPECT_EQ(ByteVector().checksum(), 0u);
  EXPECT_EQ(ByteVector("xabcx").mid(1, 3).checksum(), 0x2C17398Cu);
  // Every length and alignment against the sum taken one bit at a time.
  ByteVector data;
  // 197 is odd, so the low byte runs through all 256 values before it repeats.
  for (unsigned int i = 0; i < 300; ++i)
    data.append(static_cast<char>((i * 197 + 31) & 0xff));
  for (unsigned int start : {0u, 1u, 3u, 7u}) {
    // Lengths 0 to 40 are each tried, then the step grows to 37 to keep the test short.
    for (unsigned int n = 0; start + n <= data.size(); n += (n < 40 ? 1 : 37)) {
      unsigned int expected = 0;
      for (unsigned int i = 0; i < n; ++i) {
        // Each byte enters at the top, and eight shifts bring its bits out, adding the polynomial
        // for each 1. A lone 0x01 becomes 0x80000000 after seven shifts, and the eighth leaves
        // 0x04C11DB7.
        expected ^= static_cast<unsigned int>(static_cast<unsigned char>(data[start + i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
          expected = (expected & 0x80000000u) ? (expected << 1) ^ 0x04C11DB7u : expected << 1;
      }
      EXPECT_EQ(data.mid(start, n).checksum(), expected) << start << " " << n;
    }
  }
  // Page-sized runs at random lengths and offsets, against the same sum one bit at a time.
  unsigned int seed = 12345;
  // The low bits of such a generator repeat after a few steps, so the lowest eight are dropped.
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  ByteVector page;
  for (unsigned int i = 0; i < 9000; ++i)
    page.append(static_cast<char>(next() & 0xff));
  for (int round = 0; round < 200; ++round) {
    // `start` is drawn first because the limit for `n` depends on it: with a start of 63, `n` is
    // at most 8936, and the run stays inside the 9000 bytes.
    const unsigned int start = next() % 64, n = next() % (page.size() - start);
    unsigned int expected = 0;
    for (unsigned int i = 0; i < n; ++i) {
      expected ^= static_cast<unsigned int>(static_cast<unsigned char>(page[start + i])) << 24;
      for (int bit = 0; bit < 8; ++bit)
        expected = (expected & 0x80000000u) ? (expected << 1) ^ 0x04C11DB7u : expected << 1;
    }
    EXPECT_EQ(page.mid(start, n).checksum(), expected) << start << " " << n;
  }
}

TEST(ByteVectorList, SplitAndJoin) {
  ByteVector v = bytes({'a', 0, 0, 'b'});
  // ByteVector(1, 0) is a single zero byte. Two separators side by side enclose an empty piece, so
  // the four bytes give three pieces.
  ByteVectorList l = ByteVectorList::split(v, ByteVector(1, 0));
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], ByteVector("a"));
  EXPECT_EQ(l[1], ByteVector());
  EXPECT_EQ(l[2], ByteVector("b"));
  // The last argument limits the number of pieces. The second and last piece takes all that
  // remains, including the separator that was not split on.
  ByteVectorList limited = ByteVectorList::split(v, ByteVector(1, 0), 1, 2);
  ASSERT_EQ(limited.size(), 2u);
  EXPECT_EQ(limited[1], bytes({0, 'b'}));
  // A separator at the end adds no empty piece, so this gives "a" and "b", but one at the start
  // does give an empty first piece.
  EXPECT_EQ(ByteVectorList::split("a=b=", "=").size(), 2u);
  EXPECT_EQ(ByteVectorList::split("=a", "=")[0], ByteVector());
  EXPECT_EQ(l.toByteVector("-"), ByteVector("a--b"));
  EXPECT_EQ(ByteVectorList().toByteVector("-"), ByteVector());
  ByteVectorList pieces;
  pieces.append(ByteVector());
  pieces.append(ByteVector());
  // Separators go between pieces whether or not these hold any bytes, so two empty pieces give one
  // separator.
  EXPECT_EQ(pieces.toByteVector("-"), ByteVector("-"));
  EXPECT_EQ(pieces.toByteVector(ByteVector()), ByteVector());
  // The piece is a window, "yz", so the join must copy from the window's start and not from the
  // 'x' before it.
  pieces.append(ByteVector("xyz").mid(1));
  EXPECT_EQ(pieces.toByteVector(ByteVector()), ByteVector("yz"));
  EXPECT_EQ(pieces.toByteVector("::"), ByteVector("::::yz"));
  ByteVectorList one;
  one.append("solo");
  EXPECT_EQ(one.toByteVector("-"), ByteVector("solo"));
}
