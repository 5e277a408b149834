// Walks over every field of each tag type, for the targets whose modules hold them.
#ifndef ZEMBRA_FUZZWALKS_H
#define ZEMBRA_FUZZWALKS_H

#include "fuzzsupport.h"

#include <cstdio>

namespace ZembraFuzz {

// The whole file, to tell whether a save that must not write left it alone.
inline Zembra::ByteVector fileBytes(const char *name) {
  // An empty result stands both for a file that cannot be opened and for a file of no bytes, so a
  // caller that compares two reads cannot tell these apart.
  Zembra::ByteVector out;
  FILE *f = std::fopen(name, "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  // The count fread returns bounds each append, as the last block is usually short: 5000 bytes
  // come as 4096 and then 904. A read error ends the loop just as the end of the file does, with
  // the bytes read so far.
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(Zembra::ByteVector(buf, static_cast<unsigned int>(n)));
  std::fclose(f);
  return out;
}

} // namespace ZembraFuzz

#ifdef ZEMBRA_FUZZ_XIPH
#include "xiphcomment.h"
namespace ZembraFuzz {
// A null tag is skipped, so a target can pass on whatever its file object gave it. Rendering comes
// last, after the fields have been read.
inline void walkXiph(const Zembra::Ogg::XiphComment *c) {
  if (!c) return;
  readTag(c);
  readPictures(c->pictures());
  consume(c->vendorString());
  consume(static_cast<long>(c->fieldCount()));
  // The map is asked for anew for begin and end, which works only while fieldsByKey() returns the
  // same container both times.
  for (auto it = c->fieldsByKey().begin(); it != c->fieldsByKey().end(); ++it) {
    consume(it->first);
    for (auto v = it->second.begin(); v != it->second.end(); ++v)
      consume(*v);
  }
  consume(c->render(false));
}
} // namespace ZembraFuzz
#endif

#ifdef ZEMBRA_FUZZ_ID3V2
#include "attachedpictureframe.h"
#include "commentsframe.h"
#include "id3v2extendedheader.h"
#include "id3v2header.h"
#include "id3v2tag.h"
#include "relativevolumeframe.h"
#include "textidentificationframe.h"
#include "uniquefileidentifierframe.h"
#include "unknownframe.h"
namespace ZembraFuzz {
// Reads the tag through its generic fields first, then frame by frame through the accessors of the
// frame's own class, so that lazily decoded parts are reached too. Null is skipped.
inline void walkID3v2(const Zembra::ID3v2::Tag *t) {
  using namespace Zembra::ID3v2;
  if (!t) return;
  readTag(t);
  readPictures(t->pictures());
  consume(static_cast<long>(t->header()->majorVersion()));
  consume(static_cast<long>(t->header()->tagSize()));
  for (auto it = t->frames().begin(); it != t->frames().end(); ++it) {
    Frame *f = *it;
    consume(f->frameID());
    consume(f->toString());
    consume(static_cast<long>(f->size()));
    // The order of the casts matters: a dynamic_cast to a base class also matches the classes
    // derived from it, so the more specific user text frame is tried before the plain text frame.
    // The other way round its description would go unread.
    if (auto *x = dynamic_cast<UserTextIdentificationFrame *>(f)) {
      consume(x->description());
      consume(static_cast<long>(x->textList().size()));
    } else if (auto *tf = dynamic_cast<TextIdentificationFrame *>(f)) {
      consume(static_cast<long>(tf->textList().size()));
      consume(static_cast<long>(tf->textEncoding()));
    } else if (auto *c = dynamic_cast<CommentsFrame *>(f)) {
      consume(c->language());
      consume(c->description());
      consume(c->text());
    } else if (auto *p = dynamic_cast<AttachedPictureFrame *>(f)) {
      consume(p->mimeType());
      consume(p->description());
      consume(p->picture());
      consume(static_cast<long>(p->pictureType()));
    } else if (auto *r = dynamic_cast<RelativeVolumeFrame *>(f)) {
      consume(r->identification());
      // The list is kept in a local so that begin and end belong to one object, even if channels()
      // returns by value.
      Zembra::List<RelativeVolumeFrame::ChannelType> chs = r->channels();
      for (auto ch = chs.begin(); ch != chs.end(); ++ch) {
        consume(static_cast<long>(r->volumeAdjustmentRaw(*ch)));
        consume(static_cast<long>(r->volumeAdjustment(*ch)));
        consume(r->peakVolume(*ch).peakVolume);
      }
    } else if (auto *u = dynamic_cast<UniqueFileIdentifierFrame *>(f)) {
      consume(u->owner());
      consume(u->identifier());
    } else if (auto *k = dynamic_cast<UnknownFrame *>(f)) {
      consume(k->data());
    }
    // Stands outside the chain of casts, so a frame of a class not named there is still rendered.
    consume(f->render());
  }
  // Only whether a frame was found is consumed, since the value of a pointer can differ from run
  // to run.
  consume(Zembra::String(UserTextIdentificationFrame::findByDescription(t, "MOOD") ? "y" : "n"));
}
} // namespace ZembraFuzz
#endif

#ifdef ZEMBRA_FUZZ_APE
#include "apetag.h"
namespace ZembraFuzz {
inline void walkAPE(const Zembra::APE::Tag *t) {
  if (!t) return;
  readTag(t);
  readPictures(t->pictures());
  consume(static_cast<long>(t->footer()->itemCount()));
  consume(static_cast<long>(t->footer()->tagSize()));
  for (auto it = t->items().begin(); it != t->items().end(); ++it) {
    // The accessors run on a copy, which exercises copying as well and leaves the tag's own item
    // as it was.
    Zembra::APE::Item item = it->second;
    consume(item.key());
    consume(item.toString());
    consume(item.binaryValue());
    consume(static_cast<long>(item.values().size()));
    consume(static_cast<long>(item.type()));
    // Asked before render() because the size can change with rendering: an Artist item built from
    // the values a and b gives 15 before and 18 after.
    consume(static_cast<long>(item.renderedSize()));
    consume(item.render());
  }
}
} // namespace ZembraFuzz
#endif

#ifdef ZEMBRA_FUZZ_ID3V1
#include "id3v1tag.h"
namespace ZembraFuzz {
inline void walkID3v1(const Zembra::ID3v1::Tag *t) {
  if (!t) return;
  readTag(t);
  consume(t->render());
}
} // namespace ZembraFuzz
#endif

#endif
