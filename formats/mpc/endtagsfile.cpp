// EndTagsFile: end tags read when the file opens, and saved through one splice.
#include "endtagsfile.h"

#include "apetag.h"
#include "endtags.h"
#include "id3v2header.h"
#include "zdebug.h"
#include "zsplice.h"

#include <cstring>

namespace Zembra {

// Forwards tag access to one owned EndTags object, filled from the file on construction and
// deleted in the destructor. A save collects its edits in a Splice planned against the unchanged
// file, applies them together, and only then reports the new length to EndTags. strip() drops tags
// in memory first, then sets m_stripFront around its save, which makes saveEndTags() cut the ID3v2
// tag in front as well.
EndTagsFile::EndTagsFile(const char *file) : File(file), m_endTags(new EndTags) {
  m_endTags->read(this);
}

EndTagsFile::~EndTagsFile() {
  delete m_endTags;
}

Tag *EndTagsFile::tag() const {
  return m_endTags->tag();
}

ID3v1::Tag *EndTagsFile::id3v1Tag(bool create) {
  return m_endTags->id3v1Tag(create);
}

APE::Tag *EndTagsFile::apeTag(bool create) {
  return m_endTags->apeTag(create);
}

void EndTagsFile::removeTags(int tags) {
  m_endTags->remove(tags & ID3v1Tags, tags & APETags);
}

bool EndTagsFile::strip(int tags) {
  removeTags(tags & (ID3v1Tags | APETags));
  // This setting and m_stripFront are put back after save() even when it fails, so a later plain
  // save does not cut the front tag.
  m_endTags->setWriteEmptyStandIn(false);
  m_stripFront = (tags & ID3v2Tags) != 0;
  const bool saved = save();
  m_stripFront = false;
  m_endTags->setWriteEmptyStandIn(true);
  return saved;
}

PictureList EndTagsFile::pictures() const {
  const APE::Tag *ape = m_endTags->apeTag(false);
  return ape ? ape->pictures() : PictureList();
}

bool EndTagsFile::setPictures(const PictureList &pictures) {
  if (!isValid()) return false;
  // No tag is made only to hold no pictures.
  if (m_endTags->apeTag(false) || !pictures.isEmpty()) apeTag(true)->setPictures(pictures);
  return true;
}

StringList EndTagsFile::tagKinds() {
  StringList kinds;
  if (streamStart() > 0) kinds.append(ID3v2::Header::kindAt(this, 0));
  if (m_endTags->hasAPE()) kinds.append("APE");
  if (m_endTags->hasID3v1()) kinds.append("ID3v1");
  return kinds;
}

long EndTagsFile::streamStart() {
  if (!isValid()) return 0;
  seek(0);
  const ByteVector start = readBlock(ID3v2::Header::size());
  // The size test comes first, so memcmp never reads beyond a block shorter than three bytes.
  const bool id3 = start.size() >= 3 && std::memcmp(start.data(), "ID3", 3) == 0;
  return id3 ? static_cast<long>(ID3v2::Header(start).totalSize()) : 0;
}

// The ID3v2 tag in front is cut out, unless its size (a damaged header) reaches past the
// stream's start into the end tags.
bool EndTagsFile::planFrontRemoval(Splice &splice) {
  const long front = streamStart();
  // Touching the end tags is allowed: with streamEnd() at 1000, a front tag of 1000 bytes is
  // removed, one of 1001 fails the save.
  if (front > streamEnd()) {
    ZEMBRA_DEBUG("EndTagsFile::strip() -- The ID3v2 tag reaches past the stream; not removed.");
    return false;
  }
  if (front > 0) splice.remove(0, front);
  return true;
}

long EndTagsFile::streamEnd() {
  return m_endTags->start(isValid() ? length() : 0);
}

long EndTagsFile::apeSizeInFile() const {
  return m_endTags->apeSizeInFile();
}

void EndTagsFile::planEndTags(Splice &splice, long fileLength) {
  m_endTags->plan(this, splice, fileLength);
}

void EndTagsFile::endTagsSaved(long fileLength) {
  m_endTags->saved(fileLength);
}

bool EndTagsFile::saveEndTags() {
  const long fileLength = length();
  Splice splice;
  // Failing here, before applySplice(), leaves the file untouched.
  if (m_stripFront && !planFrontRemoval(splice)) return failSave(SaveError::InvalidFile);
  planEndTags(splice, fileLength);
  if (!applySplice(splice)) return false;
  // The length is read again because the splice may have changed it; fileLength still holds the
  // old one.
  endTagsSaved(length());
  return true;
}

} // namespace Zembra
