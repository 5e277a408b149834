// The reference count at the head of every implicitly shared record.
#ifndef ZEMBRA_REFCOUNTER_H
#define ZEMBRA_REFCOUNTER_H

namespace Zembra {

// A plain, non-atomic counter: shared values are used from one thread at a time.
class RefCounter {
public:
  RefCounter() = default;
  // One more holder.
  void ref() { ++count_; }
  // Returns true when the last holder let go.
  bool deref() { return --count_ == 0; }
  unsigned int count() const { return count_; }

private:
  unsigned int count_ = 1;
};

} // namespace Zembra

#endif
