// ID3v2::FrameFactory: turns the raw bytes of a frame into an object of the right frame class,
// translating the identifiers of versions 2.2 and 2.3 to their 2.4 forms.
#ifndef ZEMBRA_ID3V2FRAMEFACTORY_H
#define ZEMBRA_ID3V2FRAMEFACTORY_H

#include "id3v2frame.h"
#include "zbytevector.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace ID3v2 {

class Header;

class ZEMBRA_EXPORT FrameFactory {
public:
  // The process-wide factory, made on first use (safely from any thread) and never destroyed.
  // Reading frames through it is safe from several threads at once.
  static FrameFactory *instance();

  // data: the tag's bytes from the start of the frame to the end of the tag. Returns a new
  // frame owned by the caller, or null when the frame header is not usable (zero size, an
  // identifier with bytes other than A-Z and 0-9), which ends the reading of the tag.
  Frame *createFrame(const ByteVector &data, unsigned int version) const;
  // true means version 4, false version 3.
  Frame *createFrame(const ByteVector &data, bool synchSafeInts) const;
  // As above, for a frame of the tag with this header (its version and, in version 2.4, its
  // unsynchronisation flag).
  Frame *createFrame(const ByteVector &data, const Header *tagHeader) const;

  // The encoding of new text frames.
  String::Type defaultTextEncoding() const;
  // Also forces this encoding on every text, comment and picture frame created afterwards.
  // On the process-wide factory: set it before threads start.
  void setDefaultTextEncoding(String::Type encoding);

protected:
  FrameFactory();
  virtual ~FrameFactory();

  // Rewrites the identifier to its version 2.4 form; false when version 2.4 has no such frame.
  virtual bool translateFrameID(Frame::Header *header) const;
  // Sets the identifier to `to` when it is exactly `from`.
  void renameFrameID(const char *from, const char *to, Frame::Header *header) const;

private:
  FrameFactory(const FrameFactory &) = delete;
  FrameFactory &operator=(const FrameFactory &) = delete;

  // The tag reads the frames of a version 2.4 tag whose sizes some writers stored as plain
  // integers, not synch-safe: plainSizes takes them so.
  friend class Tag;
  // Whether the n bytes are a frame identifier: upper-case letters A-Z and digits only.
  static bool isFrameID(const char *id, unsigned int n);
  // The size field of a version 2.3 or 2.4 frame header read as a plain integer; 0 when the
  // header is cut short.
  static unsigned int plainFrameSize(const ByteVector &header);
  Frame *createFrame(const ByteVector &data, const Header *tagHeader, bool plainSizes) const;
  // The identifier of version 2.4 that a frame with these n bytes of identifier, read from a
  // tag of `version`, has once the process-wide factory made it (a frame that version 2.4 no
  // longer has keeps its own), as a number: its four bytes, most significant first; 0 for an
  // identifier of any other length.
  static unsigned int translatedID(const char *id, unsigned int n, unsigned int version);
  Frame *createFrame(const ByteVector &data, unsigned int version, bool unsynchronised,
                     bool plainSizes = false) const;
  // As above, with `forced` (when forceEncoding) in place of the encoding that
  // setDefaultTextEncoding() forces now: a tag that makes its frames after reading their bytes
  // makes them as the factory stood then.
  Frame *createFrame(const ByteVector &data, unsigned int version, bool unsynchronised,
                     bool plainSizes, bool forceEncoding, String::Type forced) const;
  // Whether setDefaultTextEncoding() has been called.
  bool forcesEncoding() const;

  class FrameFactoryPrivate;
  FrameFactoryPrivate *d;
};

} // namespace ID3v2
} // namespace Zembra

#endif
