// Splice: the plan of a save, kept sorted so that it can be applied in one pass.
#include "zsplice.h"

#include <algorithm>

#include <unistd.h>

namespace Zembra {

namespace {
// Bytes appended after small bytes in hand join them; a large piece is left alone, so that
// appending to it never copies it.
const long joinLimit = 64 * 1024;
} // namespace

Splice::Data::Data(const ByteVector &bytes) {
  append(bytes);
}

// m_size grows with the piece lengths. 4 KiB after 60 KiB of bytes in hand gives one piece of
// exactly 64 KiB; one more byte then starts a new piece.
void Splice::Data::append(const ByteVector &bytes) {
  if (bytes.isEmpty()) return;
  const long n = static_cast<long>(bytes.size());
  if (!m_pieces.empty() && m_pieces.back().kind == Piece::Bytes &&
      m_pieces.back().length + n <= joinLimit) {
    m_pieces.back().bytes.append(bytes);
    m_pieces.back().length += n;
  } else {
    Piece p;
    p.kind = Piece::Bytes;
    p.bytes = bytes;
    p.length = n;
    m_pieces.push_back(std::move(p));
  }
  m_size += n;
}

// Goes through append and appendFile so that pieces meeting at the seam can join; made pieces are
// added whole, sharing their maker. `data` must be another object, as the loop walks its pieces
// while this list grows.
void Splice::Data::append(const Data &data) {
  for (const Piece &p : data.m_pieces) {
    switch (p.kind) {
    case Piece::Bytes:
      append(p.bytes);
      break;
    case Piece::FileStretch:
      appendFile(p.offset, p.length);
      break;
    case Piece::Made:
      m_pieces.push_back(p);
      m_size += p.length;
      break;
    }
  }
}

void Splice::Data::appendFile(long offset, long length) {
  if (length <= 0) return;
  // Stretches that follow each other in the file are one copy.
  if (!m_pieces.empty() && m_pieces.back().kind == Piece::FileStretch &&
      m_pieces.back().offset + m_pieces.back().length == offset) {
    m_pieces.back().length += length;
  } else {
    Piece p;
    p.kind = Piece::FileStretch;
    p.offset = offset;
    p.length = length;
    m_pieces.push_back(std::move(p));
  }
  m_size += length;
}

void Splice::Data::appendMade(long length, Maker make, std::vector<Carried> carried) {
  if (length <= 0 || !make) return;
  Piece p;
  p.kind = Piece::Made;
  p.length = length;
  // Shared, so copying a piece copies neither the maker nor the carried list; an empty list stays
  // a null pointer, which the readers test for.
  p.make = std::make_shared<const Maker>(std::move(make));
  if (!carried.empty())
    p.carried = std::make_shared<const std::vector<Carried>>(std::move(carried));
  m_pieces.push_back(std::move(p));
  m_size += length;
}

bool Splice::Data::isInHand() const {
  return std::all_of(m_pieces.begin(), m_pieces.end(),
                     [](const Piece &p) { return p.kind == Piece::Bytes; });
}

// File stretches and made pieces are passed over, so the result is the whole data only when
// isInHand() is true.
ByteVector Splice::Data::inHand() const {
  if (m_pieces.size() == 1 && m_pieces.front().kind == Piece::Bytes) return m_pieces.front().bytes;
  ByteVector joined;
  for (const Piece &p : m_pieces) {
    if (p.kind == Piece::Bytes) joined.append(p.bytes);
  }
  return joined;
}

void Splice::replace(long offset, long replaced, const ByteVector &data, Phase phase) {
  replace(offset, replaced, Data(data), phase);
}

void Splice::replace(long offset, long replaced, Data data, Phase phase) {
  if (replaced == 0 && data.isEmpty()) return;
  // upper_bound puts the edit after those at the same offset, so insertions at one place keep the
  // order of the calls.
  auto at = std::upper_bound(m_edits.begin(), m_edits.end(), offset,
                             [](long o, const Edit &e) { return o < e.offset; });
  m_edits.insert(at, Edit{offset, replaced, std::move(data), phase});
}

long Splice::growth() const {
  long g = 0;
  for (const Edit &e : m_edits)
    g += e.data.size() - e.replaced;
  return g;
}

// Edits may touch but not overlap. After a replacement of 5 bytes at 10, end is 15, so an
// insertion added later at 10 fails, while one at 15 passes.
bool Splice::isValidFor(long fileLength) const {
  long end = 0;
  for (const Edit &e : m_edits) {
    if (e.offset < end || e.replaced < 0 || e.offset + e.replaced > fileLength) return false;
    end = e.offset + e.replaced;
    for (const Data::Piece &p : e.data.pieces()) {
      if (p.kind == Data::Piece::FileStretch &&
          (p.offset < 0 || p.length > fileLength || p.offset > fileLength - p.length))
        return false;
      if (p.carried) {
        for (const Data::Carried &c : *p.carried) {
          if (c.offset < 0 || c.length <= 0 || c.length > fileLength ||
              c.offset > fileLength - c.length || c.at < 0 || c.at > p.length - c.length)
            return false;
        }
      }
    }
  }
  return true;
}

// With 10 bytes at 100 replaced by 25, 99 stays, 105 falls in the replaced range and gives 100,
// and 110 gives 125. An offset at which bytes are inserted moves behind them.
long Splice::map(long offset) const {
  long shift = 0;
  for (const Edit &e : m_edits) {
    if (offset < e.offset) break;
    if (offset < e.offset + e.replaced) return e.offset + shift;
    shift += e.data.size() - e.replaced;
  }
  return offset + shift;
}

// Gives -1 when a byte is lost or the range ends up in more than one run; an empty range is mapped
// as a plain offset.
long Splice::follow(long offset, long length) const {
  std::vector<std::pair<long, long>> pieces;
  if (!follow(offset, length, &pieces) || pieces.size() > 1) return -1;
  return pieces.empty() ? map(offset) : pieces.front().first;
}

// Untouched bytes move by the shift so far; replaced ones are looked up in the new data. With 8
// bytes inserted at 100, follow(90, 20) gives (90, 10) and (108, 10). On false, pieces may hold
// the runs found before the lost byte.
bool Splice::follow(long offset, long length, std::vector<std::pair<long, long>> *pieces) const {
  pieces->clear();
  auto add = [pieces](long at, long n) {
    if (!pieces->empty() && pieces->back().first + pieces->back().second == at)
      pieces->back().second += n;
    else
      pieces->emplace_back(at, n);
  };
  // Where new bytes hold old byte `from` unchanged: their offset afterwards and how many of the
  // old bytes from there (up to `to`) they hold in a row.
  auto copyOf = [this](long from, long to, long *at, long *n) {
    long shift = 0;
    // Searches the edits from the first, since a save may place old bytes anywhere in the new
    // file; start is the piece's offset afterwards, and the first match wins.
    for (const Edit &f : m_edits) {
      long start = f.offset + shift;
      for (const Data::Piece &p : f.data.pieces()) {
        if (p.kind == Data::Piece::FileStretch && p.offset <= from && from < p.offset + p.length) {
          *at = start + (from - p.offset);
          *n = std::min(to, p.offset + p.length) - from;
          return true;
        }
        if (p.carried) {
          for (const Data::Carried &c : *p.carried) {
            if (c.offset <= from && from < c.offset + c.length) {
              *at = start + c.at + (from - c.offset);
              *n = std::min(to, c.offset + c.length) - from;
              return true;
            }
          }
        }
        start += p.length;
      }
      shift += f.data.size() - f.replaced;
    }
    return false;
  };
  const long end = offset + length;
  long at = offset, shift = 0;
  size_t i = 0;
  while (at < end) {
    while (i < m_edits.size() && m_edits[i].offset + m_edits[i].replaced <= at) {
      shift += m_edits[i].data.size() - m_edits[i].replaced;
      ++i;
    }
    if (i == m_edits.size() || at < m_edits[i].offset) {
      // Untouched: moves with the file up to the next edit.
      const long stop = i == m_edits.size() ? end : std::min(end, m_edits[i].offset);
      add(at + shift, stop - at);
      at = stop;
      continue;
    }
    const long stop = std::min(end, m_edits[i].offset + m_edits[i].replaced);
    while (at < stop) {
      long to = 0, n = 0;
      // A match holds at least the byte asked for, so n is 1 or more and the loop moves on.
      if (!copyOf(at, stop, &to, &n)) return false;
      add(to, n);
      at += n;
    }
  }
  return true;
}

bool Splice::withinOnePage(long offset, long length) {
  // sysconf gives -1 on failure, and the lower bound then keeps the divisor positive.
  static const long page = std::max(512L, ::sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, 2 bytes at 4095 end at 4096 and so touch two pages.
  return length <= 0 || offset / page == (offset + length - 1) / page;
}

} // namespace Zembra
