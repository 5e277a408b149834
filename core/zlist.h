// List<T>: an implicitly shared, copy-on-write doubly linked list.
// Copies share one record, counted atomically and copied before a change: copies may be used on
// different threads, each copy by one thread at a time.
#ifndef ZEMBRA_LIST_H
#define ZEMBRA_LIST_H

#include "zrefcounter.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <memory>
#include <type_traits>
#include <vector>

namespace Zembra {

template <class T> class List {
public:
  // Iterators over the elements; the non-const ones give the list a record of its own first.
  typedef typename std::list<T>::iterator Iterator;
  typedef typename std::list<T>::const_iterator ConstIterator;

  // Empty, or a copy sharing the other's record.
  List() : d(new Private) {}
  List(const List &other) : d(other.d) { d->ref(); }
  virtual ~List() { release(); }

  // Shares the other list's record.
  List &operator=(const List &other) {
    if (d == other.d)
      return *this;
    release();
    d = other.d;
    d->ref();
    return *this;
  }

  // The first element and the end; the non-const forms detach first.
  Iterator begin() { detach(); return d->list.begin(); }
  ConstIterator begin() const { return d->list.begin(); }
  Iterator end() { detach(); return d->list.end(); }
  ConstIterator end() const { return d->list.end(); }

  // Inserts the value before the iterator's element.
  Iterator insert(Iterator it, const T &value) {
    detach();
    return d->list.insert(it, value);
  }

  // Inserts the value before the first element not less than it; with `unique`, not when an equal
  // one is there.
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

  // Adds the value at the end.
  List &append(const T &value) {
    detach();
    d->list.push_back(value);
    return *this;
  }
  // Adds every element of the other list at the end.
  List &append(const List &other) {
    detach();
    d->list.insert(d->list.end(), other.d->list.begin(), other.d->list.end());
    return *this;
  }
  // Adds the value at the start.
  List &prepend(const T &value) {
    detach();
    d->list.push_front(value);
    return *this;
  }

  // Removes every element (deleting them when autoDelete() is set).
  void clear() {
    detach();
    d->clear();
  }

  // The number of elements; whether there are none.
  unsigned int size() const { return static_cast<unsigned int>(d->list.size()); }
  bool isEmpty() const { return d->list.empty(); }

  // The first element equal to the value, or end().
  Iterator find(const T &value) {
    detach();
    Iterator it = d->list.begin();
    while (it != d->list.end() && !(*it == value))
      ++it;
    return it;
  }
  // The first element equal to the value, or end().
  ConstIterator find(const T &value) const {
    ConstIterator it = d->list.begin();
    while (it != d->list.end() && !(*it == value))
      ++it;
    return it;
  }
  // Whether an element equal to the value is in the list.
  bool contains(const T &value) const { return find(value) != d->list.end(); }

  // Removes the element; a pointed-to object is not deleted. Copies made since the iterator was
  // taken keep the element.
  Iterator erase(Iterator it) { return d->list.erase(detachAt(it)); }

  // The first and the last element; the list must not be empty.
  T &front() { detach(); return d->list.front(); }
  const T &front() const { return d->list.front(); }
  T &back() { detach(); return d->list.back(); }
  const T &back() const { return d->list.back(); }

  // The element at the index, which must lie inside the list.
  T &operator[](unsigned int i) {
    detach();
    Iterator it = d->list.begin();
    for (unsigned int k = 0; k < i; ++k)
      ++it;
    return *it;
  }
  // The element at the index, which must lie inside the list.
  const T &operator[](unsigned int i) const {
    ConstIterator it = d->list.begin();
    for (unsigned int k = 0; k < i; ++k)
      ++it;
    return *it;
  }

  // Whether the list deletes its (pointer) elements when they are removed or the last copy goes.
  // Sets the flag of the record, which every copy sharing it sees.
  void setAutoDelete(bool autoDelete) { d->autoDelete = autoDelete; }
  bool autoDelete() const { return d->autoDelete; }

  // Element-wise comparison.
  bool operator==(const List &other) const { return d == other.d || d->list == other.d->list; }
  bool operator!=(const List &other) const { return !operator==(other); }

protected:
  // Gives this list a record of its own before a change.
  void detach() {
    if (d->count() > 1) d = d->copy();
  }

private:
  // Records detached from an auto-deleting one share its elements and its flag; an element is
  // deleted by the last owning record of the group that still holds it, so that neither the
  // original nor the copy is left with freed elements or leaks them. The group is not locked:
  // an auto-deleting list and its copies stay on one thread.
  struct Private;
  struct Group {
    std::vector<Private *> members;
  };

  struct Private : RefCounter {
    ~Private() {
      clear();
      leaveGroup();
    }
    Private *copy() {
      Private *c = new Private;
      c->list = list;
      if (autoDelete && std::is_pointer<T>::value) {
        if (!group) {
          group = std::make_shared<Group>();
          group->members.push_back(this);
        }
        c->autoDelete = true;
        c->group = group;
        group->members.push_back(c);
      }
      deref();
      return c;
    }
    void clear() {
      deleteElements(std::is_pointer<T>());
      list.clear();
    }
    template <class U> void deleteElements(U) {
      if constexpr (U::value) {
        if (!autoDelete) return;
        for (auto &p : list) {
          if (!heldElsewhere(p)) delete p;
        }
      }
    }
    bool heldElsewhere(const T &p) const {
      if (!group) return false;
      for (const Private *m : group->members) {
        if (m != this && m->autoDelete &&
            std::find(m->list.begin(), m->list.end(), p) != m->list.end())
          return true;
      }
      return false;
    }
    void leaveGroup() {
      if (group)
        group->members.erase(std::find(group->members.begin(), group->members.end(), this));
    }
    bool autoDelete = false;
    std::list<T> list;
    std::shared_ptr<Group> group;
  };

  // Detaches and returns the iterator's counterpart in the list's own record.
  Iterator detachAt(Iterator it) {
    if (d->count() <= 1) return it;
    const auto index = std::distance(d->list.begin(), it);
    detach();
    Iterator mine = d->list.begin();
    std::advance(mine, index);
    return mine;
  }

  void release() {
    if (d->deref())
      delete d;
  }

  Private *d;
};

} // namespace Zembra

#endif
