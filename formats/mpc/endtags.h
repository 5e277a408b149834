// EndTags: the APE and ID3v1 tags at the end of a file (Musepack, WavPack, Monkey's Audio):
// found, combined into one view, edited, and written back without touching the audio.
#ifndef ZEMBRA_ENDTAGS_H
#define ZEMBRA_ENDTAGS_H

#include "tag.h"

namespace Zembra {

class File;
class Splice;

namespace ID3v1 {
class Tag;
}
namespace APE {
class Tag;
}

class EndTags {
public:
  EndTags();
  ~EndTags();

  // Finds and reads the ID3v1 tag in the last 128 bytes and the APE tag before it (or before
  // a Lyrics3v2 block between them). Without
  // either, an empty APE tag (not yet in the file) becomes the view.
  void read(File *file);

  // The combined view (APE first) when both tags exist, else the one that does; never null.
  Tag *tag() const;
  // With create set an empty tag is made when there is none, and tag() then covers it too.
  ID3v1::Tag *id3v1Tag(bool create);
  APE::Tag *apeTag(bool create);
  // Drops the tags in memory; save() removes them from the file. When neither is left an
  // empty APE tag takes their place.
  void remove(bool id3v1, bool ape);
  // Whether save() writes the empty APE tag made only to stand in for missing tags (it does
  // by default); a strip of the file leaves no tag behind.
  void setWriteEmptyStandIn(bool write);

  // The first byte of the tags in the file (the end of the audio), given the file's length.
  long start(long fileLength) const;
  // Whether the file holds each tag (as read, or as last saved).
  bool hasAPE() const;
  bool hasID3v1() const;
  // Bytes the tags take in the file; the APE tag's alone.
  long sizeInFile() const;
  long apeSizeInFile() const;
  // A save in two steps, as every format saves through one splice: plan() adds the edits that
  // render the tags over the old ones, or add them at the end, and cut out a tag dropped by
  // remove(), all against the file as it is (`fileLength` bytes); after the splice was applied,
  // saved() records where the tags now are in the file of `fileLength` bytes.
  void plan(File *file, Splice &splice, long fileLength);
  void saved(long fileLength);

private:
  EndTags(const EndTags &) = delete;
  EndTags &operator=(const EndTags &) = delete;

  void setActive(Tag *tag, bool combined);
  void combine();

  class EndTagsPrivate;
  EndTagsPrivate *d;
};

} // namespace Zembra

#endif
