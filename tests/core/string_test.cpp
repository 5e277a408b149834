// String and StringList: the five encodings, the UTF-8 decoder, numbers and text operations.
#include "testsupport.h"
#include "zstring.h"
#include "zstringlist.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace Zembra;

namespace {
// Takes ints so that call sites can write bytes above 0x7F, such as 0xC3, in braces without a
// cast; where char is signed, a braced list of char would refuse them as narrowing.
ByteVector bytes(std::initializer_list<int> b) {
  ByteVector v;
  for (int x : b)
    v.append(static_cast<char>(x));
  return v;
}
// Appends one unit at a time, so the expected values below don't depend on the decoders under
// test. Callers spell a character past 0xFFFF as its two surrogates, and a zero unit is kept and
// counted like the others.
String units(std::initializer_list<int> u) {
  String s;
  for (int x : u)
    s += static_cast<wchar_t>(x);
  return s;
}
} // namespace

// With UTF16 a leading mark picks the byte order and is dropped from the result, while UTF16BE and
// UTF16LE name the order themselves. Decoding stops at the first zero unit: 00 41 00 00 00 42 read
// as UTF16BE gives just 0x41.
TEST(String, DecodesBytes) {
  struct Case {
    ByteVector in;
    String::Type type;
    String expected;
  } cases[] = {
      {bytes({0xFF, 0xFE, 0x41, 0x00}), String::UTF16, units({0x41})},
      {bytes({0xFE, 0xFF, 0x00, 0x41}), String::UTF16, units({0x41})},
      {bytes({0xFF, 0xFE, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}), String::UTF16,
       units({0xE9, 0xD83D, 0xDE00})},
      // Without a byte order mark: little-endian, nothing dropped.
      {bytes({0x41, 0x00, 0x42, 0x00}), String::UTF16, units({0x41, 0x42})},
      {bytes({0x41, 0x00}), String::UTF16, units({0x41})},
      {bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42}), String::UTF16, units({0x41, 0x42})},
      {bytes({0x41, 0x42, 0x00, 0x43}), String::Latin1, units({0x41, 0x42})},
      {bytes({0x00, 0x41, 0x00, 0x00, 0x00, 0x42}), String::UTF16BE, units({0x41})},
      {bytes({0x41, 0x00, 0x42}), String::UTF16LE, units({0x41})}, // odd last byte ignored
      {bytes({0xE9}), String::Latin1, units({0xE9})},
      {bytes({0xC3, 0xA9}), String::UTF8, units({0xE9})},
      {bytes({0xF0, 0x9F, 0x98, 0x80}), String::UTF8, units({0xD83D, 0xDE00})},
      {bytes({0xED, 0xA0, 0x80}), String::UTF8, units({0xD800})}, // surrogates pass
  };
  for (const Case &c : cases)
    EXPECT_EQ(String(c.in, c.type), c.expected) << "type " << c.type;
}

// 16-bit text of every length around the decoder's steps of eight units, in each byte order,
// cut at its first zero unit wherever that falls.
TEST(String, DecodesUTF16OfEveryLength) {
  // The flag tells the loop below how to write the units. It can't be derived from the type,
  // because UTF16 appears with both orders and once with no mark, where little-endian is expected.
  struct Order {
    String::Type type;
    bool little;
    std::vector<int> mark;
  } orders[] = {
      {String::UTF16BE, false, {}},          {String::UTF16LE, true, {}},
      {String::UTF16, false, {0xFE, 0xFF}}, {String::UTF16, true, {0xFF, 0xFE}},
      {String::UTF16, true, {}},
  };
  ZembraTest::StderrCapture err; // text cut at its first unit is reported
  for (const Order &order : orders) {
    // 34 units cover four full steps of eight plus a remainder of two, and the small lengths cover
    // text too short for one step.
    for (int length = 1; length <= 34; ++length) {
      // When zeroAt equals length, no zero unit is written and the text must come back whole. Up
      // to length 10 each position is tried; beyond that, every third one, so length 12 still
      // reaches the uncut case but length 11 stops at 9.
      for (int zeroAt = 0; zeroAt <= length; zeroAt += (length > 10 ? 3 : 1)) {
        std::u16string text;
        ByteVector in;
        for (int b : order.mark)
          in.append(static_cast<char>(b));
        for (int i = 0; i < length; ++i) {
          // Every fifth unit, starting with the first, has a non-zero high byte (0x3040 and up),
          // so swapped bytes would show. The rest have a zero high byte, which must not be taken
          // for part of a zero unit.
          const char16_t u = i == zeroAt ? 0 : static_cast<char16_t>(i % 5 ? 'a' + i : 0x3040 + i);
          // Units after the zero still go into the input but not into the expected text, so the
          // decoder has to stop there and not merely trim the end.
          if (i < zeroAt) text += u;
          const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
          in.append(order.little ? lo : hi);
          in.append(order.little ? hi : lo);
        }
        in.append('\x7F'); // an odd last byte is no unit
        const String decoded(in, order.type);
        // Compared as std::u16string, so that the result doesn't hang on String's own equality
        // operator.
        ASSERT_EQ(std::u16string(decoded.begin(), decoded.end()), text)
            << order.type << " " << length << " " << zeroAt;
      }
    }
  }
}

// A bad sequence ends the decoding, and what was decoded before it stays: 41 C3 28 gives 0x41, and
// the 0x28 after the bad lead is not picked up again.
TEST(String, RejectsMalformedUTF8) {
  struct Case {
    ByteVector in;
    String kept;
  } cases[] = {
      {bytes({0xC3, 0x28}), String()},                  // bad trailing byte
      {bytes({0x41, 0xC3, 0x28}), units({0x41})},       // keeps what came before
      {bytes({0x41, 0xC3}), units({0x41})},             // truncated
      {bytes({0xC0, 0x80}), String()},                  // overlong lead
      {bytes({0xC1, 0xBF}), String()},
      {bytes({0x80}), String()},                        // lone trailing byte
      {bytes({0xE0, 0x80, 0x80}), String()},            // overlong three-byte form
      {bytes({0xF0, 0x80, 0x80, 0x80}), String()},      // overlong four-byte form
      {bytes({0xF4, 0x90, 0x80, 0x80}), String()},      // above U+10FFFF
      {bytes({0xF5, 0x80, 0x80, 0x80}), String()},
      {bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), String()}, // five bytes
  };
  for (const Case &c : cases) {
    // A new capture for each case, so that a message printed for an earlier case can't satisfy a
    // later one.
    ZembraTest::StderrCapture err;
    EXPECT_EQ(String(c.in, String::UTF8), c.kept);
    EXPECT_NE(err.text().find("Zembra: String::prepare() - Unicode conversion error.\n"),
              std::string::npos);
  }
}

TEST(String, LongMixedTextRoundTrips) {
  // ASCII runs of every length around the decoder's eight-byte steps, between wider characters.
  String text;
  // Each run of 0 to 19 letters is followed by one wider character, two UTF-8 bytes for odd runs
  // and three for even ones. The ASCII runs therefore start at shifting offsets against the
  // eight-byte steps.
  for (int run = 0; run < 20; ++run) {
    for (int i = 0; i < run; ++i)
      text += static_cast<char>('a' + i);
    text += static_cast<wchar_t>(run % 2 ? 0xE9 : 0x4E2D);
  }
  // Brings the text to 212 units: 190 letters, 20 wider characters and this pair.
  text += units({0xD83D, 0xDE00});
  for (String::Type t : {String::UTF16, String::UTF16BE, String::UTF16LE, String::UTF8})
    EXPECT_EQ(String(text.data(t), t), text) << t;
  // The std::string and the const char * constructors are checked separately, on the same bytes.
  EXPECT_EQ(String(text.to8Bit(true), String::UTF8), text);
  EXPECT_EQ(String(text.to8Bit(true).c_str(), String::UTF8), text);
  // The UTF-8 text of every leading piece, whatever run of plain units it starts with, is the
  // encoder's, cut at the first zero unit.
  for (unsigned int n = 0; n <= text.size(); ++n) {
    // With n at 211 the piece ends between the two surrogates, so both routes to UTF-8 must also
    // agree on a lone one.
    const String piece = text.substr(0, n);
    const ByteVector utf8 = piece.data(String::UTF8);
    ASSERT_EQ(piece.to8Bit(true), std::string(utf8.data(), utf8.size())) << n;
    String cut = piece;
    // The 0xE9 after the zero must not reach the output, so the expected bytes are still those of
    // the uncut piece.
    cut += units({0x0, 0xE9});
    ASSERT_EQ(cut.to8Bit(true), std::string(utf8.data(), utf8.size())) << n;
  }
  // Text longer than what is converted on the stack.
  const String longer = text + text + text;
  // Three copies make 636 units.
  const ByteVector longUtf8 = longer.data(String::UTF8);
  EXPECT_EQ(longer.to8Bit(true), std::string(longUtf8.data(), longUtf8.size()));
  String longAscii;
  for (int i = 0; i < 600; ++i)
    longAscii += static_cast<char>('a' + i % 26);
  String longCut = longAscii;
  longCut += units({0x0, 0x41});
  EXPECT_EQ(longCut.to8Bit(true), longAscii.to8Bit(false));
  EXPECT_EQ(longCut.to8Bit(false).size(), 602u); // Latin-1 text keeps its zero units
  // The length is passed explicitly, since a std::string built from the bare literal would end at
  // its embedded zero.
  EXPECT_EQ(units({0x41, 0x0, 0x42}).to8Bit(false), std::string("A\0B", 3));

  ByteVector latin;
  // Mixes ASCII with bytes from 0x81 to 0xC4 over 70 bytes. Index 68 holds 0xC4, which must widen
  // to 0x00C4; sign extension would turn it into 0xFFC4.
  for (int i = 0; i < 70; ++i)
    latin.append(static_cast<char>(i % 3 ? 0x80 + i : 'a' + i % 26));
  const String wide(latin, String::Latin1);
  ASSERT_EQ(wide.size(), latin.size());
  EXPECT_EQ(wide[68], 0x80 + 68);
  EXPECT_EQ(wide.data(String::Latin1), latin);
  EXPECT_EQ(wide.to8Bit(false), std::string(latin.data(), latin.size()));
  EXPECT_EQ(String(wide.to8Bit(true), String::UTF8), wide);

  // 17 letters are two steps of eight and one byte more, so the error comes after whole steps have
  // been decoded, and all 17 letters must survive it.
  ByteVector bad("abcdefghijklmnopq");
  bad.append(static_cast<char>(0xC3));
  bad.append('(');
  ZembraTest::StderrCapture err;
  EXPECT_EQ(String(bad, String::UTF8), String("abcdefghijklmnopq"));
  EXPECT_EQ(String(std::string(bad.data(), bad.size()), String::UTF8), String("abcdefghijklmnopq"));
}

// Text whose UTF-8 form is as long as it gets (three bytes a unit, four a pair), at the lengths
// around what is converted on the stack.
TEST(String, WidestTextToUTF8) {
  for (unsigned int length : {255u, 256u, 257u}) {
    for (int pairs = 0; pairs < 2; ++pairs) {
      String text;
      // The length counts characters, not units. With pairs on, every odd index adds two units, so
      // 256 characters become 384 units and 896 UTF-8 bytes; without pairs, 256 units become 768
      // bytes.
      for (unsigned int i = 0; i < length; ++i)
        text += pairs && i % 2 ? units({0xD83D, 0xDE00 + static_cast<int>(i % 64)})
                               : units({0x4E00 + static_cast<int>(i)});
      const ByteVector utf8 = text.data(String::UTF8);
      EXPECT_EQ(text.to8Bit(true), std::string(utf8.data(), utf8.size())) << length;
      EXPECT_EQ(String(text.to8Bit(true), String::UTF8), text) << length;
    }
  }
}

TEST(String, InvalidUTF16AndRefusedNarrowInput) {
  {
    ZembraTest::StderrCapture err;
    // A mark with no unit after it is reported as invalid, and the result is empty.
    EXPECT_TRUE(String(bytes({0xFF, 0xFE}), String::UTF16).isEmpty());
    EXPECT_NE(err.text().find("String::prepare() - Invalid UTF16 string."), std::string::npos);
  }
  {
    ZembraTest::StderrCapture err;
    // Narrow input is refused for the UTF-16 types: the result is empty, and each of the two
    // constructors prints a message of its own.
    EXPECT_TRUE(String("abc", String::UTF16BE).isEmpty());
    EXPECT_TRUE(String(std::string("abc"), String::UTF16LE).isEmpty());
    std::string text = err.text();
    EXPECT_NE(text.find("String::String() -- A const char * should not contain UTF16."),
              std::string::npos);
    EXPECT_NE(text.find("String::String() -- A std::string should not contain UTF16."),
              std::string::npos);
  }
}

TEST(String, Encodes) {
  String a = units({0x41});
  // UTF16 output carries a little-endian mark, FF FE; the BE and LE forms carry none.
  EXPECT_EQ(a.data(String::UTF16), bytes({0xFF, 0xFE, 0x41, 0x00}));
  EXPECT_EQ(a.data(String::UTF16BE), bytes({0x00, 0x41}));
  EXPECT_EQ(a.data(String::UTF16LE), bytes({0x41, 0x00}));
  // Latin1 keeps just the low byte of a unit, 0x141 becoming 0x41. That loses data, which is why
  // Latin1 is absent from the round trip at the end.
  EXPECT_EQ(units({0x141}).data(String::Latin1), bytes({0x41}));
  EXPECT_EQ(units({0xE9}).data(String::UTF8), bytes({0xC3, 0xA9}));
  EXPECT_EQ(units({0xE9}).to8Bit(true), "\xC3\xA9");
  EXPECT_EQ(units({0xE9}).to8Bit(false), "\xE9");
  // A lone surrogate is written in three bytes instead of being refused, matching the decoder,
  // which accepts the same bytes.
  EXPECT_EQ(units({0xD800}).to8Bit(true), "\xED\xA0\x80");
  EXPECT_EQ(units({0xD83D, 0xDE00}).to8Bit(true), "\xF0\x9F\x98\x80");
  EXPECT_EQ(String(std::string("caf\xC3\xA9"), String::UTF8).size(), 4u);
  // Every encoding round-trips through its decoder.
  String text = units({0x41, 0xE9, 0x4E2D, 0xD83D, 0xDE00});
  for (String::Type t : {String::UTF16, String::UTF16BE, String::UTF16LE, String::UTF8})
    EXPECT_EQ(String(text.data(t), t), text) << t;
}

TEST(String, ToCStringLivesUntilTheNextCallOnTheRecord) {
  String s("abc");
  String copy(s);
  const char *first = s.toCString();
  // Read before the call on the copy, which may share the record and so end the life of this
  // pointer.
  EXPECT_STREQ(first, "abc");
  const char *second = copy.toCString(true);
  EXPECT_STREQ(second, "abc");
  // The temporary lives until the comparison inside the macro is done; storing its pointer first
  // would leave it dangling.
  EXPECT_STREQ(String(units({0xE9})).toCString(true), "\xC3\xA9");
}

TEST(String, Numbers) {
  // toInt() takes an optional minus and then digits up to the first other character. A plus sign
  // or a leading space is already such a character, so those give 0.
  EXPECT_EQ(String("-12x").toInt(), -12);
  EXPECT_EQ(String("+5").toInt(), 0);
  EXPECT_EQ(String(" 5").toInt(), 0);
  EXPECT_EQ(String("").toInt(), 0);
  EXPECT_EQ(String("2147483647").toInt(), 2147483647);
  // 4294967297 is 2^32 + 1, which leaves 1.
  EXPECT_EQ(String("4294967297").toInt(), 1); // wraps in 32 bits
  EXPECT_EQ(String::number(0), String("0"));
  EXPECT_EQ(String::number(-7), String("-7"));
  // Written as a difference because 2147483648 doesn't fit an int. The value matters since its
  // negation doesn't fit either.
  EXPECT_EQ(String::number(-2147483647 - 1), String("-2147483648"));
  EXPECT_EQ(String::number(2147483647), String("2147483647"));
  // Unlike toInt(), isNumber() judges the whole text, so a trailing letter, a minus without digits
  // and empty text all fail.
  EXPECT_TRUE(String("17").isNumber());
  EXPECT_TRUE(String("-3").isNumber());
  EXPECT_FALSE(String("17a").isNumber());
  EXPECT_FALSE(String("-").isNumber());
  EXPECT_FALSE(String("").isNumber());
}

TEST(String, TextOperations) {
  // The letter 0x62 is raised to 0x42, while 0xE4, outside ASCII, stays as it is.
  EXPECT_EQ(units({0xE4, 0x62}).upper(), units({0xE4, 0x42}));
  // Stripping gives null, not merely empty text, when nothing is left.
  EXPECT_TRUE(String("   ").stripWhiteSpace().isNull());
  EXPECT_TRUE(String("").stripWhiteSpace().isNull());
  EXPECT_EQ(String("\tab \r").stripWhiteSpace(), String("ab"));
  EXPECT_EQ(String("\vab").stripWhiteSpace(), String("\vab"));
  String four("abcd");
  // The length must be clamped without adding it to the position: 2 + 0xffffffff wraps to 1 in 32
  // bits.
  EXPECT_EQ(four.substr(2, 0xffffffff), String("cd"));
  EXPECT_EQ(four.substr(2, 100), String("cd"));
  EXPECT_TRUE(four.substr(4, 1).isEmpty());
  EXPECT_TRUE(four.substr(5, 1).isEmpty());
  EXPECT_EQ(four.find("cd"), 2);
  // An empty pattern is found at the very end of the text, but not past it.
  EXPECT_EQ(four.find("", 4), 4);
  EXPECT_EQ(four.find("", 5), -1);
  EXPECT_EQ(four.find("x"), -1);
  EXPECT_TRUE(String("a") < String("b"));
  EXPECT_TRUE(String("B") < String("a"));
  EXPECT_TRUE(String("ab") < String("abc"));
  // Units compare as unsigned; as a signed 16-bit value 0xFFFF would be -1 and sort first.
  EXPECT_TRUE(units({0x7F}) < units({0xFFFF}));
  EXPECT_EQ(String("x") + String("y"), String("xy"));
  EXPECT_EQ("x" + String("y"), String("xy"));
  EXPECT_EQ(String("x") + "y", String("xy"));
  EXPECT_TRUE(String().isEmpty());
  EXPECT_FALSE(String().isNull());
  EXPECT_TRUE(String::null.isNull());
}

TEST(String, ChangesThroughACopyNeverShowInTheOriginal) {
  // Each entry changes its argument in a different way. Indexing and begin() hand out writable
  // access, so there the copy must part from the original before the caller's write happens.
  const std::vector<std::function<void(String &)>> changes = {
      [](String &s) { s.append("zz"); },     [](String &s) { s += String("z"); },
      [](String &s) { s += "z"; },           [](String &s) { s += L"z"; },
      [](String &s) { s += 'z'; },           [](String &s) { s += L'z'; },
      [](String &s) { s[0] = u'Z'; },        [](String &s) { *s.begin() = u'Z'; },
      [](String &s) { s = "other"; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    String original("text");
    String copy(original);
    changes[i](copy);
    EXPECT_EQ(original, String("text")) << i;
  }
  // Appending a string to itself, shared or not.
  String self("ab");
  // The source is also the target, so its old content and length must hold while it grows: "ab"
  // becomes "abab", with no units read from what was just added.
  self.append(self);
  EXPECT_EQ(self, String("abab"));
  String shared(self);
  // Here the record is shared with self as well, so the append must both detach and still read the
  // old text.
  shared.append(shared);
  EXPECT_EQ(shared, String("abababab"));
  EXPECT_EQ(self, String("abab"));
}

// Text built a piece at a time holds every unit in order, however far it grows, and a copy
// taken on the way keeps what it had.
TEST(String, GrowsPieceByPiece) {
  std::u16string expected;
  String text;
  String halfway;
  for (int i = 0; i < 1500; ++i) {
    const char16_t u = static_cast<char16_t>(i % 3 ? 'a' + i % 26 : 0x100 + i);
    // The four ways of appending take turns, so each has to continue from text that another one
    // left behind. The last one replaces the text with a newly joined string.
    switch (i % 4) {
    case 0: text += static_cast<wchar_t>(u); break;
    case 1: text += units({u}); break;
    case 2: text.append(units({u})); break;
    default: text = text + units({u}); break;
    }
    expected += u;
    // Taken after unit 700 was added, so the copy holds 701 units while the original goes on
    // growing.
    if (i == 700) halfway = text;
  }
  ASSERT_EQ(text.size(), expected.size());
  EXPECT_EQ(std::u16string(text.begin(), text.end()), expected);
  EXPECT_EQ(std::u16string(halfway.begin(), halfway.end()), expected.substr(0, 701));
  // Units 700 to 704 on the left; on the right, the copy's last unit followed by 701 to 704 from
  // the full text.
  EXPECT_EQ(text.substr(700, 5), halfway.substr(700) + text.substr(701, 4));
}

// 0x1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
// give 0xDE00. A value above 0x10FFFF becomes the single unit 0xFFFD. These cases need a wchar_t
// wider than 16 bits, as the casts would otherwise cut the values.
TEST(String, WideTextTakesTwoUnitsPastTheBasicPlane) {
  struct Case {
    std::wstring in;
    String expected;
  } cases[] = {
      {L"", String()},
      {L"ab", units({'a', 'b'})},
      {std::wstring({L'a', static_cast<wchar_t>(0x1F600), L'b'}), units({'a', 0xD83D, 0xDE00, 'b'})},
      {std::wstring({static_cast<wchar_t>(0x10FFFF)}), units({0xDBFF, 0xDFFF})},
      {std::wstring({static_cast<wchar_t>(0x110000), L'x'}), units({0xFFFD, 'x'})},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(String(c.in), c.expected);
    EXPECT_EQ(String(c.in.c_str()).size(), c.expected.size());
  }
}

TEST(StringList, Join) {
  StringList l;
  // Joining an empty list gives empty text, and the separator goes only between items.
  EXPECT_EQ(l.toString(", "), String());
  l.append("a").append("b");
  EXPECT_EQ(l.toString(", "), String("a, b"));
  ByteVectorList raw;
  raw.append(bytes({0xC3, 0xA9}));
  raw.append(ByteVector("x"));
  // Each byte vector is decoded on its own with the given type, so C3 A9 becomes the single unit
  // 0xE9.
  StringList decoded(raw, String::UTF8);
  EXPECT_EQ(decoded.toString("|"), units({0xE9, '|', 'x'}));
}

// Files are often read on several threads, one file each. Empty and null values share static
// records, which therefore must never be counted or written: with counting, lost updates bring
// a count to zero and free a record still in use.
TEST(String, EmptyAndNullValuesOnSeveralThreads) {
  // Each round creates, copies and destroys empty and null values; the many rounds on four threads
  // give unsynchronised writes a chance to collide.
  auto work = [] {
    for (int i = 0; i < 200000; ++i) {
      String empty;
      String copy(empty);
      String null = String::null;
      ByteVector bytes;
      ByteVector nullBytes = ByteVector::null;
      // Starts past the end of the two bytes, which must give an empty vector.
      ByteVector window = ByteVector("ab").mid(5);
      if (!copy.isEmpty() || !null.isNull() || !nullBytes.isNull() || !window.isEmpty() ||
          *empty.toCString() != '\0' || !bytes.isEmpty())
        std::abort();
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back(work);
  // All threads must be joined before the checks below, and destroying a thread that is still
  // joinable would end the process.
  for (std::thread &t : threads)
    t.join();
  // The shared records must still read as empty and null after all the copies are gone.
  EXPECT_TRUE(String().isEmpty());
  EXPECT_TRUE(String::null.isNull());
  EXPECT_TRUE(ByteVector::null.isNull());
}
