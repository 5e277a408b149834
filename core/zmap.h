// Map<Key, T>: an implicitly shared, copy-on-write ordered map with unique keys.
// Copies share one record, counted atomically and copied before a change: copies may be used on
// different threads, each copy by one thread at a time.
#ifndef ZEMBRA_MAP_H
#define ZEMBRA_MAP_H

#include "zrefcounter.h"

#include <map>

namespace Zembra {

template <class Key, class T> class Map {
public:
  // Iterators over the (key, value) pairs in key order; the non-const ones detach first.
  typedef typename std::map<Key, T>::iterator Iterator;
  typedef typename std::map<Key, T>::const_iterator ConstIterator;

  // Empty, or a copy sharing the other's record.
  Map() : d(new Private) {}
  Map(const Map &other) : d(other.d) { d->ref(); }
  virtual ~Map() { release(); }

  // Shares the other map's record.
  Map &operator=(const Map &other) {
    if (d == other.d)
      return *this;
    release();
    d = other.d;
    d->ref();
    return *this;
  }

  // The first pair and the end; the non-const forms detach first.
  Iterator begin() { detach(); return d->map.begin(); }
  ConstIterator begin() const { return d->map.begin(); }
  Iterator end() { detach(); return d->map.end(); }
  ConstIterator end() const { return d->map.end(); }

  // Leaves the value of a key that is already present unchanged.
  Map &insert(const Key &key, const T &value) {
    detach();
    d->map.insert(std::make_pair(key, value));
    return *this;
  }

  // Removes every pair.
  void clear() {
    detach();
    d->map.clear();
  }

  // The number of pairs; whether there are none.
  unsigned int size() const { return static_cast<unsigned int>(d->map.size()); }
  bool isEmpty() const { return d->map.empty(); }

  // The pair of the key, or end(); whether the key is present.
  Iterator find(const Key &key) {
    detach();
    return d->map.find(key);
  }
  // The pair of the key, or end(); whether the key is present.
  ConstIterator find(const Key &key) const { return d->map.find(key); }
  bool contains(const Key &key) const { return d->map.find(key) != d->map.end(); }

  // Removes the pair; copies made since the iterator was taken keep it.
  void erase(Iterator it) {
    if (d->count() > 1) {
      const Key key = it->first;
      detach();
      it = d->map.find(key);
    }
    d->map.erase(it);
  }
  // The value of the key, inserted default-made when absent; detaches first.
  T &operator[](const Key &key) {
    detach();
    return d->map[key];
  }

protected:
  // Gives this map a record of its own before a change.
  void detach() {
    if (d->count() > 1) {
      Private *copy = new Private;
      copy->map = d->map;
      d->deref();
      d = copy;
    }
  }

private:
  struct Private : RefCounter {
    std::map<Key, T> map;
  };

  void release() {
    if (d->deref())
      delete d;
  }

  Private *d;
};

} // namespace Zembra

#endif
