// Tag: the default emptiness test and field copying.
#include "tag.h"

namespace Zembra {

Tag::Tag() = default;
Tag::~Tag() = default;

bool Tag::isEmpty() const {
  return title().isEmpty() && artist().isEmpty() && album().isEmpty() && comment().isEmpty() &&
         genre().isEmpty() && year() == 0 && track() == 0;
}

String Tag::trackText(unsigned int track, const String &old) {
  const String number = String::number(static_cast<int>(track));
  const int slash = old.find("/");
  if (slash < 0 || static_cast<unsigned int>(slash) + 1 >= old.size()) return number;
  return number + old.substr(static_cast<unsigned int>(slash));
}

void Tag::copyFields(const Tag *source, Tag *target, bool overwrite) {
  if (!source || !target)
    return;
  if (overwrite) {
    target->setTitle(source->title());
    target->setArtist(source->artist());
    target->setAlbum(source->album());
    target->setComment(source->comment());
    target->setGenre(source->genre());
    target->setYear(source->year());
    target->setTrack(source->track());
    return;
  }
  if (target->title().isEmpty())
    target->setTitle(source->title());
  if (target->artist().isEmpty())
    target->setArtist(source->artist());
  if (target->album().isEmpty())
    target->setAlbum(source->album());
  if (target->comment().isEmpty())
    target->setComment(source->comment());
  if (target->genre().isEmpty())
    target->setGenre(source->genre());
  if (target->year() == 0)
    target->setYear(source->year());
  if (target->track() == 0)
    target->setTrack(source->track());
}

} // namespace Zembra
