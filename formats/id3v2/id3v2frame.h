// ID3v2::Frame: the base of every frame class, and Frame::Header, the frame header of tag
// versions 2.2, 2.3 and 2.4 (always written as 2.4).
#ifndef ZEMBRA_ID3V2FRAME_H
#define ZEMBRA_ID3V2FRAME_H

#include "zbytevector.h"
#include "zbytevectorlist.h"
#include "zexport.h"
#include "zstring.h"

namespace Zembra {
namespace ID3v2 {

class ZEMBRA_EXPORT Frame {
public:
  // The header of a frame: identifier, size and flags, in the layout of version 2.2, 2.3 or 2.4.
  class ZEMBRA_EXPORT Header {
  public:
    // Parses at once. Versions below 3 use the 2.2 layout, 3 the 2.3 layout, others 2.4.
    explicit Header(const ByteVector &data, unsigned int version = 4);
    // true means version 4, false version 3.
    Header(const ByteVector &data, bool synchSafeInts);
    virtual ~Header();

    // Parses the header anew, as the constructors.
    void setData(const ByteVector &data, unsigned int version = 4);
    void setData(const ByteVector &data, bool synchSafeInts);

    // The frame identifier, for example "TIT2".
    ByteVector frameID() const;
    // Keeps the first 4 bytes.
    void setFrameID(const ByteVector &id);

    // Bytes after the frame header.
    unsigned int frameSize() const;
    void setFrameSize(unsigned int size);

    // The version the header was parsed as.
    unsigned int version() const;

    // The status and format flags as read.
    bool tagAlterPreservation() const;
    // Frames with this flag are left out when their tag is rendered.
    void setTagAlterPreservation(bool discard);
    bool fileAlterPreservation() const;
    bool readOnly() const;
    bool groupingIdentity() const;
    bool compression() const;
    bool encryption() const;
    bool unsynchronisation() const;
    // A version 2.4 tag whose header flag says so has every frame unsynchronised.
    void setUnsynchronisation(bool unsynchronised);
    bool dataLengthIndicator() const;

    // Identifier, synch-safe size and two zero flag bytes.
    ByteVector render() const;

    // The size of a frame header: of version 2.4, or of the given version.
    static unsigned int size();
    static unsigned int size(unsigned int version);

  private:
    Header(const Header &) = delete;
    Header &operator=(const Header &) = delete;

    // The frame keeps a header of its own in place (see Frame::ownHeader_).
    friend class Frame;
    Header() = default;
    // The fields of `other`, which the factory parsed on its stack and lets go of; the new
    // header is owned.
    void take(Header &other);

    // The identifier without a copy, for the factory's checks.
    friend class FrameFactory;
    const ByteVector &id() const { return frameID_; }
    // What render() gives, written at `out` (room for the identifier and 6 bytes); its size.
    friend class TagPieces;
    unsigned int renderInto(char *out) const;
    // Whether the fields of a frame with the header at `head` (Header::size(version) bytes)
    // follow it as they are: no flag adds bytes or transforms them. The tag reads such frames
    // straight from its bytes.
    friend class Tag;
    static bool plainFields(const unsigned char *head, unsigned int version);

    // Kept in place rather than in a private record: every frame has a header, and the record
    // would cost each one an allocation.
    ByteVector frameID_;
    unsigned int frameSize_ = 0;
    unsigned int version_ = 4;
    bool tagAlterPreservation_ = false;
    bool fileAlterPreservation_ = false;
    bool readOnly_ = false;
    bool groupingIdentity_ = false;
    bool compression_ = false;
    bool encryption_ = false;
    bool unsynchronisation_ = false;
    bool dataLengthIndicator_ = false;
    // Set by the factory on a header it parsed on its stack: the frame given it copies it into
    // its own instead of taking ownership.
    bool inPlace_ = false;
  };

  virtual ~Frame();

  // The frame's main text; frames without one ignore it.
  virtual void setText(const String &text);
  virtual String toString() const = 0;

  // The null vector when the frame has no header.
  ByteVector frameID() const;
  // The size of the field bytes as read or last rendered; 0 without a header.
  unsigned int size() const;

  // The frame's header, owned by the frame.
  Header *header() const;
  // Installs the header, deleting the old one first when deleteCurrent is true. The header a
  // frame has from its making lives inside the frame and is never the caller's to delete.
  void setHeader(Header *header, bool deleteCurrent = true);

  // A version 2.4 frame header without flags, followed by the field bytes.
  ByteVector render() const;

  // The size of a frame header of the version: 6 for 2.2, else 10.
  static unsigned int headerSize(unsigned int version = 4);
  // Two zero bytes for UTF-16 with or without a byte order mark, else one.
  static ByteVector textTerminator(String::Type t);

  // The field bytes of a whole frame as read from a tag: the data after the header and after
  // the bytes that its flags add (group, encryption method, data length), resynchronised and
  // inflated where the flags say so. When the data does not inflate the raw bytes are returned
  // and *ok (if given) is set to false.
  static ByteVector fieldBytes(const ByteVector &frameData, const Header *header, bool *ok);

protected:
  // From a whole frame read as version 2.4, or a bare 4-byte identifier for a new frame.
  explicit Frame(const ByteVector &data);
  // Takes ownership of the header (one the factory parsed in place is copied).
  explicit Frame(Header *header);

  // Parses a whole frame read as version 2.4.
  void setData(const ByteVector &data);

  // Reads the frame's fields from its field bytes, and renders them.
  virtual void parseFields(const ByteVector &data) = 0;
  virtual ByteVector renderFields() const = 0;
  // The field bytes in pieces, for a tag that joins all its frames once: a frame holding a
  // large value (a picture) hands it over as it is instead of copying it into its fields.
  virtual void renderFieldPieces(ByteVectorList &pieces) const;

  // The field bytes of this frame's data, as the static fieldBytes() with this frame's header.
  ByteVector fieldBytes(const ByteVector &frameData) const;

  // The offset of the first terminator of encoding `t` (as read: 0 to 3) in the `size` bytes at
  // p, from `from` on: a zero byte, or for UTF-16 two zero bytes at an even distance from
  // `from`; -1 when there is none.
  static int findTerminator(const char *p, unsigned int size, unsigned int from, String::Type t);

private:
  Frame(const Frame &) = delete;
  Frame &operator=(const Frame &) = delete;

  // What render() gives, as pieces appended to `pieces`; the number of bytes they make.
  friend class Tag;
  friend class TagPieces;
  unsigned int renderPieces(ByteVectorList &pieces) const;

  // The header in use: mostly ownHeader_, in place, which spares every frame read an
  // allocation; one given by the caller is owned and deleted.
  Header *header_;
  Header ownHeader_;
};

} // namespace ID3v2
} // namespace Zembra

#endif
