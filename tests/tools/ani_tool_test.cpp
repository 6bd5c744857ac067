// The .ani writer and rvtool's ani command.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/ani.h"
#include "support/rvtool_run.h"
#include "support/temp_folder.h"

namespace {

uint32_t word_at(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Little-endian: the byte at `at` is the lowest.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

// A small program through the command line: operations in order with their
// little-endian words, label n at size - 12 - 4n, the unused word, then the
// entry point in the last 4 bytes.
TEST(AniTool, MakeLaysOutCodeLabelsAndEntry) {
  rovel_test::TempFolder dir("ani");
  dir.write("glide.txt", R"(# a glide with a child
        child 2 1
entry
label 0
        move -5 0x10 0 250   # dx dy dz time
        yield
        jump 0
label 2
        end_keep
label 1
        raw 0x99 7
)");
  const rovel_test::ToolResult r =
      rovel_test::rvtool(dir, {"ani", "make", dir / "glide.txt", dir / "glide.ani"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string b = dir.read("glide.ani");
  // child(9) move(17) yield(1) jump(5) end_keep(1) raw(5) = 38 bytes of code.
  const size_t code = 9 + 17 + 1 + 5 + 1 + 5;
  // 38 code bytes, three label words, the unused word and the entry word: 58 bytes in all.
  ASSERT_EQ(b.size(), code + 3 * 4 + 8);
  EXPECT_EQ(static_cast<uint8_t>(b[0]), rovel::format::kAniChild);
  EXPECT_EQ(word_at(b, 1), 2u);
  EXPECT_EQ(word_at(b, 5), 1u);
  EXPECT_EQ(static_cast<uint8_t>(b[9]), rovel::format::kAniMove);
  // dx -5 is stored as its 32-bit two's complement. dz at offset 18 and jump's target word at 28
  // are not checked.
  EXPECT_EQ(word_at(b, 10), 0xFFFFFFFBu);
  EXPECT_EQ(word_at(b, 14), 0x10u);
  EXPECT_EQ(word_at(b, 22), 250u);
  EXPECT_EQ(static_cast<uint8_t>(b[26]), rovel::format::kAniYield);
  EXPECT_EQ(static_cast<uint8_t>(b[27]), rovel::format::kAniJump);
  EXPECT_EQ(static_cast<uint8_t>(b[32]), rovel::format::kAniEndKeep);
  EXPECT_EQ(static_cast<uint8_t>(b[33]), 0x99);
  EXPECT_EQ(word_at(b, 34), 7u);
  // Label 0 is at 9, right after child. end_keep, carrying label 2, sits at 9 + 17 + 1 + 5 = 32,
  // and raw, carrying label 1, at 33. The label words run backwards from the end: label 0 at size
  // - 12, label 1 at size - 16, label 2 at size - 20.
  const uint32_t labels[] = {9, 33, 32};  // label 0, 1, 2
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(word_at(b, b.size() - 12 - 4 * n), labels[n]) << n;
  EXPECT_EQ(word_at(b, b.size() - 8), 0u);
  // entry is written before label 0, so it marks the move at offset 9.
  EXPECT_EQ(word_at(b, b.size() - 4), 9u);  // entry
}

TEST(AniTool, MistakesNameTheirLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"move 1 2 3\n", "line 1: move takes 4 arguments"},
      {"\nwobble 1\n", "line 2: unknown operation 'wobble'"},
      {"wait 1x\n", "line 1: bad number '1x'"},
      {"label 0\nlabel 0\n", "line 2: label 0 defined twice"},
      {"jump 3\n", "line 1: label 3 is not defined"},
      {"label 1\nchild 8 1\n", "line 2: child number must be 0-7"},
      {"raw 256\n", "line 1: raw needs a byte 0-255 and any words"},
  };
  for (const auto& c : cases) {
    std::string out, error;
    EXPECT_FALSE(rovel::format::ani_assemble(c.text, &out, &error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  rovel_test::TempFolder dir("ani");
  dir.write("bad.txt", "end\nwobble\n");
  const rovel_test::ToolResult r = rovel_test::rvtool(dir, {"ani", "make", dir / "bad.txt", dir / "bad.ani"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("line 2: unknown operation 'wobble'"), std::string::npos) << r.err;
  // Without an output path the command exits with 2, not the 1 used for an assembly error.
  EXPECT_EQ(rovel_test::rvtool(dir, {"ani", "make", dir / "bad.txt"}).code, 2);
}

}  // namespace
