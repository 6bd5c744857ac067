// The generator's exact sequence and the saving and replaying of the table.
#include <gtest/gtest.h>

#include <vector>

#include "core/core.h"
#include "kiv.h"

namespace {

class Random : public ::testing::Test {
 protected:
  // Destroys the generator after each test, so each test's random_create starts from a fresh
  // state.
  void TearDown() override { kiv::random_destroy(); }
};

// Draws `count` values in order with KivRandomEx, which reads from the table.
std::vector<int> draw(int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(KivRandomEx());
  return values;
}

TEST_F(Random, TableIsFilledFromTheGeneratorAndWraps) {
  ASSERT_TRUE(kiv::random_create(3, 1));
  // A 3-entry table seeded with 1 holds the generator's first three values, and draws cycle
  // through them: the seventh draw reads index 6 % 3 = 0, so it gives 41 again.
  EXPECT_EQ(draw(7), (std::vector<int>{41, 18467, 6334, 41, 18467, 6334, 41}));
}

TEST_F(Random, GeneratorContinuesAfterTheTable) {
  if (KivDebugIs()) GTEST_SKIP() << "debug mode draws from the table";
  ASSERT_TRUE(kiv::random_create(3, 1));
  // KivRandom goes on past the three values already used to fill the table, giving the generator's
  // fourth and fifth outputs.
  EXPECT_EQ(KivRandom(), 26500);
  EXPECT_EQ(KivRandom(), 19169);
  // Reset refills from where the generator stands and starts the table over.
  KivRandomEx();
  // Reset reports the table size, 3.
  EXPECT_EQ(KivRandomReset(), 3);
  EXPECT_EQ(draw(3), (std::vector<int>{15724, 11478, 29358}));
}

TEST_F(Random, ValuesStayInFifteenBits) {
  ASSERT_TRUE(kiv::random_create(4096, 12345));
  for (int value : draw(4096)) {
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 0x7FFF);
  }
}

TEST_F(Random, SavedTableReplaysTheSequence) {
  ASSERT_TRUE(kiv::random_create(16, 777));
  // Five draws move the table position forward, so the replay below shows that SetSeed starts
  // again from entry 0.
  draw(5);
  std::vector<int> saved(16);
  EXPECT_EQ(KivRandomGetSeed(saved.data(), 16), 16);
  const std::vector<int> from_start = [&] {
    KivRandomSetSeed(saved.data(), 16);
    return draw(40);
  }();

  KivRandomReset();
  // Reset refilled the table with new values, so the restore that follows has something to undo.
  ASSERT_NE(draw(16), saved);
  EXPECT_EQ(KivRandomSetSeed(saved.data(), 16), 16);
  EXPECT_EQ(draw(40), from_start);
  // Forty draws wrap the 16-entry table: draw i reads entry i % 16.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(from_start[i], saved[i % 16]);
}

TEST_F(Random, SeedCopiesAreClampedToTheTable) {
  ASSERT_TRUE(kiv::random_create(4, 1));
  std::vector<int> out(8, -1);
  EXPECT_EQ(KivRandomGetSeed(out.data(), 8), 4);
  // Only min(8, 4) = 4 entries are copied, and the rest of `out` keeps -1.
  EXPECT_EQ(out, (std::vector<int>{41, 18467, 6334, 26500, -1, -1, -1, -1}));

  const int two[] = {5, 6};
  KivRandomEx();
  EXPECT_EQ(KivRandomSetSeed(two, 2), 2);  // also starts over
  // Only entries 0 and 1 are overwritten: entries 2 and 3 keep 6334 and 26500, and the fifth draw
  // wraps back to 5.
  EXPECT_EQ(draw(5), (std::vector<int>{5, 6, 6334, 26500, 5}));

  const std::vector<int> many(10, 9);
  EXPECT_EQ(KivRandomSetSeed(many.data(), 10), 4);
  // A null buffer copies nothing.
  EXPECT_EQ(KivRandomGetSeed(nullptr, 4), 0);
}

TEST_F(Random, NoTableGivesZeroes) {
  ASSERT_TRUE(kiv::random_create(0, 1));
  // With an empty table, draws give 0 and every copy or reset reports 0 entries.
  EXPECT_EQ(KivRandomEx(), 0);
  int out = -1;
  EXPECT_EQ(KivRandomGetSeed(&out, 1), 0);
  EXPECT_EQ(out, -1);
  EXPECT_EQ(KivRandomReset(), 0);
}

}  // namespace
