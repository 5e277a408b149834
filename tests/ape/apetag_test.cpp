// APE::Tag: reading from a file at a footer offset, the generic fields, item handling and
// rendering.
#include "apetag.h"
#include "plainfile.h"
#include "testsupport.h"
#include "zfile.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Zembra;
using ZembraTest::PlainFile;
using ZembraTest::ScratchFile;

namespace {

ByteVector rawItem(const ByteVector &key, const ByteVector &value, unsigned int flags = 0) {
  return ByteVector::fromUInt(value.size(), false) + ByteVector::fromUInt(flags, false) + key +
         ByteVector('\0') + value;
}

ByteVector footerBlock(unsigned int tagSize, unsigned int count, unsigned int flags = 0) {
  return APE::Tag::preamble() + ByteVector::fromUInt(2000, false) +
         ByteVector::fromUInt(tagSize, false) + ByteVector::fromUInt(count, false) +
         ByteVector::fromUInt(flags, false) + ByteVector(8, 0);
}

// A file of `before`, the items, a footer and `after`, and the offset of the footer.
struct TagFile {
  TagFile(const ByteVector &before, const ByteVector &items, unsigned int count,
          const ByteVector &after = ByteVector(), long long tagSize = -1)
      : footerOffset(static_cast<long>(before.size() + items.size())),
        scratch(ScratchFile::withBytes(
            before + items +
                footerBlock(tagSize < 0 ? items.size() + 32 : static_cast<unsigned int>(tagSize),
                            count) +
                after,
            ".ape")),
        file(scratch.name()) {}
  long footerOffset;
  ScratchFile scratch;
  PlainFile file;
};

// Reads a rendered tag back from a file holding only it.
ByteVector itemArea(const ByteVector &rendered) {
  return rendered.mid(32, rendered.size() - 64);
}

} // namespace

TEST(ApeTag, ReadsTagWrittenByMutagen) {
  ScratchFile s = ScratchFile::copyOf("mpeg-all-tags-mutagen.mp3");
  PlainFile f(s.name());
  APE::Tag tag(&f, f.length() - 128 - 32);

  EXPECT_EQ(tag.footer()->itemCount(), 5u);
  EXPECT_TRUE(tag.footer()->hasHeader());
  EXPECT_EQ(tag.title(), String("APE Title"));
  EXPECT_EQ(tag.artist(), String("APE Artist"));
  EXPECT_EQ(tag.album(), String("APE Album"));
  EXPECT_TRUE(tag.comment().isNull());
  EXPECT_EQ(tag.year(), 0u);

  const APE::ItemListMap &items = tag.items();
  ASSERT_EQ(items.size(), 5u);
  ASSERT_TRUE(items.contains("TITLE"));
  EXPECT_EQ(items.find("TITLE")->second.key(), String("Title"));
  const APE::Item &cover = items.find("COVER ART (FRONT)")->second;
  EXPECT_EQ(cover.type(), APE::Item::Binary);
  EXPECT_EQ(cover.binaryValue(), ByteVector("cover.jpg\0\xFF\xD8\xFF\xE0\0\x10JFIF", 20));
  const APE::Item &related = items.find("RELATED")->second;
  EXPECT_EQ(related.type(), APE::Item::Locator);
  EXPECT_EQ(related.binaryValue(), ByteVector("http://example.com/a"));

  // Rendering keeps every item byte for byte, including the Locator.
  const ByteVector rendered = tag.render();
  EXPECT_EQ(rendered.size(), tag.footer()->totalTagSize());
  TagFile back(ByteVector("x"), itemArea(rendered), 5);
  APE::Tag again(&back.file, back.footerOffset);
  ASSERT_EQ(again.items().size(), 5u);
  for (APE::ItemListMap::ConstIterator it = items.begin(); it != items.end(); ++it) {
    const APE::Item &copy = again.items().find(it->first)->second;
    EXPECT_EQ(copy.key(), it->second.key());
    EXPECT_EQ(copy.type(), it->second.type());
    EXPECT_EQ(copy.binaryValue(), it->second.binaryValue());
  }
}

TEST(ApeTag, RendersInKeyOrderKeepingKeyCaseAndDroppingDuplicates) {
  const ByteVector items = rawItem("Title", "t") + rawItem("Album", "first") +
                           rawItem("ARTIST", "a") + rawItem("ALBUM", "second");
  TagFile t(ByteVector("audio"), items, 4);
  APE::Tag tag(&t.file, t.footerOffset);
  EXPECT_EQ(tag.items().size(), 3u);
  EXPECT_EQ(tag.album(), String("first"));

  const ByteVector rendered = tag.render();
  EXPECT_EQ(rendered.mid(0, 32), footerBlock(rendered.size() - 32, 3, 0xA0000000));
  EXPECT_EQ(itemArea(rendered),
            rawItem("Album", "first") + rawItem("ARTIST", "a") + rawItem("Title", "t"));
  EXPECT_EQ(rendered.mid(rendered.size() - 32), footerBlock(rendered.size() - 32, 3, 0x80000000));
  EXPECT_EQ(tag.footer()->totalTagSize(), rendered.size());
}

// Fields read before anything asks for the item map find the same item as the map does: the
// first one of its key, upper-cased as decoded.
TEST(ApeTag, FieldsReadBeforeAndAfterTheItemMapAgree) {
  const struct {
    const char *what;
    ByteVector items;
    unsigned int count;
    const char *title; // null: no title
  } cases[] = {
      {"mixed case", rawItem("tItLe", "t"), 1, "t"},
      {"first of a key kept", rawItem("Title", "first") + rawItem("TITLE", "second"), 2, "first"},
      {"empty first item", rawItem("TITLE", "") + rawItem("Title", "x"), 2, nullptr},
      {"longer key", rawItem("TITLES", "x"), 1, nullptr},
      {"shorter key", rawItem("TITL", "x"), 1, nullptr},
      {"non-ASCII key", rawItem("T\xC3\xAEtle", "x"), 1, nullptr},
      {"undecodable tail", rawItem("Title\xFF", "t"), 1, "t"},
  };
  for (const auto &c : cases) {
    TagFile t(ByteVector("audio"), c.items, c.count);
    APE::Tag lazy(&t.file, t.footerOffset);
    APE::Tag mapped(&t.file, t.footerOffset);
    mapped.items();
    for (const APE::Tag *tag : {&lazy, &mapped}) {
      if (c.title)
        EXPECT_EQ(tag->title(), String(c.title)) << c.what;
      else
        EXPECT_TRUE(tag->title().isNull()) << c.what;
    }
  }

  // A change after a lazy read sees the items read.
  TagFile t(ByteVector("audio"), rawItem("Title", "t") + rawItem("Artist", "a"), 2);
  APE::Tag tag(&t.file, t.footerOffset);
  EXPECT_EQ(tag.artist(), String("a"));
  tag.setTitle("new");
  EXPECT_EQ(tag.title(), String("new"));
  EXPECT_EQ(tag.artist(), String("a"));
  EXPECT_EQ(tag.items().size(), 2u);
}

// The text of a field answered from the bytes read equals what its item gives, in a small tag
// read whole and in a large one read item by item.
TEST(ApeTag, FieldTextFromTheBytesReadMatchesTheItem) {
  ByteVector large("cover");
  large.append('\0');
  large.append(ByteVector(40 * 1024, 'c'));
  const struct {
    const char *what;
    ByteVector value;
    unsigned int flags;
    const char *title; // null: no title
  } cases[] = {
      {"text", "abc", 0, "abc"},
      {"no value", "", 0, nullptr},
      {"one empty value", ByteVector("\0", 1), 0, nullptr},
      {"empty value before another", ByteVector("\0b", 2), 0, ""},
      {"first of two values", ByteVector("a\0b", 3), 0, "a"},
      {"binary", "x", 2, "x"},
      {"locator", "x", 4, nullptr},
      {"reserved type", "x", 6, nullptr},
      {"undecodable", "\xFF", 0, nullptr},
      {"large binary", large, 2, "cover"},
  };
  // A large value after the title makes the area one that is read item by item.
  const ByteVector padding = rawItem("Pad", ByteVector(70 * 1024, 'p'), 2);
  for (const auto &c : cases) {
    for (bool itemByItem : {false, true}) {
      const ByteVector items = rawItem("Title", c.value, c.flags) + rawItem("Year", "1999") +
                               (itemByItem ? padding : ByteVector());
      TagFile t(ByteVector("audio"), items, itemByItem ? 3 : 2);
      APE::Tag lazy(&t.file, t.footerOffset);
      APE::Tag mapped(&t.file, t.footerOffset);
      const APE::ItemListMap &map = mapped.items();
      ASSERT_TRUE(map.contains("TITLE")) << c.what;
      const String fromItem = map.find("TITLE")->second.toString();
      for (const String &title : {lazy.title(), mapped.title(), fromItem}) {
        if (c.title)
          EXPECT_EQ(title, String(c.title)) << c.what << " " << itemByItem;
        else
          EXPECT_TRUE(title.isNull()) << c.what << " " << itemByItem;
      }
      EXPECT_EQ(lazy.year(), 1999u) << c.what;
    }
  }
}

// Numbers read from the bytes equal those of the decoded text.
TEST(ApeTag, FieldNumbersFromTheBytesReadMatchTheItem) {
  const struct {
    ByteVector value;
    unsigned int flags;
    unsigned int year;
  } cases[] = {
      {"1999", 0, 1999},   {"12abc", 0, 12}, {"3/12", 0, 3},
      {"-5", 0, 0},        {"", 0, 0},       {ByteVector("\0007", 2), 0, 0},
      {"2001", 2, 2001},   {"2001", 4, 0},   {"\xD9\xA1", 0, 0},
      {"20\37701", 0, 20}, // a byte no decoder takes
  };
  for (const auto &c : cases) {
    TagFile t(ByteVector("audio"), rawItem("Year", c.value, c.flags), 1);
    APE::Tag lazy(&t.file, t.footerOffset);
    APE::Tag mapped(&t.file, t.footerOffset);
    mapped.items();
    EXPECT_EQ(lazy.year(), c.year) << c.value;
    EXPECT_EQ(mapped.year(), c.year) << c.value;
  }
}

TEST(ApeTag, GenericFieldsAndPutValue) {
  APE::Tag tag;
  EXPECT_TRUE(tag.title().isNull());
  EXPECT_TRUE(tag.isEmpty());
  ByteVector rendered = tag.render();
  EXPECT_EQ(rendered.size(), 64u);
  EXPECT_EQ(tag.footer()->itemCount(), 0u);
  EXPECT_EQ(tag.footer()->tagSize(), 32u);

  tag.setTitle("T");
  tag.setArtist("Ar");
  tag.setAlbum("Al");
  tag.setComment("C");
  tag.setGenre("G");
  tag.setYear(1999);
  tag.setTrack(7);
  EXPECT_EQ(tag.title(), String("T"));
  EXPECT_EQ(tag.genre(), String("G"));
  EXPECT_EQ(tag.year(), 1999u);
  EXPECT_EQ(tag.track(), 7u);
  EXPECT_EQ(tag.items().find("YEAR")->second.toString(), String("1999"));

  tag.setTitle("");
  tag.setYear(0);
  EXPECT_TRUE(tag.title().isNull());
  EXPECT_FALSE(tag.items().contains("TITLE"));
  EXPECT_FALSE(tag.items().contains("YEAR"));

  tag.putValue("Composer", "x");
  tag.putValue("COMPOSER", "y", false);
  tag.putValue("lyricist", "z", false);
  rendered = tag.render();
  EXPECT_NE(rendered.find(rawItem("Composer", ByteVector("x\0y", 3))), -1);
  EXPECT_NE(rendered.find(rawItem("lyricist", "z")), -1);

  tag.removeItem("composer");
  EXPECT_FALSE(tag.items().contains("COMPOSER"));
  // An item already stored under the key stays.
  tag.insertItem("artist", APE::Item("artist", String("other")));
  EXPECT_EQ(tag.artist(), String("Ar"));
}

TEST(ApeTag, ItemAreaShorterThanPromised) {
  // Two items of 20 bytes under a footer that promises five.
  const ByteVector items = rawItem("KEY01", "value6") + rawItem("KEY02", "value6");
  ASSERT_EQ(items.size(), 40u);
  TagFile t(ByteVector("audio"), items, 5);
  APE::Tag tag(&t.file, t.footerOffset);
  EXPECT_EQ(tag.items().size(), 2u);
  EXPECT_EQ(tag.items().find("KEY02")->second.toString(), String("value6"));
}

TEST(ApeTag, DamagedFootersReadNothingOutsideTheTag) {
  // Item-like bytes before and after the footer must never be taken for items.
  const ByteVector bait = rawItem("TITLE", "bait");
  struct Case {
    const char *what;
    ByteVector before;
    long long tagSize;
  } cases[] = {
      {"size reaching before the start of the file", bait, 100000},
      {"size of one byte", bait, 1},
      {"size of 31 bytes", bait, 31},
      {"size just below one block", bait, 32},
      {"size near 4 GiB", bait, 0xFFFFFFF0ll},
  };
  for (const Case &c : cases) {
    TagFile t(c.before, ByteVector(), 1, bait, c.tagSize);
    ZembraTest::StderrCapture err;
    APE::Tag tag(&t.file, t.footerOffset);
    // Such a footer gives an empty tag silently.
    EXPECT_EQ(err.text(), "") << c.what;
    EXPECT_TRUE(tag.items().isEmpty()) << c.what;
    EXPECT_EQ(tag.footer()->tagSize(), static_cast<unsigned int>(c.tagSize)) << c.what;
  }

  // A value length that runs past the tag keeps only the item area's bytes.
  const ByteVector longValue = ByteVector::fromUInt(5000, false) + rawItem("Title", "abc").mid(4);
  TagFile t(ByteVector(), longValue, 1, bait);
  APE::Tag tag(&t.file, t.footerOffset);
  EXPECT_EQ(tag.title(), String("abc"));
}

TEST(ApeTag, NoFileOrInvalidOffsetGivesEmptyTag) {
  APE::Tag none(nullptr, 0);
  EXPECT_TRUE(none.items().isEmpty());
  ScratchFile s = ScratchFile::withBytes(ByteVector("short"), ".ape");
  PlainFile f(s.name());
  APE::Tag past(&f, 1000);
  EXPECT_TRUE(past.items().isEmpty());
}

// Large item areas are read item by item and a large binary value only when asked for: every
// item must read as from the whole area (compared with the same layout under a small cover,
// which is read whole), and a change to the file by someone else before the value is read
// gives no value rather than wrong bytes.
TEST(ApeTag, LargeBinaryValuesAreReadWhenAskedFor) {
  auto cover = [](unsigned int size) {
    ByteVector v("cover.jpg");
    v.append('\0');
    for (unsigned int i = 0; i < size; ++i)
      v.append(static_cast<char>((i * 2654435761u) >> 24));
    return v;
  };
  auto layout = [](const ByteVector &coverValue) {
    return rawItem("TITLE", "Before") + rawItem("Cover Art (Front)", coverValue, 2) +
           rawItem("A", "") + rawItem("ARTIST", "After") + rawItem("Small", "xy", 2);
  };
  const ByteVector big = cover(200 * 1024);
  TagFile reference(ByteVector("audio"), layout(cover(100)), 5);
  APE::Tag small(&reference.file, reference.footerOffset);

  for (bool changeFile : {false, true}) {
    TagFile t(ByteVector("audio"), layout(big), 5);
    APE::Tag tag(&t.file, t.footerOffset);
    ASSERT_EQ(small.items().size(), tag.items().size());
    for (auto it = small.items().begin(); it != small.items().end(); ++it) {
      auto other = tag.items().find(it->first);
      ASSERT_TRUE(other != tag.items().end()) << it->first.to8Bit();
      EXPECT_EQ(it->second.type(), other->second.type());
      if (it->first != "COVER ART (FRONT)") {
        EXPECT_EQ(it->second.toString(), other->second.toString()) << it->first.to8Bit();
      }
    }
    EXPECT_EQ(String("Before"), tag.title());
    EXPECT_EQ(String("After"), tag.artist());
    const APE::Item &item = tag.items().find("COVER ART (FRONT)")->second;
    if (changeFile) {
      ZembraTest::writeFile(t.scratch.path(), ByteVector(big.size() + 500, 'x'));
      EXPECT_EQ(ByteVector(), item.binaryValue());
    } else {
      EXPECT_TRUE(item.binaryValue() == big);
      EXPECT_EQ(String("cover.jpg"), item.toString());
      APE::Item copy = item;
      EXPECT_TRUE(copy.render() == rawItem("Cover Art (Front)", big, 2));
    }
  }
}

// Taggers write the track as "n/total": setting the number keeps the total.
TEST(ApeTag, SetTrackKeepsTheTotal) {
  struct Case {
    const char *stored;
    unsigned int track;
    const char *written; // null: no item
  } cases[] = {
      {"3/12", 4, "4/12"}, {"3", 4, "4"},        {"3/", 4, "4"},        {"3/x", 4, "4/x"},
      {"", 4, "4"},        {"3/12", 0, nullptr}, {"7/07", 12, "12/07"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    const ByteVector items = rawItem("Track", c.stored);
    TagFile t(ByteVector("audio"), items, 1);
    APE::Tag tag(&t.file, t.footerOffset);
    tag.setTrack(c.track);
    if (!c.written) {
      EXPECT_FALSE(tag.items().contains("TRACK"));
      continue;
    }
    EXPECT_EQ(tag.track(), c.track);
    const ByteVector rendered = tag.render();
    EXPECT_NE(rendered.find(rawItem("TRACK", c.written)), -1) << c.written;
  }
}

// The APE tag ends right before the ID3v1 tag (or the end of the file), or right before a
// Lyrics3v2 block that ends there; a new one goes ahead of such a block.
TEST(ApeTag, FindFooterAlsoAheadOfALyrics3v2Block) {
  const ByteVector tag = footerBlock(32, 0);
  const ByteVector body = ByteVector("LYRICSBEGININD0000210LYR00005la la");
  char size[8];
  std::snprintf(size, sizeof size, "%06u", body.size());
  const ByteVector lyrics = body + ByteVector(size) + ByteVector("LYRICS200");
  ByteVector badSize = lyrics;
  badSize[static_cast<int>(lyrics.size() - 10)] = '9'; // the size misses LYRICSBEGIN
  const ByteVector audio(100, 'a');
  struct Case {
    const char *what;
    ByteVector bytes;
    long footer; // -1: none
    long newTag; // where a new tag goes
    long lyrics; // the Lyrics3v2 block the search reports, -1: none
  } cases[] = {
      {"at the end", audio + tag, 100, 132, -1},
      {"before a Lyrics3v2 block", audio + tag + lyrics, 100, 132, 132},
      {"after a Lyrics3v2 block", audio + lyrics + tag, static_cast<long>(100 + lyrics.size()),
       static_cast<long>(132 + lyrics.size()), -1},
      {"none, with a Lyrics3v2 block", audio + lyrics, -1, 100, 100},
      {"before a block of a wrong size", audio + tag + badSize, -1,
       static_cast<long>(132 + lyrics.size()), -1},
      {"none", audio, -1, 100, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFile s = ScratchFile::withBytes(c.bytes, ".ape");
    PlainFile f(s.name());
    f.seek(7);
    EXPECT_EQ(APE::Tag::findFooter(&f, f.length()), c.footer);
    long lyricsStart = -5;
    EXPECT_EQ(APE::Tag::findFooter(&f, f.length(), lyricsStart), c.footer);
    EXPECT_EQ(lyricsStart, c.lyrics);
    EXPECT_EQ(f.tell(), 7);
    // A new tag goes ahead of what stays; the tag found is replaced where it is.
    const APE::Tag::Place fresh = APE::Tag::place(&f, -1, 0, f.length());
    EXPECT_EQ(fresh.offset, c.newTag);
    EXPECT_EQ(fresh.replaced, 0);
    EXPECT_EQ(fresh.tail, f.length() - c.newTag);
    if (c.footer >= 0) {
      const APE::Tag::Place found = APE::Tag::place(&f, c.footer, 32, f.length());
      EXPECT_EQ(found.offset, c.footer);
      EXPECT_EQ(found.replaced, 32);
      EXPECT_EQ(found.tail, f.length() - c.footer - 32);
    }
    EXPECT_EQ(f.tell(), 7);
  }
}
