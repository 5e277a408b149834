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
