// ID3v2::Tag: its frames read and written as fields by common key.
#include "id3v2tag.h"

#include "commentsframe.h"
#include "id3v1genres.h"
#include "id3v2header.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unsynchronizedlyricsframe.h"
#include "urllinkframe.h"
#include "zfieldnumbers.h"

#include <functional>
#include <vector>

namespace Zembra {
namespace ID3v2 {

namespace {

// Text frames that hold one field each.
const char *const textFrames[][2] = {
    {"TIT2", "TITLE"},
    {"TPE1", "ARTIST"},
    {"TALB", "ALBUM"},
    {"TPE2", "ALBUMARTIST"},
    {"TDRC", "DATE"},
    {"TDOR", "ORIGINALDATE"},
    {"TDRL", "RELEASEDATE"},
    {"TCON", "GENRE"},
    {"TCOM", "COMPOSER"},
    {"TEXT", "LYRICIST"},
    {"TPE3", "CONDUCTOR"},
    {"TPE4", "REMIXER"},
    {"TIT1", "GROUPING"},
    {"TIT3", "SUBTITLE"},
    {"TBPM", "BPM"},
    {"TCMP", "COMPILATION"},
    {"TSRC", "ISRC"},
    {"TPUB", "LABEL"},
    {"TCOP", "COPYRIGHT"},
    {"TENC", "ENCODEDBY"},
    {"TSSE", "ENCODERSETTINGS"},
    {"TLAN", "LANGUAGE"},
    {"TMOO", "MOOD"},
    {"TSOT", "TITLESORT"},
    {"TSOP", "ARTISTSORT"},
    {"TSOA", "ALBUMSORT"},
    {"TSO2", "ALBUMARTISTSORT"},
    {"TSOC", "COMPOSERSORT"},
    {"TSST", "DISCSUBTITLE"},
    {"TMED", "MEDIA"},
    {"TKEY", "KEY"},
    {"TOAL", "ORIGINALALBUM"},
    {"TOPE", "ORIGINALARTIST"},
    {"TOLY", "ORIGINALLYRICIST"},
};

// Text frames holding a number and a total.
const char *const pairFrames[][3] = {{"TRCK", "TRACKNUMBER", "TRACKTOTAL"},
                                     {"TPOS", "DISCNUMBER", "DISCTOTAL"}};

// Keys kept in "TXXX" under a description of their own; any other key is its own description.
const char *const userTextFrames[][2] = {
    {"MUSICBRAINZ_RELEASETRACKID", "MusicBrainz Release Track Id"},
    {"MUSICBRAINZ_ALBUMID", "MusicBrainz Album Id"},
    {"MUSICBRAINZ_ARTISTID", "MusicBrainz Artist Id"},
    {"MUSICBRAINZ_ALBUMARTISTID", "MusicBrainz Album Artist Id"},
    {"MUSICBRAINZ_RELEASEGROUPID", "MusicBrainz Release Group Id"},
    {"MUSICBRAINZ_WORKID", "MusicBrainz Work Id"},
    {"ACOUSTID_ID", "Acoustid Id"},
    {"ACOUSTID_FINGERPRINT", "Acoustid Fingerprint"},
    {"RELEASECOUNTRY", "MusicBrainz Album Release Country"},
    {"RELEASETYPE", "MusicBrainz Album Type"},
    {"RELEASESTATUS", "MusicBrainz Album Status"},
    {"WRITER", "Writer"},
};

// "TIPL" roles and their keys; every other entry of an involvement list is a performer.
const char *const roles[][2] = {{"engineer", "ENGINEER"},
                                {"producer", "PRODUCER"},
                                {"arranger", "ARRANGER"},
                                {"mix", "MIXER"},
                                {"DJ-mix", "DJMIXER"}};

// Reading, removing and writing MUSICBRAINZ_TRACKID all find their "UFID" frame by this owner, so
// they must share one spelling. Frames of other owners are left alone by that key.
const char *const musicBrainzOwner = "http://musicbrainz.org";

// Null sends properties() on to the number pairs and the involvement lists.
const char *keyOfTextFrame(const ByteVector &id) {
  for (const auto &entry : textFrames) {
    if (id == entry[0]) return entry[1];
  }
  return nullptr;
}

// The reverse of keyOfTextFrame(). The comparison is exact, so the key must already be in upper
// case, as setProperty() makes it.
const char *textFrameOfKey(const String &key) {
  for (const auto &entry : textFrames) {
    if (key == entry[1]) return entry[0];
  }
  return nullptr;
}

// Matches without regard to case and gives an upper-case key either way: "musicbrainz album id"
// gives MUSICBRAINZ_ALBUMID, "My Tag" gives "MY TAG". setProperty() relies on this when it
// compares the result with its upper-case key.
String keyOfDescription(const String &description) {
  const String upper = description.upper();
  for (const auto &entry : userTextFrames) {
    if (upper == String(entry[1]).upper()) return entry[0];
  }
  return upper;
}

// Chosen so that keyOfDescription() leads back to the same key: RELEASETYPE is stored as
// "MusicBrainz Album Type", and "MY TAG" as itself.
String descriptionOfKey(const String &key) {
  for (const auto &entry : userTextFrames) {
    if (key == entry[0]) return entry[1];
  }
  return key;
}

// The key of a role, or null for a performer's instrument.
const char *keyOfRole(const String &role) {
  // Case is ignored, so "dj-mix" is found as well as "DJ-mix".
  const String upper = role.upper();
  for (const auto &entry : roles) {
    if (upper == String(entry[0]).upper()) return entry[1];
  }
  return nullptr;
}

// Gives the role in the spelling of the table, which is what gets written: DJMIXER becomes
// "DJ-mix".
const char *roleOfKey(const String &key) {
  for (const auto &entry : roles) {
    if (key == entry[1]) return entry[0];
  }
  return nullptr;
}

// "COMMENT" or "COMMENT:DESCRIPTION" for a frame with a description.
String describedKey(const char *key, const String &description) {
  // A description "Shop" under "URL" gives "URL:SHOP"; without a description the bare key remains.
  return description.isEmpty() ? String(key) : String(key) + ":" + description.upper();
}

// The description a "COMMENT:..." key names, when the key has this prefix.
bool describedBy(const String &key, const char *prefix, String &description) {
  const String p(prefix);
  if (key == p) {
    description = String();
    return true;
  }
  // At least one character must follow the colon. "COMMENT:ABC" gives "ABC", while "COMMENT:" and
  // "COMMENTARY" do not match, and setProperty() stores those as "TXXX" frames.
  if (key.size() > p.size() + 1 && key.substr(0, p.size()) == p && key[int(p.size())] == ':') {
    description = key.substr(p.size() + 1);
    return true;
  }
  return false;
}

bool allDigits(const String &s) {
  // Empty text does not count as digits, so genreName() hands it back unchanged instead of looking
  // it up.
  if (s.isEmpty()) return false;
  for (String::Unit c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A genre as a name: "17", "(17)" and "(17)Rock" stand for genre 17 of ID3v1.
String genreName(const String &s) {
  // The limit of three digits is tested before toInt(), so a long row of digits is never
  // converted. "300" is above 255 and stays text, as does a number that has no name.
  if (allDigits(s) && s.size() <= 3 && s.toInt() <= 255) {
    const String name = ID3v1::genreName(s.toInt());
    return name.isEmpty() ? s : name;
  }
  if (s.size() > 2 && s[0] == '(') {
    const int closing = s.find(")");
    // The closing bracket must leave something inside, so "()" stays as it is.
    if (closing > 1) {
      const String inside = s.substr(1, static_cast<unsigned int>(closing) - 1);
      const String after = s.substr(static_cast<unsigned int>(closing) + 1);
      // A text after the reference wins over it: "(17)Rock" gives "Rock" without a lookup.
      if (!after.isEmpty()) return after;
      if (inside == "RX") return "Remix";
      if (inside == "CR") return "Cover";
      // "(17)" goes round once more as "17". The recursion ends there, as digits hold no bracket.
      // Other bracketed text, such as "(Live)", falls through and is returned whole.
      if (allDigits(inside)) return genreName(inside);
    }
  }
  return s;
}

// Texts split at the zero characters a frame read as one string may hold.
StringList splitAtZero(const String &text) {
  StringList l;
  String part;
  for (String::Unit c : text) {
    if (c == 0) {
      l.append(part);
      part = String();
    } else {
      part += static_cast<wchar_t>(c);
    }
  }
  // A zero at the end adds no empty part: "a", zero, "b", zero gives two texts. Empty input still
  // gives one empty text, which nonEmpty() drops in properties().
  if (!part.isEmpty() || l.isEmpty()) l.append(part);
  return l;
}

String joinWithZero(const StringList &values) {
  String s;
  for (StringList::ConstIterator it = values.begin(); it != values.end(); ++it) {
    // The zero stands between values and not after the last, so splitAtZero() gets the same
    // non-empty values back.
    if (it != values.begin()) s += static_cast<wchar_t>(0);
    s += *it;
  }
  return s;
}

// Used on reading and on writing alike, so a list of nothing but empty strings acts in
// setProperty() like an empty list and removes the field.
StringList nonEmpty(const StringList &values) {
  StringList kept;
  for (const String &s : values) {
    if (!s.isEmpty()) kept.append(s);
  }
  return kept;
}

// "name (instrument)" and its parts.
String performer(const String &instrument, const String &name) {
  return instrument.isEmpty() ? name : name + " (" + instrument + ")";
}

void splitPerformer(const String &value, String &instrument, String &name) {
  int open = -1;
  // The last " (" counts, so a name may have brackets of its own: "Trio (Live) (piano)" splits at
  // 11 into "Trio (Live)" and "piano".
  for (int at = value.find(" ("); at >= 0; at = value.find(" (", at + 1))
    open = at;
  // An opening at 0 would leave no name, so " (piano)" is taken as a name as it stands. The 3
  // subtracted below are the space and the two brackets.
  if (open > 0 && value.size() > 0 && value[int(value.size()) - 1] == ')') {
    name = value.substr(0, static_cast<unsigned int>(open));
    instrument = value.substr(static_cast<unsigned int>(open) + 2,
                              value.size() - static_cast<unsigned int>(open) - 3);
  } else {
    name = value;
    instrument = String();
  }
}

// An identifier that is text (an MBID is ASCII), not binary data.
bool isPrintable(const ByteVector &v) {
  if (v.isEmpty()) return false;
  for (char c : v) {
    // Bytes above 0x7F fail whether char is signed or not: as negative numbers they are below
    // 0x20, otherwise above 0x7E.
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Whether the frame is one that the map reads, not raw bytes kept aside.
bool readable(const Frame *frame) {
  // Rendering leaves out frames with this flag. setProperty() does not touch them either, apart
  // from the number pairs, which go through setTextFrame().
  return frame->header() && !frame->header()->tagAlterPreservation();
}

} // namespace

// Walks the frames in tag order and picks the key by class first, then by identifier. Asking for
// frames() makes every frame of a tag that was read lazily, so the casts see real objects. Frames
// that fit no case are left out of the map.
PropertyMap Tag::properties() const {
  PropertyMap map;
  for (const Frame *frame : frames()) {
    if (!readable(frame)) continue;
    const ByteVector id = frame->frameID();
    // This test has to come before the one for text frames in general, which a "TXXX" frame passes
    // too.
    if (const UserTextIdentificationFrame *f =
            dynamic_cast<const UserTextIdentificationFrame *>(frame)) {
      // Without a description the frame has no key to go under.
      if (!f->description().isEmpty())
        map.insert(keyOfDescription(f->description()), nonEmpty(f->textList()));
    } else if (const TextIdentificationFrame *t =
                   dynamic_cast<const TextIdentificationFrame *>(frame)) {
      if (const char *key = keyOfTextFrame(id)) {
        StringList values = nonEmpty(t->textList());
        // Each value is translated by itself: "17" and "Jazz" become "Rock" and "Jazz".
        if (id == "TCON") {
          StringList names;
          for (const String &v : values)
            names.append(genreName(v));
          values = names;
        }
        map.insert(key, values);
        continue;
      }
      for (const auto &pair : pairFrames) {
        // Joining with "/" makes a frame that holds "3" and "12" as two strings look like one that
        // holds "3/12".
        if (id == pair[0]) insertNumberPair(map, t->textList().toString("/"), pair[1], pair[2]);
      }
      if (id == "TIPL" || id == "TMCL") {
        // The list is taken with its empty strings, since roles and names alternate and dropping
        // one would shift every pair after it.
        const StringList l = t->textList();
        for (StringList::ConstIterator it = l.begin(); it != l.end(); ++it) {
          const String role = *it;
          // The iterator moves twice a turn. A last role without a name ends the loop here, before
          // the loop's own step could pass the end.
          if (++it == l.end()) break;
          if (it->isEmpty()) continue;
          // In "TMCL" every role is an instrument, even one spelled "producer". In "TIPL" only
          // roles missing from the table are.
          const char *key = id == "TIPL" ? keyOfRole(role) : nullptr;
          if (key)
            map.insert(key, *it);
          else
            map.insert("PERFORMER", performer(role, *it));
        }
      }
    } else if (const CommentsFrame *c = dynamic_cast<const CommentsFrame *>(frame)) {
      // Lyrics frames pass the cast to CommentsFrame as well, so the identifier decides the key.
      const char *key = id == "USLT" ? "LYRICS" : "COMMENT";
      if (id == "COMM" || id == "USLT")
        map.insert(describedKey(key, c->description()), nonEmpty(splitAtZero(c->text())));
    } else if (const UniqueFileIdentifierFrame *u =
                   dynamic_cast<const UniqueFileIdentifierFrame *>(frame)) {
      // An identifier of binary data is skipped, as it would not make a usable text value.
      if (u->owner() == musicBrainzOwner && isPrintable(u->identifier()))
        map.insert("MUSICBRAINZ_TRACKID", String(u->identifier(), String::Latin1));
    } else if (const UserUrlLinkFrame *w = dynamic_cast<const UserUrlLinkFrame *>(frame)) {
      if (!w->url().isEmpty()) map.insert(describedKey("URL", w->description()), w->url());
    } else if (const UrlLinkFrame *l = dynamic_cast<const UrlLinkFrame *>(frame)) {
      if (id == "WOAR" && !l->url().isEmpty()) map.insert("WEBSITE", l->url());
    }
  }
  return map;
}

// Replaces what the tag holds under a key and returns the values that found no room. After the key
// is in upper case and its "TXXX" frames are gone, one branch picks the kind of frame. An empty
// list of values removes the field, or for a number pair its half.
PropertyMap Tag::setProperty(const String &key, const StringList &givenValues) {
  const String upperKey = key.upper();
  const StringList values = nonEmpty(givenValues);
  PropertyMap notStored;
  if (upperKey.isEmpty()) {
    // The values come back unfiltered under "=", and the tag is not changed.
    notStored.insert("=", givenValues);
    return notStored;
  }
  // Only the first value has room, for the fields that hold one.
  auto firstOnly = [&]() {
    // Of the values "a", "b" and "c" the frame takes "a", and "b" and "c" are returned.
    StringList rest = values;
    if (!rest.isEmpty()) rest.erase(rest.begin());
    notStored.insert(upperKey, rest);
  };
  // The readable frames with this identifier that `matches`, removed.
  auto removeWhere = [&](const char *id, const std::function<bool(Frame *)> &matches) {
    // This is a copy because removeFrame() erases from the very list that frames(id) refers to,
    // which would break the loop over it.
    const FrameList l = frames(id);
    for (Frame *frame : l) {
      if (readable(frame) && matches(frame)) removeFrame(frame, true);
    }
  };
  auto any = [](Frame *) { return true; };
  // The involvement list `id` as one frame: the role and name pairs whose role `keep` accepts,
  // then `added`. Left as it is when that changes nothing.
  auto rewriteList = [&](const char *id, const std::function<bool(const String &)> &keep,
                         const StringList &added) {
    StringList entries;
    // Anything to add counts as a change by itself; otherwise only a rejected pair does.
    bool changed = !added.isEmpty();
    // The frames are only collected at first. They must outlive the decision below, and removing
    // them inside the loop would change the list being walked.
    std::vector<Frame *> old;
    for (Frame *frame : frames(id)) {
      const TextIdentificationFrame *t = dynamic_cast<TextIdentificationFrame *>(frame);
      if (!t || !readable(frame)) continue;
      old.push_back(frame);
      const StringList l = t->textList();
      for (StringList::ConstIterator it = l.begin(); it != l.end(); ++it) {
        const String r = *it;
        // A role without a name is not carried over, but does not cause a rewrite by itself.
        if (++it == l.end()) break;
        if (keep(r))
          entries.append(r).append(*it);
        else
          changed = true;
      }
    }
    if (!changed) return;
    for (Frame *frame : old)
      removeFrame(frame, true);
    entries.append(added);
    // With no pairs left, the old frames are gone and no empty one takes their place.
    if (entries.isEmpty()) return;
    TextIdentificationFrame *f = new TextIdentificationFrame(id, textEncodingFor(entries));
    f->setTextList(entries);
    addFrame(f);
  };

  // A "TXXX" frame that reads as this key goes with it, whichever frame holds the key now.
  removeWhere("TXXX", [&](Frame *frame) {
    const UserTextIdentificationFrame *f = dynamic_cast<UserTextIdentificationFrame *>(frame);
    return f && keyOfDescription(f->description()) == upperKey;
  });

  for (const auto &pair : pairFrames) {
    const bool total = upperKey == pair[2];
    if (upperKey != pair[1] && !total) continue;
    // One frame serves two keys, so its present text is needed to carry over the half that is not
    // being set.
    const FrameList &l = frames(pair[0]);
    // The text is copied out before setTextFrame() runs, since that may delete the frame and
    // change the list behind l. A missing or unreadable frame counts as empty text.
    const String stored = l.isEmpty() || !readable(l.front()) ? String() : l.front()->toString();
    // An empty value is passed on too instead of removing the frame at once, because the other
    // half may remain. setTextFrame() removes the frame if the whole text is empty.
    setTextFrame(pair[0],
                 withNumberPart(stored, total, values.isEmpty() ? String() : values.front()));
    firstOnly();
    return notStored;
  }

  if (const char *id = textFrameOfKey(upperKey)) {
    // All frames with the identifier give way to one that holds every value. A genre is stored as
    // given here, not turned into a number as setGenre() does.
    removeWhere(id, any);
    if (!values.isEmpty()) {
      TextIdentificationFrame *f = new TextIdentificationFrame(id, textEncodingFor(values));
      f->setTextList(values);
      addFrame(f);
    }
  } else if (const char *role = roleOfKey(upperKey)) {
    StringList added;
    // The role is repeated for each name: ENGINEER with "A" and "B" adds "engineer", "A",
    // "engineer", "B".
    for (const String &v : values)
      added.append(role).append(v);
    rewriteList(
        "TIPL",
        [&](const String &r) {
          // Pairs of other keys stay, and so do roles without a key, which are performers. Only
          // this key's own pairs are replaced.
          const char *k = keyOfRole(r);
          return !k || upperKey != k;
        },
        added);
  } else if (upperKey == "PERFORMER") {
    // Performers found in "TIPL" (as version 2.3 lists put them) move to "TMCL".
    rewriteList(
        "TIPL", [](const String &r) { return keyOfRole(r) != nullptr; }, StringList());
    StringList added;
    for (const String &v : values) {
      String instrument, name;
      splitPerformer(v, instrument, name);
      // Without an instrument an empty string still goes in, to keep roles and names alternating.
      added.append(instrument).append(name);
    }
    // No old pair is kept, so the new performers replace the whole list; without values the frame
    // goes.
    rewriteList(
        "TMCL", [](const String &) { return false; }, added);
  } else if (upperKey == "MUSICBRAINZ_TRACKID") {
    removeWhere("UFID", [](Frame *frame) {
      const UniqueFileIdentifierFrame *u = dynamic_cast<UniqueFileIdentifierFrame *>(frame);
      return u && u->owner() == musicBrainzOwner;
    });
    // The identifier is written as Latin-1 bytes, the encoding in which properties() reads it.
    if (!values.isEmpty())
      addFrame(
          new UniqueFileIdentifierFrame(musicBrainzOwner, values.front().data(String::Latin1)));
    firstOnly();
  } else if (upperKey == "WEBSITE") {
    // Every "WOAR" frame goes, though reading maps each of them, and a single one with the first
    // value is added.
    removeWhere("WOAR", any);
    if (!values.isEmpty()) {
      UrlLinkFrame *f = new UrlLinkFrame(ByteVector("WOAR"));
      f->setUrl(values.front());
      addFrame(f);
    }
    firstOnly();
  } else {
    String description;
    // The three prefixes are tried in turn and at most one matches. The key is in upper case,
    // hence so is the description, and the comparisons below put the frame's own description in
    // upper case too.
    const bool comment = describedBy(upperKey, "COMMENT", description);
    const bool lyrics = !comment && describedBy(upperKey, "LYRICS", description);
    const bool url = !comment && !lyrics && describedBy(upperKey, "URL", description);
    if (comment || lyrics) {
      const char *frameID = comment ? "COMM" : "USLT";
      // A frame already there keeps its language and the spelling of its description.
      ByteVector language("eng");
      String spelled = description;
      for (Frame *frame : frames(frameID)) {
        const CommentsFrame *c = dynamic_cast<const CommentsFrame *>(frame);
        if (c && readable(frame) && c->description().upper() == description) {
          language = c->language();
          spelled = c->description();
          break;
        }
      }
      // Has to follow the loop above, which copies language and spelling out of a frame deleted
      // here. Frames that differ only in language all go, and the new one takes the language of
      // the first.
      removeWhere(frameID, [&](Frame *frame) {
        const CommentsFrame *c = dynamic_cast<CommentsFrame *>(frame);
        return c && c->description().upper() == description;
      });
      if (!values.isEmpty()) {
        StringList texts = values;
        // The frame has one encoding for text and description, so both count in the choice: one
        // character outside Latin-1 in either rules Latin-1 out.
        texts.append(spelled);
        CommentsFrame *f = comment ? new CommentsFrame(textEncodingFor(texts))
                                   : new UnsynchronizedLyricsFrame(textEncodingFor(texts));
        f->setLanguage(language);
        f->setDescription(spelled);
        // The frame holds a single text, so several values are packed into it, and splitAtZero()
        // parts them again on reading.
        f->setText(joinWithZero(values));
        addFrame(f);
      }
    } else if (url) {
      removeWhere("WXXX", [&](Frame *frame) {
        const UserUrlLinkFrame *w = dynamic_cast<UserUrlLinkFrame *>(frame);
        return w && w->description().upper() == description;
      });
      if (!values.isEmpty()) {
        UserUrlLinkFrame *f = new UserUrlLinkFrame(textEncodingFor(StringList(description)));
        // The description is the upper-case one from the key: replacing a link described as "Shop"
        // leaves "SHOP".
        f->setDescription(description);
        f->setUrl(values.front());
        addFrame(f);
      }
      firstOnly();
    } else {
      // Any other key lives in "TXXX". Its old frames were removed before the branches, so without
      // values nothing is left to do.
      if (!values.isEmpty()) {
        const String spelled = descriptionOfKey(upperKey);
        StringList texts = values;
        texts.append(spelled);
        UserTextIdentificationFrame *f = new UserTextIdentificationFrame(textEncodingFor(texts));
        f->setDescription(spelled);
        f->setTextList(values);
        addFrame(f);
      }
    }
  }
  return notStored;
}

} // namespace ID3v2
} // namespace Zembra
