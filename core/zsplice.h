// Splice: the whole of one save as a list of edits to the file as it is, applied at once by
// File::applySplice.
#ifndef ZEMBRA_SPLICE_H
#define ZEMBRA_SPLICE_H

#include "zbytevector.h"

#include <functional>
#include <memory>
#include <vector>

namespace Zembra {

class Splice {
public:
  // The new bytes of an edit, in pieces: bytes in hand, a stretch of the file as it was before
  // the save (copied file to file in bounded buffers, never held whole), or bytes made when
  // written. Large values a save leaves alone thus never pass through memory whole.
  class Data {
  public:
    // Takes the next bytes made; false stops the making (the save then fails).
    using Sink = std::function<bool(const char *data, size_t size)>;
    // Hands the sink exactly the piece's length in bytes, in order, in pieces of any size
    // (bounded: one Ogg page at a time, say); false on failure. It may read the file being
    // saved (through readBlock, not through deferred values of that file), which holds its old
    // bytes while it runs. It may be called more than once.
    using Maker = std::function<bool(const Sink &sink)>;

    // A stretch of the file before the save that a made piece copies into its bytes as it is:
    // the `length` bytes at `offset` become the piece's bytes from `at` on. Waiting values that
    // lie there follow the save instead of being read before it.
    struct Carried {
      long offset;
      long length;
      long at;
    };

    struct Piece {
      enum Kind { Bytes, FileStretch, Made };
      Kind kind = Bytes;
      ByteVector bytes; // Bytes
      long offset = 0;  // FileStretch: where the bytes are in the file before the save
      long length = 0;  // every kind
      std::shared_ptr<const Maker> make; // Made
      std::shared_ptr<const std::vector<Carried>> carried; // Made: may be null
    };

    Data() = default;
    Data(const ByteVector &bytes);
    void append(const ByteVector &bytes);
    void append(const Data &data);
    // `length` bytes at `offset` of the file as it is before the save.
    void appendFile(long offset, long length);
    // `length` bytes made when the edit is written (see Maker); `carried`, in any order, tells
    // which old bytes the maker hands on unchanged, and where.
    void appendMade(long length, Maker make, std::vector<Carried> carried = {});

    long size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const std::vector<Piece> &pieces() const { return m_pieces; }
    // Whether every byte is in hand (no file stretch, nothing to make).
    bool isInHand() const;
    // The bytes in hand joined; only meaningful when isInHand().
    ByteVector inHand() const;

  private:
    std::vector<Piece> m_pieces;
    long m_size = 0;
  };

  /*!
   * When an edit written in place is written, so that a save stopped at any moment leaves a
   * file that reads as the old one or the new one. In this order: `Staged` edits lie where
   * nothing reads them yet (the inside of padding); `Live` edits change what is read, each on
   * its own (the one nearest the start, where formats keep their main tag, is written last);
   * the `Commit` edit, a few bytes, makes the staged edits the ones read; `Tidy` edits change
   * only bytes that nothing reads once the commit is made (the old tag, now padding). A live
   * edit or a commit that is more than one write within one page of the file cannot be made in
   * place (a kill can stop a write between pages): the file is then written anew. A save that
   * moves the audio writes all the edits at once.
   */
  enum class Phase { Staged, Live, Commit, Tidy };

  // `replaced` bytes at `offset`, both measured in the file before the splice, give way to
  // `data`. Edits may be added in any order but must not overlap.
  struct Edit {
    long offset;
    long replaced;
    Data data;
    Phase phase = Phase::Live;
  };

  void replace(long offset, long replaced, const ByteVector &data, Phase phase = Phase::Live);
  void replace(long offset, long replaced, Data data, Phase phase = Phase::Live);
  void insert(long offset, const ByteVector &data) { replace(offset, 0, data); }
  void insert(long offset, Data data) { replace(offset, 0, std::move(data)); }
  void remove(long offset, long length) { replace(offset, length, Data()); }

  bool isEmpty() const { return m_edits.empty(); }
  // The edits by offset.
  const std::vector<Edit> &edits() const { return m_edits; }
  // How much longer the file gets (negative: shorter).
  long growth() const;
  // Whether two edits overlap, one reaches past `fileLength`, or a file stretch (or carried
  // stretch) of an edit does.
  bool isValidFor(long fileLength) const;
  // Where the byte at `offset` of the old file lies afterwards (an offset inside a replaced
  // stretch maps to the start of its new bytes).
  long map(long offset) const;
  // Where the `length` bytes at `offset` of the old file lie whole afterwards: outside every
  // replaced stretch they move with the file, inside one they go where a file stretch of its
  // new bytes (or a carried stretch of a made piece) that holds them lands; -1 when they do not
  // survive the save as they are, or only in several pieces.
  long follow(long offset, long length) const;
  // Where the `length` bytes at `offset` of the old file lie afterwards, as pieces (offset,
  // length) in order: they may be split (by an insertion, or by a made piece that carries them
  // in parts). False when some of them do not survive the save as they are.
  bool follow(long offset, long length, std::vector<std::pair<long, long>> *pieces) const;

  // Whether `length` bytes at `offset` lie within one page of the file: the system copies a
  // write page by page and stops a killed program's write between pages, never inside one, so
  // such a write leaves the old bytes or the new ones.
  static bool withinOnePage(long offset, long length);

private:
  std::vector<Edit> m_edits;
};

} // namespace Zembra

#endif
