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

  // Removes the element; a pointed-to object is not deleted. Copies made since the iterator was
  // taken keep the element.
  Iterator erase(Iterator it) { return d->list.erase(detachAt(it)); }

  T &front() { detach(); return d->list.front(); }
  const T &front() const { return d->list.front(); }
  T &back() { detach(); return d->list.back(); }
  const T &back() const { return d->list.back(); }

  T &operator[](unsigned int i) {
    detach();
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

  // Sets the flag of the record, which every copy sharing it sees.
  void setAutoDelete(bool autoDelete) { d->autoDelete = autoDelete; }
  bool autoDelete() const { return d->autoDelete; }

  bool operator==(const List &other) const { return d == other.d || d->list == other.d->list; }
  bool operator!=(const List &other) const { return !operator==(other); }

protected:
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
