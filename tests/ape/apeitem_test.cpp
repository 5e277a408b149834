// APE::Item: parsing, emptiness and rendering of single items.
#include "apeitem.h"
#include "testsupport.h"

#include <gtest/gtest.h>

using namespace Zembra;

namespace {
ByteVector rawItem(const ByteVector &value, unsigned int flags, const ByteVector &key) {
  return ByteVector::fromUInt(value.size(), false) + ByteVector::fromUInt(flags, false) + key +
         ByteVector('\0') + value;
}
} // namespace

TEST(ApeItem, TextValuesAreSplitAtZeroBytes) {
  APE::Item item;
  item.parse(rawItem(ByteVector("A\0B\0\0", 5), 0, "TITLE"));
  EXPECT_EQ(item.key(), String("TITLE"));
  EXPECT_EQ(item.type(), APE::Item::Text);
  ASSERT_EQ(item.values().size(), 3u);
  EXPECT_EQ(item.values()[0], String("A"));
  EXPECT_EQ(item.values()[1], String("B"));
  EXPECT_TRUE(item.values()[2].isEmpty());
  EXPECT_EQ(item.toString(), String("A"));
  EXPECT_EQ(item.renderedSize(), 5 + 5 + 9);
}

TEST(ApeItem, Utf8KeyAndValue) {
  const ByteVector value = String(u8"Ärger ✓", String::UTF8).data(String::UTF8);
  APE::Item item;
  item.parse(rawItem(value, 0, "Comment"));
  EXPECT_EQ(item.key(), String("Comment"));
  EXPECT_EQ(item.toString(), String(u8"Ärger ✓", String::UTF8));
  EXPECT_EQ(item.render(), rawItem(value, 0, "Comment"));
}

TEST(ApeItem, RawTypesSurviveRendering) {
  // flags: read-only and Binary; Locator; the reserved type 3.
  const ByteVector binary("\x00\xFF\xE0\x00x", 5);
  struct Case {
    unsigned int flags;
    APE::Item::ItemType type;
    bool readOnly;
    bool hasTextView;
  } cases[] = {{0x03, APE::Item::Binary, true, true},
               {0x04, APE::Item::Locator, false, false},
               {0x06, static_cast<APE::Item::ItemType>(3), false, false}};
  for (const Case &c : cases) {
    const ByteVector raw = rawItem(binary, c.flags, "Key");
    APE::Item item;
    item.parse(raw);
    EXPECT_EQ(item.type(), c.type);
    EXPECT_EQ(item.isReadOnly(), c.readOnly);
    EXPECT_EQ(item.binaryValue(), binary);
    EXPECT_EQ(!item.values().isEmpty(), c.hasTextView);
    EXPECT_FALSE(item.isEmpty());
    EXPECT_EQ(item.render(), raw) << "flags " << c.flags;
    // A copy is deep and renders the same.
    APE::Item copy(item);
    EXPECT_EQ(copy.render(), raw);
  }
}

TEST(ApeItem, TextReadRendersAsItsDecodedValues) {
  // An item rendered straight after it is read gives what its decoded key and values give.
  struct Case {
    ByteVector value;
    unsigned int flags;
    ByteVector key;
  } cases[] = {
      {"Title", 0, "TITLE"},
      {ByteVector("a\0\0b", 4), 1, "Artist"},        // an empty value between two; read-only
      {ByteVector("a\0", 2), 0, "Album"},             // an empty last value
      {ByteVector("\0a", 2), 0, "Genre"},             // an empty first value
      {ByteVector("\x01\x7f", 2), 0x80000000u, "X"}, // control bytes; a flag not kept
      {"\xc3\x84rger", 0, "Comment"},                  // UTF-8
      {"ab\xff\xfe", 0, "Comment"},                    // bytes that are no UTF-8
      {"plain", 0, "K\xc3\xa9y"},                      // a key beyond ASCII
      {"plain", 0, "K\xe9y"},                           // a key that is no UTF-8
  };
  for (const Case &c : cases) {
    const ByteVector raw = rawItem(c.value, c.flags, c.key);
    APE::Item asRead, decoded;
    asRead.parse(raw);
    decoded.parse(raw);
    decoded.key();
    decoded.values();
    EXPECT_EQ(asRead.render(), decoded.render()) << c.key << " " << c.value.size();
  }
}

TEST(ApeItem, EmptyItemsRenderNothing) {
  APE::Item empty("COMMENT", String(""));
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_TRUE(empty.render().isEmpty());
  EXPECT_TRUE(empty.toString().isNull());

  APE::Item locator;
  locator.parse(rawItem(ByteVector(), 0x04, "URL"));
  EXPECT_TRUE(locator.isEmpty());

  APE::Item reserved;
  reserved.parse(rawItem(ByteVector(), 0x06, "XY"));
  EXPECT_FALSE(reserved.isEmpty());
}

TEST(ApeItem, MultipleValuesRenderJoined) {
  StringList l;
  l.append("a");
  l.append("b");
  APE::Item item("Artist", l);
  EXPECT_EQ(item.renderedSize(), 6 + 0 + 9); // nothing rendered yet
  EXPECT_EQ(item.render(), rawItem(ByteVector("a\0b", 3), 0, "Artist"));
  EXPECT_EQ(item.renderedSize(), 6 + 3 + 9);

  // Changing the returned list does not change the item.
  StringList values = item.values();
  values.append("c");
  EXPECT_EQ(item.values().size(), 2u);
}

TEST(ApeItem, ShortAndTruncatedData) {
  ZembraTest::StderrCapture err;
  APE::Item tooShort("Keep", String("me"));
  tooShort.parse(rawItem(ByteVector(), 0, "K")); // 10 bytes
  EXPECT_EQ(tooShort.key(), String("Keep"));
  EXPECT_NE(err.text().find("APE::Item::parse() -- no data in item"), std::string::npos);

  APE::Item twoLetters;
  twoLetters.parse(rawItem(ByteVector(), 0, "KY")); // 11 bytes
  EXPECT_EQ(twoLetters.key(), String("KY"));
  EXPECT_TRUE(twoLetters.isEmpty());

  // A value length past the data keeps only the bytes there.
  ByteVector raw = rawItem("abc", 0, "T");
  raw = ByteVector::fromUInt(0xFFFFFFF0u, false) + raw.mid(4);
  APE::Item truncated;
  truncated.parse(raw);
  EXPECT_EQ(truncated.binaryValue(), ByteVector("abc"));
  EXPECT_EQ(truncated.toString(), String("abc"));

  // A key without its terminating zero byte takes the rest of the data and no value.
  APE::Item noTerminator;
  noTerminator.parse(ByteVector::fromUInt(5, false) + ByteVector(4, 0) + ByteVector("KEYKEY"));
  EXPECT_EQ(noTerminator.key(), String("KEYKEY"));
  EXPECT_TRUE(noTerminator.binaryValue().isEmpty());
}

TEST(ApeItem, BinaryValuesReadAsTextOnDemand) {
  // A Binary item gives the text view a Text item of the same bytes gives, whichever is asked
  // first, and renders its raw bytes unchanged.
  const ByteVector values[] = {ByteVector(),
                               ByteVector(1, '\0'),
                               ByteVector("abc"),
                               ByteVector("abc\0", 4),
                               ByteVector("\0abc", 4),
                               ByteVector("a\0b\0\0", 5),
                               ByteVector("\xFF\xFE", 2), // not UTF-8: decodes to nothing
                               ByteVector("\xFF\xFE\0", 3),
                               ByteVector("cover.jpg\0\xFF\xD8\xFF\xE0\0\x01", 16)};
  ZembraTest::StderrCapture err; // the broken UTF-8 is reported, not under test here
  for (const ByteVector &value : values) {
    APE::Item text;
    text.parse(rawItem(value, 0, "Cover"));
    const ByteVector raw = rawItem(value, 0x02, "Cover");
    APE::Item binary;
    binary.parse(raw);
    SCOPED_TRACE(testing::PrintToString(std::string(value.data(), value.size())));
    EXPECT_EQ(binary.isEmpty(), text.isEmpty());
    APE::Item copy(binary);
    EXPECT_EQ(binary.values(), text.values());
    EXPECT_EQ(binary.toString(), text.toString());
    EXPECT_EQ(binary.toString().isNull(), text.toString().isNull());
    EXPECT_EQ(binary.isEmpty(), text.isEmpty());
    EXPECT_EQ(binary.render(), text.isEmpty() ? ByteVector() : raw);
    EXPECT_EQ(copy.toString(), text.toString());

    // The values read survive a change of type, and a Text item renders them.
    APE::Item retyped;
    retyped.parse(raw);
    retyped.setType(APE::Item::Text);
    EXPECT_EQ(retyped.render(), text.render());
    EXPECT_EQ(retyped.values(), text.values());
  }
}
