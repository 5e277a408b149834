// RIFF::File: the chunk container under WAV (RIFF, little-endian sizes) and AIFF (IFF FORM,
// big-endian sizes): the walk over the chunks, reading their bodies, and saves that replace,
// remove and append whole chunks and fix the container's size.
#ifndef ZEMBRA_RIFFFILE_H
#define ZEMBRA_RIFFFILE_H

#include "zbytevector.h"
#include "zexport.h"
#include "zfile.h"

#include <vector>

namespace Zembra {

struct WriteOptions;

namespace ID3v2 {
class Tag;
class FrameFactory;
} // namespace ID3v2

namespace RIFF {

//! One chunk as the walk found it.
struct Chunk {
  ByteVector id;         //!< the four-character code, spaces included ("fmt ", "ID3 ")
  long offset = 0;       //!< of the chunk's 8-byte header
  unsigned int size = 0; //!< the size field as stored
  long long length = 0;  //!< body bytes the chunk has in the file (see File::chunks())
  bool padded = false;   //!< an odd-sized body is followed by its pad byte in the file
  long dataOffset() const { return offset + 8; }
  //! Where the next chunk begins.
  long end() const { return offset + 8 + static_cast<long>(length) + (padded ? 1 : 0); }
};

class ZEMBRA_EXPORT File : public Zembra::File {
public:
  ~File() override;

  /*!
   * The chunks after the 12-byte header, in file order. The walk goes to the physical end of
   * the file rather than to the container's stated size, which tools often get wrong; each
   * odd-sized body is followed by a pad byte not counted in its size. A chunk that claims more
   * than the file holds is cut to what is there and ends the walk (see isComplete()); a "data"
   * or "SSND" chunk of size 0xFFFFFFFF (written by a streaming tool) takes the rest of the file.
   */
  const std::vector<Chunk> &chunks() const;
  //! The form type: "WAVE", "AIFF" or "AIFC"; empty when the header is not one of the form.
  ByteVector formType() const;
  //! Whether the walk met every chunk whole, so that a save knows what each byte is.
  bool isComplete() const;
  //! The first chunk with this identifier, or null.
  const Chunk *chunk(const ByteVector &id) const;
  //! The first chunk with this identifier (a C string such as "fmt "), or null.
  const Chunk *chunk(const char *id) const;
  //! The body of a chunk, at most `limit` bytes of it.
  ByteVector chunkData(const Chunk &chunk, unsigned int limit = 0xffffffff);

  //! The tag of the ID3v2 chunk (an empty one when the file has none); null when the file is
  //! invalid.
  ID3v2::Tag *ID3v2Tag() const;
  //! Whether the file holds an ID3v2 chunk ("id3 " or "ID3 ").
  bool hasID3v2Tag() const;

  //! The pictures of the ID3v2 chunk.
  PictureList pictures() const override;
  //! The pictures go into the ID3v2 chunk's tag; false for a file that is not valid.
  bool setPictures(const PictureList &pictures) override;
  //! "ID3v2.4" (or "ID3v2.3", "ID3v2.2") for the ID3v2 chunk, then what the format adds.
  StringList tagKinds() override;

protected:
  enum Endianness { BigEndian, LittleEndian };

  //! Opens the file; the walk runs in readChunks(), called by the format's constructor.
  File(const char *file, Endianness endianness);

  /*!
   * Walks the chunks; false (and the file invalid) when the header is not the container's.
   * `magic` is the container's first four bytes ("RIFF", "FORM"); `largeMagic` is also
   * accepted (RF64 for WAV), whose size fields of 0xFFFFFFFF stand for 64-bit ones elsewhere.
   * `largeDataLength` is the "data" length such a file states (its ds64 chunk), or -1.
   */
  bool readChunks(const ByteVector &magic, const ByteVector &largeMagic = ByteVector(),
                  long long largeDataLength = -1);
  //! The first four bytes of the file as read.
  ByteVector magic() const;
  //! The size field's byte order.
  bool isLittleEndian() const;

  //! One chunk's worth of bytes: header, body and pad byte.
  ByteVector renderChunk(const ByteVector &id, const ByteVector &data) const;
  ByteVector renderSize(unsigned int size) const;

  /*!
   * The whole of one save as changes to the chunks, applied together.
   */
  class ZEMBRA_EXPORT Plan {
  public:
    //! Replaces the chunk at `index` by `data` (a whole chunk or several); empty removes it.
    void replace(size_t index, const ByteVector &data);
    //! Adds whole chunks after the last one.
    void append(const ByteVector &data);
    bool isEmpty() const { return replaced.empty() && appended.isEmpty(); }

  private:
    friend class File;
    std::vector<std::pair<size_t, ByteVector>> replaced;
    ByteVector appended;
  };

  /*!
   * Reads the tag of the first "id3 " or "ID3 " chunk that holds one, with the factory
   * (borrowed; null for the process-wide one); without one the tag is empty. Chunks too small
   * for a tag (some recorders write empty ones), and tags that claim more bytes than their
   * chunk has, are passed over: a save writes the new tag into such a chunk.
   */
  void readID3v2Tag(const ID3v2::FrameFactory *factory);
  /*!
   * Plans the ID3v2 chunk: a tag with frames is rendered into the chunk read (or, with none
   * read, into the first empty or damaged tag chunk, else into a new `newID` chunk appended);
   * an empty tag removes the chunk read. Any further chunk holding a tag goes, so that readers
   * cannot disagree on which one counts. The tag is written as the options' ID3v2 version with
   * the padding policy's room. False when the tag cannot be rendered.
   */
  bool planID3v2(Plan &plan, const ByteVector &newID, const WriteOptions &options);
  //! The index of the ID3v2 chunk read, or -1.
  long id3v2Index() const;
  /*!
   * Plans `bytes` (whole chunks, or none) in place of the chunk at `index` without moving the
   * audio. A chunk after the audio is replaced. One ahead of it keeps its room, with the
   * filler chunks (`fillerID`, as "JUNK") that follow it: the new bytes and a filler chunk for
   * the rest, or, when they do not fit, a filler chunk over all of it and the new bytes after
   * the last chunk.
   */
  void planKeepingAudio(Plan &plan, size_t index, const ByteVector &bytes,
                        const ByteVector &fillerID);

  /*!
   * Applies a plan and fixes the container's size, through one splice of the file; the bytes
   * of every chunk not named in it stay as they are. Sets saveError(). Refused, with nothing
   * written, on a read-only file, a walk that was not complete or a container that would outgrow
   * its 32-bit size. Walks the chunks again after (finding the ID3v2 chunk anew). `caller` names
   * the save in diagnostics
   * ("RIFF::WAV::File::save()").
   */
  bool applyPlan(const Plan &plan, const char *caller);

private:
  File(const File &) = delete;
  File &operator=(const File &) = delete;

  bool holdsID3v2Tag(const Chunk &chunk);
  long findID3v2Chunk();
  unsigned int toSize(const ByteVector &v) const;

  class FilePrivate;
  FilePrivate *d;
};

} // namespace RIFF
} // namespace Zembra

#endif
