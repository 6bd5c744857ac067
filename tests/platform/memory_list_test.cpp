// The counting allocator, the work buffer and the (pointer, key) lists.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "kiv.h"

namespace {

// ---- allocator and work buffer ----

class Memory : public ::testing::Test {
 protected:
  // Each test runs between memory_begin and memory_end(false, 0), so memory_live_count starts at 0
  // and reflects only blocks allocated inside the test.
  void SetUp() override { kiv::memory_begin(); }
  void TearDown() override { kiv::memory_end(false, 0); }
};

TEST_F(Memory, CounterBalancesAllocationsAndFrees) {
  void* a = KivMemoryAlloc(16, 0);
  // A zero-byte request with the zero flag still yields a non-null block, and it is counted like
  // any other: the count after three calls is 3.
  void* b = KivMemoryAlloc(0, 1);
  void* c = KivMemoryAlloc(32, 1);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(kiv::memory_live_count(), 3);
  KivMemoryFree(b);
  // Freeing a null pointer is accepted and leaves the count at 2, the same as after freeing b
  // alone.
  KivMemoryFree(nullptr);
  EXPECT_EQ(kiv::memory_live_count(), 2);
  // A negative size is refused with null and is not counted, so the count stays at 2.
  EXPECT_EQ(KivMemoryAlloc(-1, 0), nullptr);
  EXPECT_EQ(kiv::memory_live_count(), 2);
  KivMemoryFree(a);
  KivMemoryFree(c);
  EXPECT_EQ(kiv::memory_live_count(), 0);
}

// Ending the count mid-test and allocating before beginning again shows that blocks taken and
// freed between memory_end and memory_begin leave no trace; TearDown then ends the restarted
// count.
TEST_F(Memory, NothingIsCountedOutsideTheLibraryLifetime) {
  kiv::memory_end(false, 0);
  void* block = KivMemoryAlloc(8, 1);
  ASSERT_NE(block, nullptr);
  KivMemoryFree(block);
  kiv::memory_begin();
  EXPECT_EQ(kiv::memory_live_count(), 0);
}

TEST_F(Memory, ZeroFlagClearsTheBlock) {
  // The C library's allocator fills every new block with 0xAA while the
  // perturb setting is on (blocks past its small-block cache, so 64 KiB),
  // whether the memory is fresh or reused: only the zero flag can clear it.
  // The address sanitizer's allocator takes no such setting but fills the
  // start of every new block itself.
  constexpr int kSize = 64 << 10;
  // glibc's M_PERTURB fills each new block with the complement of the given byte, 0x55 giving
  // 0xAA; mallopt returns 1 when the setting takes, and it is switched off right after the two
  // allocations so nothing later is filled.
  const bool perturbed = mallopt(M_PERTURB, 0x55) == 1;
  auto* dirty = static_cast<unsigned char*>(KivMemoryAlloc(kSize, 0));
  auto* block = static_cast<unsigned char*>(KivMemoryAlloc(kSize, 1));
  if (perturbed) mallopt(M_PERTURB, 0);
  ASSERT_NE(dirty, nullptr);
  ASSERT_NE(block, nullptr);
  // Without the flag the fill shows: the check below can fail.
  if (perturbed) {
    EXPECT_EQ(std::count(dirty, dirty + kSize, 0xAA), kSize);
  } else {
    EXPECT_LT(std::count(dirty, dirty + kSize, 0), kSize);
  }
  // With flag 1 every one of the 65536 bytes must read zero, whichever allocator is in use.
  EXPECT_EQ(std::count(block, block + kSize, 0), kSize);
  KivMemoryFree(dirty);
  KivMemoryFree(block);
}

TEST_F(Memory, WorkBufferSize) {
  int size = -1;
  EXPECT_EQ(GetMemoryPool(&size), nullptr);
  EXPECT_EQ(size, 0);
  // Before the buffer exists, GetMemoryPool returns null and writes 0 over the -1, which shows the
  // size is written even then.
  ASSERT_TRUE(kiv::memory_pool_create());
  auto* pool = static_cast<char*>(GetMemoryPool(&size));
  ASSERT_NE(pool, nullptr);
  // 0x2000001 is 32 MiB plus one byte; writing the last byte checks that the whole range is
  // usable.
  EXPECT_EQ(size, 0x2000001);
  // A null size pointer is accepted and returns the same buffer.
  EXPECT_EQ(GetMemoryPool(nullptr), pool);
  pool[size - 1] = 1;
  EXPECT_EQ(kiv::memory_live_count(), 0);  // the buffer is not counted
}

// A temporary file of `size` bytes that starts with `text`; sparse past it.
class TempFile {
 public:
  // The name is unlinked at once, so the file disappears when the descriptor closes; ftruncate
  // pads past the text with zeros, and any failed step leaves fd_ at -1 so ok() reports false.
  TempFile(const std::string& text, off_t size) {
    char name[] = "/tmp/rovel-pool-XXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    if (fd_ < 0) return;
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ftruncate(fd_, size) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~TempFile() {
    if (fd_ >= 0) close(fd_);
  }
  // All reads share one descriptor, so each call seeks back to 0; otherwise a later read would
  // start where the previous one stopped.
  int rewound() {
    lseek(fd_, 0, SEEK_SET);
    return fd_;
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

TEST_F(Memory, PoolReadChecksSizeBeforeReading) {
  ASSERT_TRUE(kiv::memory_pool_create());
  TempFile small("picture", 7);
  TempFile huge("big", 40 << 20);
  ASSERT_TRUE(small.ok() && huge.ok());

  auto* pool = static_cast<char*>(kiv::memory_pool_read(small.rewound(), 7, 16 << 20));
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(std::string(pool, 7), "picture");

  const struct {
    const char* label;
    TempFile* file;
    int64_t size;
    int64_t limit;
  } refused[] = {
      {"over the caller's limit", &small, 7, 6},
      {"larger than the buffer", &huge, 40 << 20, int64_t{1} << 40},
      {"file shorter than announced", &small, 8, 16 << 20},
      {"negative size", &small, -1, 16 << 20},
  };
  // The refusals cover a size over the caller's limit (7 against 6), 40 MiB against the 32 MiB
  // plus one buffer despite a 1 TiB limit, 8 bytes announced for a 7-byte file, and a negative
  // size; a bad descriptor is refused too.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(kiv::memory_pool_read(c.file->rewound(), c.size, c.limit), nullptr);
  }
  EXPECT_EQ(kiv::memory_pool_read(-1, 1, 16), nullptr);
}

// ---- lists ----

class Lists : public Memory {
 protected:
  // The base SetUp runs first so the list head is allocated while counting is on.
  void SetUp() override {
    Memory::SetUp();
    list_ = KivListCreate();
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    KivListRelease(list_);
    // Nodes come from the counting allocator: releasing gives all of them back.
    EXPECT_EQ(kiv::memory_live_count(), 0);
    Memory::TearDown();
  }
  std::vector<int> contents(int key) {
    std::vector<int> out;
    // Indexes rise until GetData returns null, so the vector holds every value under the key in
    // list order.
    for (uint32_t i = 0; void* data = KivListGetData(list_, key, i); ++i)
      out.push_back(*static_cast<int*>(data));
    return out;
  }

  KivList* list_ = nullptr;
  int values_[8] = {0, 1, 2, 3, 4, 5, 6, 7};
};

TEST_F(Lists, PushIsNewestFirstPushLastKeepsOrder) {
  // Pushing 0, 1, 2 to the front gives 2, 1, 0; appending 3, 4, 5 follows them.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(KivListPush(list_, &values_[i], 1), 1);
  for (int i = 3; i < 6; ++i) ASSERT_EQ(KivListPushLast(list_, &values_[i], 1), 1);
  EXPECT_EQ(contents(1), (std::vector<int>{2, 1, 0, 3, 4, 5}));
  EXPECT_EQ(KivListPush(nullptr, &values_[0], 1), 0);
  EXPECT_EQ(KivListPushLast(nullptr, &values_[0], 1), 0);
}

TEST_F(Lists, GetDataCountsWithinTheKey) {
  KivListPushLast(list_, &values_[0], 1);
  KivListPushLast(list_, &values_[1], 2);
  KivListPushLast(list_, &values_[2], 1);
  const struct {
    int key;
    uint32_t index;
    void* expected;
  } cases[] = {
      {1, 0, &values_[0]}, {1, 1, &values_[2]}, {1, 2, nullptr},
      {2, 0, &values_[1]}, {3, 0, nullptr},     {2, 0xFFFFFFFF, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << "/" << c.index);
    EXPECT_EQ(KivListGetData(list_, c.key, c.index), c.expected);
  }
  EXPECT_EQ(KivListGetDataCount(list_, 1), 2);
  EXPECT_EQ(KivListGetDataCount(list_, 3), 0);
}

TEST_F(Lists, DeleteRemovesOnlyTheFirstMatch) {
  KivListPushLast(list_, &values_[5], 1);
  KivListPushLast(list_, &values_[6], 2);
  KivListPushLast(list_, &values_[5], 3);
  // values_[5] sits under keys 1 and 3; one delete by pointer removes only the key-1 node and
  // returns 1.
  EXPECT_EQ(KivListDelete(list_, &values_[5]), 1);
  EXPECT_EQ(KivListGetDataCount(list_, 1), 0);
  EXPECT_EQ(KivListGetDataCount(list_, 3), 1);
  EXPECT_EQ(KivListDelete(list_, &values_[7]), 0);
  EXPECT_EQ(KivListGetData(list_, 2, 0), &values_[6]);
}

TEST_F(Lists, FindAndFindNextVisitEachMatchOnceFrontToBack) {
  const int keys[] = {4, 9, 4, 4, 9, 7, 4};
  // Key 4 lands at positions 0, 2, 3 and 6, which are the values the loop must visit in that
  // order.
  for (int i = 0; i < 7; ++i) KivListPushLast(list_, &values_[i], keys[i]);
  std::vector<int> visited;
  for (KivList* at = KivListFind(list_, 4); at != nullptr; at = KivListFindNext(at)) {
    visited.push_back(*static_cast<int*>(KivListGetData(at, 4, 0)));
  }
  EXPECT_EQ(visited, (std::vector<int>{0, 2, 3, 6}));

  // A position stands for the rest of the list after it.
  KivList* at = KivListFind(list_, 9);
  ASSERT_NE(at, nullptr);
  // Lookups from a position include the found node: index 0 would give values_[1], so index 1
  // gives values_[4], and the key-4 nodes from there are positions 2, 3 and 6, three in all.
  EXPECT_EQ(KivListGetData(at, 9, 1), &values_[4]);
  EXPECT_EQ(KivListGetDataCount(at, 4), 3);
  EXPECT_EQ(KivListFind(list_, 5), nullptr);

  KivList* only = KivListFind(list_, 7);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(KivListFindNext(only), nullptr);
}

TEST_F(Lists, EmptyListFindsNothing) {
  // The head of an empty list is a position with no next node.
  EXPECT_EQ(KivListFindNext(list_), nullptr);
  EXPECT_EQ(KivListFind(list_, 0), nullptr);
  EXPECT_EQ(KivListGetData(list_, 0, 0), nullptr);
  EXPECT_EQ(KivListPopFirst(list_), nullptr);
  EXPECT_EQ(KivListDelete(list_, nullptr), 0);
}

TEST_F(Lists, PopTakesTheFirstMatchPopFirstTheFront) {
  KivListPushLast(list_, &values_[0], 1);
  KivListPushLast(list_, &values_[1], 2);
  KivListPushLast(list_, &values_[2], 2);
  // Pop removes the first key-2 node, values_[1], leaving values_[2] behind values_[0] for
  // PopFirst.
  EXPECT_EQ(KivListPop(list_, 2), &values_[1]);
  EXPECT_EQ(KivListPop(list_, 3), nullptr);
  EXPECT_EQ(KivListPopFirst(list_), &values_[0]);
  EXPECT_EQ(KivListPopFirst(list_), &values_[2]);
  EXPECT_EQ(KivListPopFirst(list_), nullptr);
  EXPECT_EQ(KivListPop(list_, 2), nullptr);
  // Popped nodes go back to the allocator; only the head stays counted.
  EXPECT_EQ(kiv::memory_live_count(), 1);  // just the head
}

TEST_F(Lists, ReleaseLeavesTheDataAlone) {
  auto* owned = static_cast<int*>(KivMemoryAlloc(sizeof(int), 1));
  *owned = 42;
  KivListPush(list_, owned, 1);
  // Release frees the list's nodes but not the data: owned still reads 42 and is still counted.
  // list_ is set to null so TearDown's release does nothing.
  KivListRelease(list_);
  list_ = nullptr;
  EXPECT_EQ(*owned, 42);
  EXPECT_EQ(kiv::memory_live_count(), 1);
  KivMemoryFree(owned);
  KivListRelease(nullptr);
}

}  // namespace
