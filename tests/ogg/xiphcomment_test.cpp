// Ogg::XiphComment: parsing, sorted rendering and the generic fields.
#include <gtest/gtest.h>

#include "testsupport.h"
#include "xiphcomment.h"

#include <string>
#include <utility>
#include <vector>

using namespace Zembra;

namespace {

ByteVector le32(unsigned int n) {
  return ByteVector::fromUInt(n, false);
}

// A comment block built field by field; `count` overrides the field count when not negative.
ByteVector block(const std::string &vendor, const std::vector<std::string> &fields,
                 long long count = -1) {
  ByteVector v = le32(static_cast<unsigned int>(vendor.size()));
  v.append(ByteVector(vendor.data(), static_cast<unsigned int>(vendor.size())));
  v.append(le32(count < 0 ? static_cast<unsigned int>(fields.size())
                          : static_cast<unsigned int>(count)));
  for (const std::string &f : fields) {
    v.append(le32(static_cast<unsigned int>(f.size())));
    v.append(ByteVector(f.data(), static_cast<unsigned int>(f.size())));
  }
  return v;
}

std::vector<std::pair<std::string, std::string>> fields(const Ogg::XiphComment &c) {
  std::vector<std::pair<std::string, std::string>> out;
  for (Ogg::FieldListMap::ConstIterator it = c.fieldsByKey().begin(); it != c.fieldsByKey().end();
       ++it)
    for (const String &v : it->second)
      out.emplace_back(it->first.to8Bit(true), v.to8Bit(true));
  return out;
}

StringList values(const Ogg::XiphComment &c, const char *key) {
  Ogg::FieldListMap::ConstIterator it = c.fieldsByKey().find(String(key, String::UTF8));
  return it == c.fieldsByKey().end() ? StringList() : it->second;
}

} // namespace

TEST(XiphComment, ParsesAndRendersSortedByKey) {
  // "ABC" (no "=") and "=dropped" (no key) are no fields and are left out.
  const ByteVector data = block("Xiph.Org libVorbis", {"title=Foo", "ARTIST=b", "artist=a", "ABC",
                                                       "=dropped", "DESCRIPTION=", "TÏTLE=ünï ✓"});
  Ogg::XiphComment c(data + ByteVector(char(1)));
  EXPECT_EQ(c.vendorString(), String("Xiph.Org libVorbis"));
  EXPECT_EQ(c.title(), String("Foo"));
  EXPECT_EQ(c.artist(), String("b"));
  EXPECT_EQ(c.fieldCount(), 5u);
  EXPECT_EQ(values(c, "TÏTLE").front().to8Bit(true), "ünï ✓");
  EXPECT_FALSE(c.isEmpty());

  const ByteVector expected = block(
      "Xiph.Org libVorbis", {"ARTIST=b", "ARTIST=a", "DESCRIPTION=", "TITLE=Foo", "TÏTLE=ünï ✓"});
  EXPECT_EQ(c.render(false), expected);
  EXPECT_EQ(c.render(), expected + ByteVector(char(1)));
  EXPECT_EQ(c.render(true), expected + ByteVector(char(1)));

  // What it renders it parses back to the same fields.
  Ogg::XiphComment again(c.render(false));
  EXPECT_EQ(fields(again), fields(c));
  EXPECT_EQ(again.render(false), expected);
}

TEST(XiphComment, EmptyComment) {
  Ogg::XiphComment c;
  EXPECT_TRUE(c.isEmpty());
  EXPECT_TRUE(c.title().isNull());
  EXPECT_EQ(c.year(), 0u);
  EXPECT_EQ(c.render(), ByteVector(8, 0) + ByteVector(char(1)));
  EXPECT_EQ(c.render(false), ByteVector(8, 0));
}

TEST(XiphComment, GenericFields) {
  Ogg::XiphComment c(block("v", {"COMMENT=from comment", "DATE=2004-05-01", "TRACKNUMBER=7/12"}));
  EXPECT_EQ(c.comment(), String("from comment"));
  c.setComment("changed"); // goes back where the comment was found
  EXPECT_EQ(values(c, "COMMENT").front(), String("changed"));
  EXPECT_FALSE(c.fieldsByKey().contains("DESCRIPTION"));
  EXPECT_EQ(c.year(), static_cast<unsigned int>(String("2004-05-01").toInt()));
  EXPECT_EQ(c.track(), static_cast<unsigned int>(String("7/12").toInt()));

  c.addField("description", "desc", false);
  EXPECT_EQ(c.comment(), String("desc"));

  c.setYear(0);
  c.setTrack(0);
  EXPECT_EQ(c.year(), 0u);
  EXPECT_EQ(c.track(), 0u);
  c.setYear(2004);
  c.setTrack(3);
  EXPECT_EQ(values(c, "DATE").front(), String("2004"));
  EXPECT_EQ(c.track(), 3u);

  c.setTitle("");
  c.setArtist("x");
  c.setAlbum("y");
  c.setGenre("z");
  EXPECT_TRUE(values(c, "TITLE").isEmpty());
  EXPECT_EQ(c.render(false), block("v", {"ALBUM=y", "ARTIST=x", "COMMENT=changed", "DATE=2004",
                                         "DESCRIPTION=desc", "GENRE=z", "TRACKNUMBER=3"}));

  // A comment set where there is none goes to COMMENT.
  Ogg::XiphComment fresh;
  fresh.setComment("c");
  EXPECT_EQ(fields(fresh), (std::vector<std::pair<std::string, std::string>>{{"COMMENT", "c"}}));
}

TEST(XiphComment, AddAndRemoveFields) {
  Ogg::XiphComment c(block("v", {"A=1", "A=2", "B=3", "A=1"}));
  EXPECT_EQ(c.fieldCount(), 4u);
  const Ogg::FieldListMap copy = c.fieldsByKey();
  c.removeField("A", "1");
  EXPECT_EQ(fields(c), (std::vector<std::pair<std::string, std::string>>{{"A", "2"}, {"B", "3"}}));
  EXPECT_EQ(copy.find("A")->second.size(), 3u); // an earlier copy keeps its values
  c.addField("b", "4", false);
  c.addField("A", "5");
  EXPECT_EQ(fields(c),
            (std::vector<std::pair<std::string, std::string>>{{"A", "5"}, {"B", "3"}, {"B", "4"}}));
  c.removeField("B");
  EXPECT_EQ(c.fieldCount(), 1u);
  EXPECT_EQ(c.render(false), block("v", {"A=5"}));
  c.addField("", "ignored");
  EXPECT_EQ(c.fieldCount(), 1u);
}

// Damaged blocks give what they hold, never more, and never read past the data.
TEST(XiphComment, DamagedBlocks) {
  const ByteVector good = block("vendor", {"TITLE=t", "ARTIST=a"});
  struct Case {
    const char *name;
    ByteVector data;
    std::vector<std::pair<std::string, std::string>> expected;
  } cases[] = {
      {"empty", ByteVector(), {}},
      {"three bytes", good.mid(0, 3), {}},
      {"vendor longer than data", le32(1000) + ByteVector("abc"), {}},
      {"count without fields", block("v", {}, 0x7fffffff), {}},
      {"count beyond fields", block("v", {"TITLE=t"}, 0xffffffff), {{"TITLE", "t"}}},
      {"field longer than data",
       block("v", {"TITLE=t"}, 2) + le32(0xfffffff0) + ByteVector("AR"),
       {{"TITLE", "t"}}},
      {"field with a key longer than data",
       block("v", {"TITLE=t"}, 2) + le32(100) + ByteVector("ARTIST=ab"),
       {{"ARTIST", "ab"}, {"TITLE", "t"}}},
      {"cut inside a length", good.mid(0, good.size() - 10), {{"TITLE", "t"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A copy of exactly the bytes, so that a read past them would be caught by ASan.
    ByteVector exact(c.data.data(), c.data.size());
    Ogg::XiphComment x(exact);
    auto got = fields(x);
    auto want = c.expected;
    EXPECT_EQ(got, want);
  }
  Ogg::XiphComment shortVendor(le32(1000) + ByteVector("abc"));
  EXPECT_EQ(shortVendor.vendorString(), String("abc"));
}

// The generic fields are answered from the parsed fields before the map is built: the answers
// are those of the map, and a broken value is reported when the block is parsed.
TEST(XiphComment, GenericFieldsBeforeAndAfterTheMap) {
  const std::string picture(100000, 'Q');
  const std::vector<std::vector<std::string>> blocks = {
      {"title=first", "TITLE=second", "Artist=ünï ✓", std::string("ALBUM=al\0bum", 12),
       "tracknumber=4"},
      {"title", "DATE=1999", "DESCRIPTION=d", "COMMENT=c", "genre=g"},
      {"=no key", "COMMENT=only", "T\xC3\x8FTLE=not the title", "METADATA_BLOCK_PICTURE=" + picture,
       "TITLE=after the picture"},
      {"ARTIST=bad \xC3(", "date=", "TRACKNUMBER="},
      // Keys one letter or one length away from the generic ones, then those in mixed case.
      {"TITLF=no", "Tempo=no", "DATA=no", "ARTISTS=no", "DESCRIPTIOX=no", "TRACKNUMBE=no",
       "COMMENTS=no", "GENRES=no", "ALBUN=no", "T@TLE=no", "tItLe=t", "ArTiSt=a", "aLbUm=b",
       "DeScRiPtIoN=d", "cOmMeNt=c", "GeNrE=g", "DaTe=1987", "TrAcKnUmBeR=5"},
  };
  auto generic = [](const Ogg::XiphComment &c) {
    return std::vector<std::string>{c.title().to8Bit(true),    c.artist().to8Bit(true),
                                    c.album().to8Bit(true),    c.comment().to8Bit(true),
                                    c.genre().to8Bit(true),    std::to_string(c.year()),
                                    std::to_string(c.track()), c.title().isNull() ? "null" : ""};
  };
  for (const std::vector<std::string> &fieldList : blocks) {
    const ByteVector data = block("v", fieldList);
    SCOPED_TRACE(fieldList.front());
    ZembraTest::StderrCapture err;
    Ogg::XiphComment lazy(data);
    const std::string parsed = err.text();
    Ogg::XiphComment built(data);
    built.fieldsByKey();
    EXPECT_EQ(generic(lazy), generic(built));
    EXPECT_EQ(fields(lazy), fields(built));
    EXPECT_EQ(lazy.render(), built.render());
    EXPECT_EQ(parsed.find("Unicode conversion error") != std::string::npos,
              fieldList.front() == "ARTIST=bad \xC3(");
  }
  Ogg::XiphComment c(block("v", blocks[0]));
  EXPECT_EQ(c.title(), String("first"));
  EXPECT_EQ(c.album(), String("al"));
  EXPECT_EQ(c.track(), 4u);
  Ogg::XiphComment noEquals(block("v", blocks[1]));
  EXPECT_TRUE(noEquals.title().isNull()); // "title" without "=" is no field
  EXPECT_EQ(noEquals.comment(), String("d"));
  Ogg::XiphComment mixedCase(block("v", blocks[4]));
  EXPECT_EQ(generic(mixedCase),
            (std::vector<std::string>{"t", "a", "b", "d", "g", "1987", "5", ""}));
  Ogg::XiphComment withPicture(block("v", blocks[2]));
  EXPECT_EQ(withPicture.title(), String("after the picture"));
  EXPECT_EQ(values(withPicture, "METADATA_BLOCK_PICTURE").front().size(), picture.size());
}

// The generic comment: DESCRIPTION when it has a value, else COMMENT; a set replaces the field
// it is read from (COMMENT when there is none) and takes out a copy of the old text under the
// other name. The same whether comment() was called before or not.
TEST(XiphComment, CommentFollowsOneRule) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char *name;
    std::vector<std::string> before;
    const char *value;
    const char *read; // what comment() gives before the set
    Fields after;
  } cases[] = {
      {"comment only", {"COMMENT=old"}, "new", "old", {{"COMMENT", "new"}}},
      {"description only", {"DESCRIPTION=old"}, "new", "old", {{"DESCRIPTION", "new"}}},
      {"neither", {"TITLE=t"}, "new", "", {{"COMMENT", "new"}, {"TITLE", "t"}}},
      {"both, stale copy",
       {"COMMENT=old", "DESCRIPTION=old"},
       "new",
       "old",
       {{"DESCRIPTION", "new"}}},
      {"both, different",
       {"COMMENT=other", "DESCRIPTION=old"},
       "new",
       "old",
       {{"COMMENT", "other"}, {"DESCRIPTION", "new"}}},
      {"two descriptions",
       {"COMMENT=old", "DESCRIPTION=old", "DESCRIPTION=x"},
       "new",
       "old",
       {{"DESCRIPTION", "new"}}},
      {"cleared", {"COMMENT=old", "TITLE=t"}, "", "old", {{"TITLE", "t"}}},
  };
  for (const Case &c : cases) {
    for (bool readFirst : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (readFirst ? ", read first" : ""));
      Ogg::XiphComment x(block("v", c.before));
      if (readFirst) {
        EXPECT_EQ(x.comment().to8Bit(true), c.read);
      }
      x.setComment(c.value);
      EXPECT_EQ(fields(x), c.after);
      EXPECT_EQ(x.comment().to8Bit(true), c.value);
    }
  }
}

// An empty value clears the field, as in the other tag formats.
TEST(XiphComment, EmptyValueClearsTheField) {
  struct Case {
    const char *key;
    void (Ogg::XiphComment::*set)(const String &);
  } cases[] = {{"TITLE", &Ogg::XiphComment::setTitle},
               {"ARTIST", &Ogg::XiphComment::setArtist},
               {"ALBUM", &Ogg::XiphComment::setAlbum},
               {"COMMENT", &Ogg::XiphComment::setComment},
               {"GENRE", &Ogg::XiphComment::setGenre}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    Ogg::XiphComment x(
        block("v", {std::string(c.key) + "=one", std::string(c.key) + "=two", "OTHER=kept"}));
    (x.*c.set)(String(""));
    EXPECT_TRUE(values(x, c.key).isEmpty());
    EXPECT_EQ(x.render(false), block("v", {"OTHER=kept"}));
    (x.*c.set)(String::null);
    EXPECT_EQ(x.fieldCount(), 1u);
  }
  Ogg::XiphComment x(block("v", {"TITLE=t"}));
  x.setTitle("");
  EXPECT_TRUE(x.isEmpty());
}

// A track number written "n/total" keeps its total when the number is set.
TEST(XiphComment, SetTrackKeepsTheTotal) {
  struct Case {
    std::vector<std::string> before;
    unsigned int track;
    std::vector<std::string> after;
  } cases[] = {
      {{"TRACKNUMBER=3/12"}, 4, {"TRACKNUMBER=4/12"}},
      {{"TRACKNUMBER=3"}, 4, {"TRACKNUMBER=4"}},
      {{"TRACKNUMBER=3/"}, 4, {"TRACKNUMBER=4"}},
      {{"TRACKNUMBER=/12"}, 4, {"TRACKNUMBER=4/12"}},
      {{"TRACKNUMBER=03/12", "TRACKNUMBER=9"}, 11, {"TRACKNUMBER=11/12"}},
      {{"TITLE=t"}, 4, {"TITLE=t", "TRACKNUMBER=4"}},
      {{"TRACKNUMBER=3/12"}, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.before.front() + " -> " + std::to_string(c.track));
    Ogg::XiphComment x(block("v", c.before));
    x.setTrack(c.track);
    EXPECT_EQ(x.render(false), block("v", c.after));
    EXPECT_EQ(x.track(), c.track);
  }
}

// Text without "=" (a block that ends inside a field, or a field that is no field) has neither
// key nor value: it is dropped with a diagnostic, and never written back as KEY=KEY.
TEST(XiphComment, FieldWithoutEqualsIsDropped) {
  struct Case {
    const char *name;
    ByteVector data;
  } cases[] = {
      {"cut short", block("v", {"ARTIST=a"}, 2) + le32(9) + ByteVector("TITL")},
      {"no equals sign", block("v", {"TITL", "ARTIST=a"})},
      {"other key", block("v", {"ARTIST=a", "T\xC3\x8FTL"})},
      {"large", block("v", {std::string(40000, 'Q'), "ARTIST=a"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ZembraTest::StderrCapture err;
    Ogg::XiphComment x(c.data);
    EXPECT_EQ(fields(x), (std::vector<std::pair<std::string, std::string>>{{"ARTIST", "a"}}));
    EXPECT_EQ(x.render(false), block("v", {"ARTIST=a"}));
    EXPECT_NE(err.text().find("Ogg::XiphComment::parse() -- "), std::string::npos);
  }
}

// What follows the last field is kept aside (a framing byte, an Opus header's padding or
// binary data), and only for a block whose fields were all there.
TEST(XiphComment, TrailingData) {
  const ByteVector fields = block("vendor", {"TITLE=a", "ARTIST=b"});
  struct Case {
    const char *what;
    ByteVector data;
    ByteVector trailing;
  } cases[] = {
      {"nothing after the fields", fields, ByteVector()},
      {"a framing byte", fields + ByteVector(1, 1), ByteVector(1, 1)},
      {"binary data", fields + ByteVector("\x01\x00xyz", 5), ByteVector("\x01\x00xyz", 5)},
      {"a count beyond the fields", block("vendor", {"TITLE=a"}, 3) + ByteVector("\x01\x02", 2),
       ByteVector()},
      {"a field cut short", fields.mid(0, fields.size() - 1), ByteVector()},
      {"no fields", block("v", {}) + ByteVector(4, '\0'), ByteVector(4, '\0')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZembraTest::StderrCapture quiet;
    Ogg::XiphComment comment(c.data);
    EXPECT_EQ(comment.trailingSize(), c.trailing.size());
    EXPECT_EQ(comment.trailingData(), c.trailing);
    // Rendering never adds them back.
    EXPECT_FALSE(comment.render(false).endsWith(ByteVector("xyz")));
  }
  EXPECT_EQ(Ogg::XiphComment().trailingSize(), 0u);
}

// The map fieldsByKey() hands out is the comment's own: after a change it shows the new values.
TEST(XiphComment, FieldsByKeyFollowsChanges) {
  Ogg::XiphComment c(block("v", {"TITLE=a", "ARTIST=x"}));
  const Ogg::FieldListMap &view = c.fieldsByKey();
  c.setTitle("b");
  c.removeField("ARTIST");
  EXPECT_EQ(&c.fieldsByKey(), &view);
  ASSERT_NE(view.find("TITLE"), view.end());
  EXPECT_EQ(view.find("TITLE")->second, StringList(String("b")));
  EXPECT_TRUE(view.find("ARTIST") == view.end() || view.find("ARTIST")->second.isEmpty());
}

// The generic setters on a comment whose fields are still as parsed give what they give on
// one whose field map is built: the same block, fields, count and generic values.
TEST(XiphComment, SettersBeforeTheMapRenderAsAfterIt) {
  const std::string large(20000, 'L');
  const std::vector<std::vector<std::string>> blocks = {
      // Keys in mixed case, repeated, near the generic ones, and sorting around '_' and '['.
      {"title=a", "Title=b", "ARTIST=x", "artist=y", "zed=z", "Album=", "DESCRIPTION=", "_u=u",
       "[b=b", "TITL=p", "TITLEX=q", "tracknumber=3/12", "Date=1999"},
      // A picture field, empty values, both comment fields with the same text.
      {"METADATA_BLOCK_PICTURE=" + large, "TITLE=", "comment=c", "DESCRIPTION=c", "genre="},
      // Values that are not valid UTF-8, a large one among them.
      {"TITLE=" + large + "\xC3(", "ARTIST=\xFF\xFE", "genre=ok \xC3(", "Z=\xC3"},
      // A key that is not plain ASCII, fields without a key or without "=".
      {"T\xC3\x8FTLE=x", "title=y", "=no key", "no field", "TRACKNUMBER=7"},
      {"TITLE=only"},
  };
  using Change = void (*)(Ogg::XiphComment &);
  const std::vector<std::pair<const char *, Change>> changes = {
      {"title after a read", [](Ogg::XiphComment &c) { c.setTitle(c.title() + " more"); }},
      {"title cleared", [](Ogg::XiphComment &c) { c.setTitle(""); }},
      {"artist, album, genre",
       [](Ogg::XiphComment &c) {
         c.setArtist("ünï ✓");
         c.setAlbum("al");
         c.setGenre("");
       }},
      {"comment", [](Ogg::XiphComment &c) { c.setComment("new"); }},
      {"comment cleared", [](Ogg::XiphComment &c) { c.setComment(""); }},
      {"year and track",
       [](Ogg::XiphComment &c) {
         c.setYear(2001);
         c.setTrack(5);
       }},
      {"year and track cleared",
       [](Ogg::XiphComment &c) {
         c.setYear(0);
         c.setTrack(0);
       }},
      {"title twice, then read",
       [](Ogg::XiphComment &c) {
         c.setTitle("one");
         c.setTitle("two");
         c.setArtist(c.title() + c.artist());
       }},
      {"title, then a field added",
       [](Ogg::XiphComment &c) {
         c.setTitle("t");
         c.addField("TITLE", "second", false);
         c.addField("extra", "e");
       }},
      {"title, then the pictures read", [](Ogg::XiphComment &c) {
         c.setTitle("t");
         (void)c.pictures();
       }},
  };
  auto generic = [](const Ogg::XiphComment &c) {
    return std::vector<std::string>{c.title().to8Bit(true),    c.artist().to8Bit(true),
                                    c.album().to8Bit(true),    c.comment().to8Bit(true),
                                    c.genre().to8Bit(true),    std::to_string(c.year()),
                                    std::to_string(c.track()), std::to_string(c.fieldCount()),
                                    c.isEmpty() ? "empty" : "", c.title().isNull() ? "null" : ""};
  };
  for (const std::vector<std::string> &fieldList : blocks) {
    const ByteVector data = block("v", fieldList);
    for (const auto &change : changes) {
      SCOPED_TRACE(fieldList.front().substr(0, 20) + ": " + change.first);
      ZembraTest::StderrCapture quiet;
      Ogg::XiphComment records(data);
      change.second(records);
      Ogg::XiphComment built(data);
      built.fieldsByKey();
      change.second(built);
      EXPECT_EQ(generic(records), generic(built));
      EXPECT_EQ(records.render(false), built.render(false));
      EXPECT_EQ(records.render(), built.render());
      EXPECT_EQ(fields(records), fields(built));
      EXPECT_EQ(records.render(), built.render());
    }
  }
}
