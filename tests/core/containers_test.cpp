// List and Map: copy on write, ownership of pointed-to elements, ordering.
#include "zlist.h"
#include "zmap.h"
#include "zstring.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Zembra;

namespace {
// Checks that List and Map act as independent values: a copy is taken, one side is changed, and
// the other must keep its old contents. The tests of changes run a table of lambdas, each on a
// fresh copy, and print the index of an entry that fails. The ownership tests store Counted
// pointers, whose destructor adds one to an int in the test, so the number of deletions can be
// compared after each step.
struct Counted {
  explicit Counted(int *deaths) : deaths_(deaths) {}
  virtual ~Counted() { ++*deaths_; }
  // Not owned. The int must outlive the object, so the tests declare it ahead of the lists.
  int *deaths_;
};

// Appends one by one, so order and duplicates are kept as given.
List<int> listOf(std::initializer_list<int> v) {
  List<int> l;
  for (int x : v)
    l.append(x);
  return l;
}

std::vector<int> items(const List<int> &l) {
  return std::vector<int>(l.begin(), l.end());
}
} // namespace

TEST(List, ChangesThroughACopyNeverShowInTheOriginal) {
  // Includes writes through returned references and iterators, not just calls that modify by name.
  // Each entry really alters {1, 3, 5}, so a write reaching shared storage would show.
  const std::vector<std::function<void(List<int> &)>> changes = {
      [](List<int> &l) { l.append(9); },        [](List<int> &l) { l.append(listOf({8, 9})); },
      [](List<int> &l) { l.prepend(9); },       [](List<int> &l) { l.insert(l.begin(), 9); },
      [](List<int> &l) { l.sortedInsert(2); },  [](List<int> &l) { l.clear(); },
      [](List<int> &l) { l.erase(l.find(3)); }, [](List<int> &l) { l.front() = 9; },
      [](List<int> &l) { l.back() = 9; },       [](List<int> &l) { *l.begin() = 9; },
      [](List<int> &l) { l[1] = 9; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    List<int> original = listOf({1, 3, 5});
    List<int> copy(original);
    changes[i](copy);
    EXPECT_EQ(items(original), std::vector<int>({1, 3, 5})) << i;
  }
}

TEST(List, SortedInsert) {
  // With true as second argument a value already present is not added again; without it, as in the
  // next check, 3 appears twice.
  EXPECT_EQ(items(listOf({1, 3, 5}).sortedInsert(3, true)), std::vector<int>({1, 3, 5}));
  EXPECT_EQ(items(listOf({1, 3, 5}).sortedInsert(3)), std::vector<int>({1, 3, 3, 5}));
  EXPECT_EQ(items(listOf({1, 3, 5}).sortedInsert(6, true)), std::vector<int>({1, 3, 5, 6}));
  EXPECT_EQ(items(listOf({1, 3, 5}).sortedInsert(0, true)), std::vector<int>({0, 1, 3, 5}));
}

TEST(List, AutoDeleteOwnsElements) {
  int deaths = 0;
  {
    List<Counted *> l;
    l.setAutoDelete(true);
    l.append(new Counted(&deaths));
    l.append(new Counted(&deaths));
    Counted *kept = new Counted(&deaths);
    l.append(kept);
    l.erase(l.find(kept)); // erase does not delete
    EXPECT_EQ(deaths, 0);
    // Once erased, the element belongs to the test again, so it has to be deleted here.
    delete kept;
    EXPECT_EQ(deaths, 1);

    // A detached copy carries the flag; each element is deleted once, by the last list
    // holding it.
    List<Counted *> copy(l);
    // Changing the copy makes it detach while both lists still hold the two remaining elements.
    // The null also has to pass through auto-deletion without being counted.
    copy.append(nullptr);
    EXPECT_TRUE(copy.autoDelete());
    EXPECT_TRUE(l.autoDelete());
  }
  // One from deleting kept by hand, plus one for each of the two elements the lists shared.
  EXPECT_EQ(deaths, 3);

  List<Counted *> cleared;
  cleared.setAutoDelete(true);
  cleared.append(new Counted(&deaths));
  cleared.clear();
  EXPECT_EQ(deaths, 4);
  EXPECT_TRUE(cleared.isEmpty());
}

// Whichever of two lists sharing auto-deleted elements changes first, neither frees what the
// other still holds, and no element is leaked or deleted twice.
TEST(List, AutoDeleteSurvivesDetachingEitherCopy) {
  for (bool originalChanges : {true, false}) {
    int deaths = 0;
    auto *original = new List<Counted *>;
    original->setAutoDelete(true);
    original->append(new Counted(&deaths));
    original->append(new Counted(&deaths));
    auto *copy = new List<Counted *>(*original);
    List<Counted *> &changed = originalChanges ? *original : *copy;
    List<Counted *> &other = originalChanges ? *copy : *original;
    changed.append(new Counted(&deaths));
    changed.erase(changed.begin()); // still held by the other list
    delete &other;
    // With elements A and B shared and C appended, the changed list holds B and C after the erase
    // and the other holds A and B. Deleting the other frees only A; deleting the changed one then
    // frees B and C, giving 3.
    EXPECT_EQ(deaths, 1) << originalChanges; // only the element no list holds any more
    EXPECT_EQ(changed.size(), 2u);
    delete &changed;
    EXPECT_EQ(deaths, 3) << originalChanges;
  }
}

// An iterator taken before a copy was made still erases from this list only.
TEST(List, EraseAfterACopyWasMadeLeavesTheCopy) {
  List<int> l = listOf({1, 3, 5});
  List<int>::Iterator it = l.find(3);
  const List<int> copy(l);
  l.erase(it);
  EXPECT_EQ(items(l), std::vector<int>({1, 5}));
  EXPECT_EQ(items(copy), std::vector<int>({1, 3, 5}));
}

TEST(List, Queries) {
  List<int> l = listOf({4, 5, 6});
  EXPECT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1], 5);
  EXPECT_TRUE(l.contains(6));
  EXPECT_FALSE(l.contains(7));
  EXPECT_EQ(l.front(), 4);
  EXPECT_EQ(l.back(), 6);
  EXPECT_TRUE(List<int>().isEmpty());
}

TEST(Map, InsertKeepsExistingValuesAndIndexReplaces) {
  Map<String, int> m;
  m.insert("a", 1);
  m.insert("a", 2);
  EXPECT_EQ(m["a"], 1);
  m["a"] = 3;
  EXPECT_EQ(m["a"], 3);
  EXPECT_EQ(m.size(), 1u);
  (void)m["absent"];
  // Merely reading an absent key with [] adds an entry, so use contains() or find() to probe a
  // map.
  EXPECT_EQ(m.size(), 2u);
  EXPECT_TRUE(m.contains("absent"));
}

TEST(Map, ChangesThroughACopyNeverShowInTheOriginal) {
  const std::vector<std::function<void(Map<String, int> &)>> changes = {
      [](Map<String, int> &m) { m.insert("z", 9); },
      [](Map<String, int> &m) { m.clear(); },
      [](Map<String, int> &m) { m["a"] = 9; },
      [](Map<String, int> &m) { m.erase(m.find("a")); },
      [](Map<String, int> &m) { m.begin()->second = 9; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    Map<String, int> original;
    original.insert("a", 1);
    Map<String, int> copy(original);
    changes[i](copy);
    // Stops the test here, because the next line dereferences the result of find().
    ASSERT_EQ(original.size(), 1u) << i;
    EXPECT_EQ(original.find("a")->second, 1) << i;
  }
}

TEST(Map, EraseAfterACopyWasMadeLeavesTheCopy) {
  Map<String, int> m;
  m.insert("a", 1);
  m.insert("b", 2);
  Map<String, int>::Iterator it = m.find("a");
  const Map<String, int> copy(m);
  m.erase(it);
  EXPECT_FALSE(m.contains("a"));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_TRUE(copy.contains("a"));
  EXPECT_EQ(copy.size(), 2u);
}

TEST(Map, IteratesInKeyOrder) {
  Map<String, int> m;
  m.insert("b", 1);
  m.insert("a", 2);
  m.insert("B", 3);
  std::vector<std::string> keys;
  for (auto it = m.begin(); it != m.end(); ++it)
    keys.push_back(it->first.to8Bit());
  // Keys sort by character code, so "B" (0x42) comes before "a" (0x61), whatever the order of
  // insertion.
  EXPECT_EQ(keys, std::vector<std::string>({"B", "a", "b"}));
}
