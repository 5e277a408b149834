// Fields by key: the map type, each tag format's mapping, refused keys, and a change of one key
// leaving every other frame, item and field byte for byte as it was.
#include "apetag.h"
#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "fileref.h"
#include "flacfile.h"
#include "id3v1tag.h"
#include "id3v2tag.h"
#include "mpcfile.h"
#include "mpegfile.h"
#include "testsupport.h"
#include "textidentificationframe.h"
#include "xiphcomment.h"
#include "zpropertymap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Zembra;

namespace {

// Each value is decoded as UTF-8, so the two bytes \xC3\xAF in an expected value become one
// character and compare equal to what a tag gives back.
StringList list(std::initializer_list<const char *> values) {
  StringList l;
  for (const char *v : values)
    l.append(String(v, String::UTF8));
  return l;
}

// Keys join the frame ID with a running number, so repeated IDs stay apart and a change in frame
// order shows up as a difference. Frames TIT2, TPE2, TPE1 with TPE2 skipped give the keys "TIT20"
// and "TPE11".
std::map<std::string, ByteVector> id3Frames(const ID3v2::Tag &tag, const char *skip) {
  std::map<std::string, ByteVector> out;
  int i = 0;
  for (const ID3v2::Frame *f : tag.frames()) {
    const std::string id(f->frameID().data(), f->frameID().size());
    // The number advances only for frames that are kept; otherwise adding or dropping a skipped
    // frame would rename the ones after it and the maps would differ.
    if (id != skip) out[id + std::to_string(i++)] = f->render();
  }
  return out;
}

// Every frame, item and field of a file's tags except those of ALBUMARTIST, as bytes.
std::map<std::string, ByteVector> othersOf(const std::string &path) {
  std::map<std::string, ByteVector> out;
  // Opens the file anew from its path, so the result shows what is stored on disk and not the
  // unsaved state of another FileRef. The map holds rendered copies and outlives this reference.
  FileRef ref(path.c_str());
  File *file = ref.file();
  auto addID3v2 = [&out](const ID3v2::Tag *t) {
    if (!t) return;
    for (const auto &f : id3Frames(*t, "TPE2"))
      out["id3v2 " + f.first] = f.second;
  };
  auto addAPE = [&out](const APE::Tag *t) {
    if (!t) return;
    for (auto it = t->items().begin(); it != t->items().end(); ++it) {
      APE::Item item = it->second;
      // The APE key for ALBUMARTIST has a space in it, unlike the property key and the Xiph field
      // name.
      if (it->first != "ALBUM ARTIST") out["ape " + it->first.to8Bit()] = item.render();
    }
  };
  auto addXiph = [&out](const Ogg::XiphComment *c) {
    if (!c) return;
    out["vendor"] = c->vendorString().data(String::UTF8);
    for (auto it = c->fieldsByKey().begin(); it != c->fieldsByKey().end(); ++it) {
      if (it->first == "ALBUMARTIST") continue;
      // Values are numbered within their own key, so a field with two values gives two entries and
      // a swap of their order is noticed.
      int i = 0;
      for (const String &v : it->second)
        out["xiph " + it->first.to8Bit() + std::to_string(i++)] = v.data(String::UTF8);
    }
  };
  // The concrete file type decides which tags are gathered. With a null file every cast fails and
  // the map stays empty.
  if (auto *mpeg = dynamic_cast<MPEG::File *>(file)) {
    addID3v2(mpeg->id3v2Tag());
    addAPE(mpeg->apeTag());
  } else if (auto *flac = dynamic_cast<FLAC::File *>(file)) {
    addXiph(flac->xiphComment());
    addID3v2(flac->ID3v2Tag());
  } else if (auto *mpc = dynamic_cast<MPC::File *>(file)) {
    addAPE(mpc->apeTag());
  } else if (file) {
    // Other types, here the Ogg Vorbis fixture, are read through the generic tag; if it is not a
    // Xiph comment the cast gives null and nothing is added.
    addXiph(dynamic_cast<Ogg::XiphComment *>(file->tag()));
  }
  return out;
}

} // namespace

// Through the file and a save: the picture, binary identifier, other frames, items and fields
// read back byte for byte as they were.
TEST(Properties, OneKeySavedLeavesTheRestOfTheFileTags) {
  for (const char *fixture :
       {"id3v24-mutagen-frames.mp3", "id3v23-mutagen-frames.mp3", "mpeg-all-tags-mutagen.mp3",
        "flac-picture.flac", "flac-id3v2-id3v1-no-comment.flac", "mpc-sv8-ape.mpc",
        "vorbis-stereo-44100-tagged.ogg"}) {
    SCOPED_TRACE(fixture);
    ZembraTest::ScratchFile copy = ZembraTest::ScratchFile::copyOf(ZembraTest::dataPath(fixture));
    const auto before = othersOf(copy.path());
    // Two empty maps would compare equal, so without this check a fixture that failed to open
    // could pass the last comparison unnoticed.
    EXPECT_FALSE(before.empty());
    {
      FileRef ref(copy.name());
      ASSERT_NE(ref.file(), nullptr);
      // The returned map holds what could not be stored; empty means that both values were taken.
      // The key is in mixed case here and in upper case when read back.
      EXPECT_TRUE(ref.file()->setProperty("AlbumArtist", list({"Band", "Two"})).isEmpty());
      ASSERT_TRUE(ref.save());
    }
    FileRef ref(copy.name());
    EXPECT_EQ(ref.file()->property("ALBUMARTIST"), list({"Band", "Two"}));
    // The new comment adds at least its "vendor" entry to the second map, so the two could not be
    // equal for this fixture.
    if (std::string(fixture).find("flac-id3v2") == 0) continue; // gains a comment on saving
    EXPECT_EQ(othersOf(copy.path()), before);
  }
}

TEST(PropertyMap, KeysAreUpperCasedAndEmptyListsNotKept) {
  PropertyMap m;
  m.insert("Title", list({"a"}));
  // insert() adds to the values already under the key, whatever its case, giving one key with "a"
  // and "b"; replace() below drops both for "c".
  m.insert("TITLE", list({"b"}));
  m.insert("artist", StringList());
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(m.value("title"), list({"a", "b"}));
  EXPECT_FALSE(m.contains("ARTIST"));
  m.replace("title", list({"c"}));
  EXPECT_EQ(m.value("TITLE"), list({"c"}));
  m.erase("Title");
  EXPECT_TRUE(m.isEmpty());
}

// Each format: the map sets and reads back, and the generic accessors agree with it.
TEST(Properties, EveryTagFormatStoresAndReadsTheMap) {
  PropertyMap fields;
  fields.insert("TITLE", list({"T\xC3\xAFtle"}));
  fields.insert("ARTIST", list({"One", "Two"}));
  fields.insert("ALBUMARTIST", list({"Band"}));
  fields.insert("TRACKNUMBER", list({"3"}));
  fields.insert("TRACKTOTAL", list({"12"}));
  fields.insert("DATE", list({"2004-05-06"}));
  fields.insert("REPLAYGAIN_TRACK_GAIN", list({"-6.5 dB"}));
  fields.insert("MUSICBRAINZ_TRACKID", list({"abc"}));
  fields.insert("PERFORMER", list({"Ann (piano)"}));
  fields.insert("PRODUCER", list({"Pat"}));
  fields.insert("COMMENT", list({"c"}));
  fields.insert("LYRICS", list({"la"}));

  ID3v2::Tag id3;
  APE::Tag ape;
  Ogg::XiphComment xiph;
  // Pointers to the base class send the same calls to three different storage formats.
  Zembra::Tag *tags[] = {&id3, &ape, &xiph};
  for (Zembra::Tag *tag : tags) {
    EXPECT_TRUE(tag->setProperties(fields).isEmpty());
    EXPECT_EQ(tag->properties(), fields) << tag->properties().toString();
    EXPECT_EQ(tag->title(), String("T\xC3\xAFtle", String::UTF8));
    EXPECT_EQ(tag->track(), 3u);
    // The year comes from the start of the full date: "2004-05-06" gives 2004.
    EXPECT_EQ(tag->year(), 2004u);
    tag->setTitle("Generic");
    EXPECT_EQ(tag->property("title"), list({"Generic"}));
    // Replacing with a smaller map removes what it lacks.
    PropertyMap less;
    less.insert("ALBUM", list({"A"}));
    EXPECT_TRUE(tag->setProperties(less).isEmpty());
    EXPECT_EQ(tag->properties(), less) << tag->properties().toString();
  }

  // ID3v1 holds its own fields only.
  ID3v1::Tag v1;
  // What comes back is the part that did not fit: the whole of ALBUMARTIST, but only the second
  // ARTIST value, since "One" went into the single artist field.
  const PropertyMap left = v1.setProperties(fields);
  EXPECT_EQ(left.value("ALBUMARTIST"), list({"Band"}));
  EXPECT_EQ(left.value("ARTIST"), list({"Two"}));
  EXPECT_EQ(v1.artist(), "One");
  EXPECT_EQ(v1.track(), 3u);
}

TEST(Properties, InvalidKeysAreRefused) {
  Ogg::XiphComment xiph;
  // A Xiph field is stored as KEY=value, so a key holding "=" could not be read back as it was.
  // The refused key returns with its values.
  EXPECT_EQ(xiph.setProperty("A=B", list({"x"})).value("A=B"), list({"x"}));
  EXPECT_FALSE(xiph.setProperty("K\xC3\xA9Y", list({"x"})).isEmpty());
  EXPECT_EQ(xiph.fieldCount(), 0u);

  APE::Tag ape;
  // APE reserves names such as "TAG" and "OggS", which mark the start of other structures; the
  // third key fails for its non-ASCII letter.
  EXPECT_FALSE(ape.setProperty("TAG", list({"x"})).isEmpty());
  EXPECT_FALSE(ape.setProperty("OggS", list({"x"})).isEmpty());
  EXPECT_FALSE(ape.setProperty("K\xC3\xA9Y", list({"x"})).isEmpty());
  EXPECT_TRUE(ape.items().isEmpty());
}

// Setting one key rewrites only its own frames: every other frame renders as before, pictures
// and frames kept raw included.
TEST(Properties, OneKeyLeavesOtherFramesByteIdentical) {
  ID3v2::Tag tag;
  tag.setTitle("Title");
  tag.setArtist("Artist");
  tag.setComment("Comment");
  ID3v2::AttachedPictureFrame *picture = new ID3v2::AttachedPictureFrame;
  picture->setMimeType("image/png");
  picture->setPicture(ByteVector("\x89PNG data", 9));
  tag.addFrame(picture);
  ID3v2::UserTextIdentificationFrame *txxx = new ID3v2::UserTextIdentificationFrame;
  txxx->setDescription("REPLAYGAIN_TRACK_GAIN");
  txxx->setTextList(list({"-1 dB"}));
  tag.addFrame(txxx);
  // Set once before the snapshot, so that the next call replaces an existing album artist and does
  // not merely add one.
  tag.setProperty("ALBUMARTIST", list({"Band"}));
  const auto before = id3Frames(tag, "TPE2");
  tag.setProperty("ALBUMARTIST", list({"Other", "Band"}));
  tag.setProperty("ARTISTS", list({"A", "B"}));
  // The snapshot has no ARTISTS, so equality below also proves that removing the key leaves no
  // frame behind.
  tag.removeProperty("ARTISTS");
  EXPECT_EQ(id3Frames(tag, "TPE2"), before);
  EXPECT_EQ(tag.property("ALBUMARTIST"), list({"Other", "Band"}));

  APE::Tag ape;
  ape.setProperty("TITLE", list({"t"}));
  APE::Item cover("Cover Art (Front)", StringList());
  cover.setType(APE::Item::Binary);
  ape.insertItem("Cover Art (Front)", cover);
  ape.setProperty("ARTIST", list({"a", "b"}));
  auto items = [&ape]() {
    std::map<std::string, ByteVector> out;
    for (auto it = ape.items().begin(); it != ape.items().end(); ++it) {
      APE::Item item = it->second;
      if (it->first != "ALBUM ARTIST") out[it->first.to8Bit()] = item.render();
    }
    return out;
  };
  const auto apeBefore = items();
  ape.setProperty("ALBUMARTIST", list({"Band"}));
  EXPECT_EQ(items(), apeBefore);
  // The binary item is not a field: setting its key is refused, clearing all keeps it.
  EXPECT_FALSE(ape.setProperty("COVER ART (FRONT)", list({"x"})).isEmpty());
  // Of the four items, TITLE, ARTIST and ALBUM ARTIST are text and go; only the cover is left.
  ape.setProperties(PropertyMap());
  EXPECT_EQ(ape.items().size(), 1u);

  Ogg::XiphComment xiph;
  xiph.addField("TITLE", "t");
  xiph.addField("METADATA_BLOCK_PICTURE", "AAAA");
  xiph.addField("ARTIST", "a");
  xiph.setProperty("ALBUMARTIST", list({"Band"}));
  xiph.setProperties(PropertyMap());
  // Four fields were present; the picture block is not treated as a property, so it alone survives
  // the clearing.
  EXPECT_EQ(xiph.fieldCount(), 1u);
  EXPECT_EQ(xiph.fieldsByKey().find("METADATA_BLOCK_PICTURE")->second, list({"AAAA"}));
}

// A number with its total in one field keeps the other part when one changes.
TEST(Properties, NumberAndTotalKeepEachOther) {
  ID3v2::Tag id3;
  APE::Tag ape;
  Ogg::XiphComment xiph;
  xiph.addField("TRACKNUMBER", "5/12");
  EXPECT_EQ(xiph.property("TRACKNUMBER"), list({"5"}));
  EXPECT_EQ(xiph.property("TRACKTOTAL"), list({"12"}));
  Zembra::Tag *tags[] = {&id3, &ape, &xiph};
  for (Zembra::Tag *tag : tags) {
    tag->setProperty("TRACKNUMBER", list({"5"}));
    tag->setProperty("TRACKTOTAL", list({"12"}));
    // The total is already stored when the number changes, so a setter that rewrote the whole
    // field would lose the 12.
    tag->setProperty("TRACKNUMBER", list({"6"}));
    EXPECT_EQ(tag->property("TRACKTOTAL"), list({"12"}));
    EXPECT_EQ(tag->property("TRACKNUMBER"), list({"6"}));
    EXPECT_EQ(tag->track(), 6u);
  }
  // In ID3v2 both parts share one TRCK frame, so the number's change from 5 to 6 turns "5/12" into
  // "6/12".
  EXPECT_EQ(id3.frames("TRCK").front()->toString(), "6/12");
}
