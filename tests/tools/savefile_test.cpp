// The slot file's summary reader and the word packing of the previous data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/savefile.h"

namespace {

using namespace rovel::format;

std::vector<uint8_t> words(const std::vector<uint32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

std::vector<uint8_t> pack(const std::vector<uint8_t>& in, size_t capacity = kSnapshotCapacity) {
  std::vector<uint8_t> out(capacity);
  const size_t n = pack_words(in.data(), in.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

// Runs around the count byte's limit and the eight-entry group edge, each
// packed to the size the layout gives and back to the same words.
TEST(WordPacking, RunsAndGroupsPackToTheirSizeAndBack) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;
    size_t packed;
  };
  std::vector<Case> cases;
  cases.push_back({"one word", {7}, 1 + 4});
  cases.push_back({"a run of 2", {7, 7}, 1 + 5});
  cases.push_back({"a run of 256", std::vector<uint32_t>(256, 9), 1 + 5});
  cases.push_back({"a run of 257", std::vector<uint32_t>(257, 9), 1 + 5 + 4});
  std::vector<uint32_t> eight{1, 2, 3, 4, 5, 6, 7, 8};
  cases.push_back({"eight different", eight, 1 + 32});
  std::vector<uint32_t> nine = eight;
  nine.push_back(9);
  cases.push_back({"nine different", nine, 1 + 32 + 1 + 4});
  std::vector<uint32_t> mixed{1, 1, 1, 2, 3, 3};
  cases.push_back({"runs and singles", mixed, 1 + 5 + 4 + 5});
  for (const Case& c : cases) {
    const std::vector<uint8_t> in = words(c.values);
    const std::vector<uint8_t> packed = pack(in);
    EXPECT_EQ(packed.size(), c.packed) << c.name;
    std::vector<uint8_t> back(in.size());
    EXPECT_TRUE(unpack_words(packed.data(), packed.size(), back.data(), back.size())) << c.name;
    EXPECT_EQ(back, in) << c.name;
  }
  // The flag bits: a run of 2 sets bit 0 and counts one repeat.
  const std::vector<uint8_t> two = pack(words({7, 7}));
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[5], 1);
}

// A megabyte without repeats packs to more than a megabyte: it does not fit
// the previous buffer, and the packer says so instead of writing past it.
TEST(WordPacking, DataThatDoesNotFitIsRefused) {
  std::mt19937 random(3);
  std::vector<uint32_t> values(kSnapshotCapacity / 4);
  for (uint32_t& v : values) v = random();
  const std::vector<uint8_t> in = words(values);
  std::vector<uint8_t> out(kSnapshotCapacity);
  EXPECT_EQ(pack_words(in.data(), in.size(), out.data(), out.size()), 0u);
  // With room it fits and comes back.
  out.resize(kSnapshotCapacity + kSnapshotCapacity / 32 + 1);
  const size_t n = pack_words(in.data(), in.size(), out.data(), out.size());
  ASSERT_GT(n, 0u);
  std::vector<uint8_t> back(in.size());
  ASSERT_TRUE(unpack_words(out.data(), n, back.data(), back.size()));
  EXPECT_EQ(back, in);
  EXPECT_EQ(pack_words(in.data(), 6, out.data(), out.size()), 0u);  // not whole words
}

TEST(WordPacking, DamagedPackedDataIsRefused) {
  const std::vector<uint8_t> in = words({1, 1, 1, 2, 3, 4, 5, 6, 7, 8, 8});
  const std::vector<uint8_t> packed = pack(in);
  std::vector<uint8_t> back(in.size());
  for (size_t cut = 0; cut < packed.size(); ++cut)
    EXPECT_FALSE(unpack_words(packed.data(), cut, back.data(), back.size())) << "cut at " << cut;
  std::vector<uint8_t> longer = packed;
  longer.push_back(0);
  EXPECT_FALSE(unpack_words(longer.data(), longer.size(), back.data(), back.size()));
  // A count that runs past the size expected.
  std::vector<uint8_t> big = pack(words({5, 5}));
  big[5] = 200;
  std::vector<uint8_t> small(8);
  EXPECT_FALSE(unpack_words(big.data(), big.size(), small.data(), small.size()));
}

std::string slot(uint32_t w, uint32_t h, uint32_t t, size_t tail) {
  std::string bytes(kSlotThumbnailOffset, '\0');
  std::memcpy(bytes.data() + kSlotWidthOffset, &w, 4);
  std::memcpy(bytes.data() + kSlotHeightOffset, &h, 4);
  std::memcpy(bytes.data() + kSlotThumbnailSizeOffset, &t, 4);
  std::memcpy(bytes.data() + kSlotSummaryOffset, "abc", 4);
  bytes.resize(kSlotThumbnailOffset + tail);
  return bytes;
}

TEST(SlotSummary, SizesMustAccountForTheFile) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"default thumbnail", slot(128, 72, 36864, 36864 + 4096), true},
      {"2 x 2 thumbnail", slot(2, 2, 16, 16 + 4096 + 100), true},
      {"cut in the header", slot(128, 72, 36864, 36864 + 4096).substr(0, 540), false},
      {"no room for the user memory", slot(128, 72, 36864, 36864 + 4095), false},
      {"size is not w*h*4", slot(128, 72, 36868, 36868 + 4096), false},
      {"zero width", slot(0, 72, 0, 4096), false},
      {"wrapping size", slot(0x8000, 0x8000, 0, 4096), false},
      {"over a megabyte", slot(2, 2, 16, kSnapshotCapacity), false},
  };
  for (const Case& c : cases) {
    SlotSummary s{};
    EXPECT_EQ(read_slot_summary(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &s), c.valid)
        << c.name;
  }
  // An unterminated summary reads terminated.
  std::string bytes = slot(2, 2, 16, 16 + 4096);
  std::memset(bytes.data() + kSlotSummaryOffset, 'x', kSlotSummarySize);
  SlotSummary s{};
  ASSERT_TRUE(read_slot_summary(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &s));
  EXPECT_EQ(std::strlen(s.summary), kSlotSummarySize - 1);
  // User memory: found by the file's own thumbnail size, in range only.
  EXPECT_EQ(slot_user_memory_offset(s, 0), kSlotThumbnailOffset + 16);
  EXPECT_EQ(slot_user_memory_offset(s, 1023), kSlotThumbnailOffset + 16 + 4092);
  EXPECT_EQ(slot_user_memory_offset(s, 1024), 0u);
  EXPECT_EQ(slot_user_memory_offset(s, -1), 0u);
}

}  // namespace
