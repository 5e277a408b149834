// The reference count at the head of every implicitly shared record.
#ifndef ZEMBRA_REFCOUNTER_H
#define ZEMBRA_REFCOUNTER_H

#include <cstdint>

namespace Zembra {

// Atomic, so that copies of one value may live on different threads (a title read on a worker
// thread and shown on another, a file's values outliving it elsewhere): each copy is used by
// one thread at a time, but copies that share a record may come and go on any thread. Kept a
// plain integer in memory, with atomic operations on it, so that records holding it stay
// trivially copyable.
class RefCounter {
public:
  RefCounter() = default;
  // One more holder.
  void ref() { __atomic_fetch_add(&count_, 1u, __ATOMIC_RELAXED); }
  // Returns true when the last holder let go.
  bool deref() { return __atomic_sub_fetch(&count_, 1u, __ATOMIC_ACQ_REL) == 0; }
  // 1 means no other holder: a change in place is then safe (their last use happened before).
  unsigned int count() const { return __atomic_load_n(&count_, __ATOMIC_ACQUIRE); }

private:
  unsigned int count_ = 1;
};

// The two records every empty and every null value of a shared type point at, saving an
// allocation per such value. Never counted nor written: values living on different threads
// (one file per thread, say) then never write to the memory they share. Records that hold only
// numbers are set up before any code runs (constant initialisation); side by side, so that
// telling them from another record costs one comparison.
template <class Record> class StaticRecords {
public:
  Record *empty() { return &records_[0]; }
  Record *null() { return &records_[1]; }
  bool holds(const Record *p) const {
    return reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(records_) <
           sizeof(records_);
  }
  // One more holder of a record that is not one of these.
  void retain(Record *p) const {
    if (!holds(p))
      p->ref();
  }

private:
  Record records_[2];
};

} // namespace Zembra

#endif
