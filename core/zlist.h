// List<T>: an implicitly shared, copy-on-write doubly linked list.
#ifndef ZEMBRA_LIST_H
#define ZEMBRA_LIST_H

#include "zrefcounter.h"

#include <list>
#include <type_traits>

namespace Zembra {

template <class T> class List {
public:
  typedef typename std::list<T>::iterator Iterator;
  typedef typename std::list<T>::const_iterator ConstIterator;

  List() : d(new Private) {}
  List(const List &other) : d(other.d) { d->ref(); }
  virtual ~List() { release(); }

  List &operator=(const List &other) {
    if (d == other.d)
      return *this;
    release();
    d = other.d;
    d->ref();
    return *this;
  }

  Iterator begin() { detach(); return d->list.begin(); }
  ConstIterator begin() const { return d->list.begin(); }
  Iterator end() { detach(); return d->list.end(); }
  ConstIterator end() const { return d->list.end(); }

  Iterator insert(Iterator it, const T &value) {
    detach();
    return d->list.insert(it, value);
  }

  List &sortedInsert(const T &value, bool unique = false) {
    detach();
    Iterator it = d->list.begin();
    while (it != d->list.end() && *it < value)
      ++it;
    if (unique && it != d->list.end() && *it == value)
      return *this;
    d->list.insert(it, value);
    return *this;
  }

  List &append(const T &value) {
    detach();
    d->list.push_back(value);
    return *this;
  }
  List &append(const List &other) {
    detach();
    d->list.insert(d->list.end(), other.d->list.begin(), other.d->list.end());
    return *this;
  }
  List &prepend(const T &value) {
    detach();
    d->list.push_front(value);
    return *this;
  }

  void clear() {
    detach();
    d->clear();
  }

  unsigned int size() const { return static_cast<unsigned int>(d->list.size()); }
  bool isEmpty() const { return d->list.empty(); }

  Iterator find(const T &value) {
    detach();
    Iterator it = d->list.begin();
    while (it != d->list.end() && !(*it == value))
      ++it;
    return it;
  }
  ConstIterator find(const T &value) const {
    ConstIterator it = d->list.begin();
    while (it != d->list.end() && !(*it == value))
      ++it;
    return it;
  }
  bool contains(const T &value) const { return find(value) != d->list.end(); }

  // Removes the element from the current record; a pointed-to object is not deleted.
  Iterator erase(Iterator it) { return d->list.erase(it); }

  T &front() { detach(); return d->list.front(); }
  const T &front() const { return d->list.front(); }
  T &back() { detach(); return d->list.back(); }
  const T &back() const { return d->list.back(); }

  T &operator[](unsigned int i) {
    Iterator it = d->list.begin();
    for (unsigned int k = 0; k < i; ++k)
      ++it;
    return *it;
  }
  const T &operator[](unsigned int i) const {
    ConstIterator it = d->list.begin();
    for (unsigned int k = 0; k < i; ++k)
      ++it;
    return *it;
  }

  void setAutoDelete(bool autoDelete) { d->autoDelete = autoDelete; }
  bool autoDelete() const { return d->autoDelete; }

  bool operator==(const List &other) const { return d == other.d || d->list == other.d->list; }
  bool operator!=(const List &other) const { return !operator==(other); }

protected:
  void detach() {
    if (d->count() > 1) {
      Private *copy = new Private;
      copy->list = d->list;
      d->deref();
      d = copy;
    }
  }

private:
  struct Private : RefCounter {
    ~Private() { clear(); }
    void clear() {
      deleteElements(std::is_pointer<T>());
      list.clear();
    }
    void deleteElements(std::true_type) {
      if (autoDelete) {
        for (auto &p : list)
          delete p;
      }
    }
    void deleteElements(std::false_type) {}
    bool autoDelete = false;
    std::list<T> list;
  };

  void release() {
    if (d->deref())
      delete d;
  }

  Private *d;
};

} // namespace Zembra

#endif
