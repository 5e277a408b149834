// EndTagsFile: the part of Musepack, WavPack and Monkey's Audio files that is the same for all
// three: an APE tag at the end, optionally followed by an ID3v1 tag, behind one view.
#ifndef ZEMBRA_ENDTAGSFILE_H
#define ZEMBRA_ENDTAGSFILE_H

#include "tag.h"
#include "zexport.h"
#include "zfile.h"

namespace Zembra {

class EndTags;
class Splice;

namespace ID3v1 {
class Tag;
}
namespace APE {
class Tag;
}

class ZEMBRA_EXPORT EndTagsFile : public File {
public:
  //! ID3v2Tags: an ID3v2 tag that a tool put in front of the stream (strip() only).
  enum TagTypes { ID3v1Tags = 1, ID3v2Tags = 2, APETags = 4 };

  ~EndTagsFile() override;

  //! The combined view (APE first) when both tags exist, else the one that does; never null.
  Tag *tag() const override;

  //! With create set an empty tag is made when there is none, and tag() then covers it too.
  ID3v1::Tag *id3v1Tag(bool create = false);
  APE::Tag *apeTag(bool create = false);

  //! The kinds of tags in the file: an ID3v2 tag in front, "APE", "ID3v1".
  StringList tagKinds() override;

  //! The pictures of the APE tag.
  PictureList pictures() const override;
  //! The pictures go into the APE tag (made when there is none and pictures are given).
  bool setPictures(const PictureList &pictures) override;

  //! Drops the tags of the given kinds (TagTypes ORed) in memory; save() removes them from the
  //! file. Pointers to a dropped tag become invalid.
  void removeTags(int tags);
  //! Removes the tags of the given kinds (TagTypes ORed) from the file in one save, leaving no
  //! empty tag in their place (a save after removeTags() writes an empty APE tag when none is
  //! left). False when the save failed.
  bool strip(int tags);

protected:
  //! Opens the file and reads its end tags.
  explicit EndTagsFile(const char *file);

  //! Where the stream starts: after an ID3v2 tag that a tool put in front (0 without one).
  long streamStart();
  //! Where the stream ends: at the end tags.
  long streamEnd();
  //! Bytes of the APE tag alone.
  long apeSizeInFile() const;

  //! Adds the edits that write the end tags to `splice` (planned against the file as it is,
  //! `fileLength` bytes); after the splice was applied, endTagsSaved() with the new length.
  void planEndTags(Splice &splice, long fileLength);
  void endTagsSaved(long fileLength);

  //! The save of a file whose only tags are the end tags, once its own checks passed: one
  //! splice.
  bool saveEndTags();

private:
  EndTagsFile(const EndTagsFile &) = delete;
  bool planFrontRemoval(Splice &splice);
  EndTagsFile &operator=(const EndTagsFile &) = delete;

  EndTags *m_endTags;
  // Set by strip() for the save it makes: the ID3v2 tag in front goes too.
  bool m_stripFront = false;
};

} // namespace Zembra

#endif
