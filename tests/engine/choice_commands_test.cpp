// The choice list's commands on the record, run by the real VM in process
// (no render list, so no base image ever loads): the look and hooks, the
// refusals with their log lines, the argument stack left as the script
// expects it, scene skip ending at `select`, and the save block.
#include <gtest/gtest.h>

#include <string>

#include "choice/choice.h"
#include "choice/save.h"
#include "common/bytes.h"
#include "support/vm_harness.h"

namespace {

using rovel_test::utf8;
using rovel_test::VmHarness;

class ChoiceCommands : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(VmHarness::bind()); }
};

TEST_F(ChoiceCommands, LookAndHooksAreStoredAndQueriesStartEmpty) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   jmp go
hov:    ret
lea:    ret
dec:    ret
go:     select_init @BASE, 0x102030, 0x405060, 0x708090
        select_set_process &hov, &lea, &dec
        select_lock 1
        get_select_on_key -> R1
        mov U[0], R1
        get_select_pull_key -> R1
        mov U[1], R1
        get_select_push_key -> R1
        mov U[2], R1
        select_set_offset 15, 2
        select_set_offset 0, 1
        end
)"));
  h.run();
  const rovel::ChoiceRegion& c = h.ctx().choice;
  EXPECT_EQ(c.normal_colour, 0xFF102030u) << "alpha forced opaque";
  EXPECT_EQ(c.hover_colour, 0xFF405060u);
  EXPECT_EQ(c.third_colour, 0xFF708090u);
  EXPECT_EQ(c.hover_hook, static_cast<int32_t>(h.label_offset("hov")));
  EXPECT_EQ(c.leave_hook, static_cast<int32_t>(h.label_offset("lea")));
  EXPECT_EQ(c.decide_hook, static_cast<int32_t>(h.label_offset("dec")));
  EXPECT_EQ(c.lock, 1);
  EXPECT_EQ(c.rows[15], 6) << "groups of three rows";
  EXPECT_EQ(c.rows[0], 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(h.user(k), -1) << k;
  EXPECT_EQ(h.count("select_set_process " + std::to_string(c.hover_hook) + ", " +
                    std::to_string(c.leave_hook) + ", " + std::to_string(c.decide_hook)),
            1);
}

// Each case runs its program and must leave the record without a list, the
// argument stack as it was (the sentinel 77 pushed first pops back), and
// its log line.
// Calls by code: the assembler refuses a list that is not well formed, so
// these fixtures push the arguments and call the commands themselves.
std::string raw_select() { return "        push 0\n        call 0x60001, 0\n"; }
std::string raw_item(int flags) {
  return "        push 0\n        push " + std::to_string(flags) +
         "\n        push 0\n        push 0\n        push &one\n        push \"x\"\n        call 0x60002, 0\n";
}

TEST_F(ChoiceCommands, BadInputIsRefusedWithItsLine) {
  std::string unmade17;
  for (int i = 0; i < 17; ++i) unmade17 += raw_item(0);
  struct Case {
    const char* name;
    std::string body;
    std::string line;
  };
  const Case cases[] = {
      {"an item on its own", raw_item(3), "意味のないselect命令が呼び出されました。"},
      {"offset item 16", "        select_set_offset 16, 1\n", "select_set_offset : item no error [16]"},
      {"offset item -1", "        select_set_offset -1, 1\n", "select_set_offset : item no error [-1]"},
      {"seventeen items, none made", raw_select() + unmade17, "select命令が多すぎます。"},
      {"a base image that does not load", "        select_init @NONE, 0, 0, 0\n" + raw_select() + raw_item(3),
       "select : sprite load error [NONE]"},
      {"a command inside the list", raw_select() + "        select_clear\n",
       "select命令の形式に誤りがあります。"},
      {"the code ends inside the list", raw_select() + raw_item(0), "select命令の形式に誤りがあります。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VmHarness h;
    ASSERT_TRUE(h.load(utf8(u8".entry main\nmain:   push 77\n") + c.body +
                       "        pop R1\n        mov U[0], R1\n        end\none:    end\n"));
    h.run(5);
    const rovel::ChoiceRegion& r = h.ctx().choice;
    EXPECT_EQ(r.active, 0);
    EXPECT_EQ(r.count, 0);
    for (int i = 0; i < rovel::kChoiceItemCount; ++i) EXPECT_EQ(r.base[i], nullptr);
    bool found = false;
    for (const auto& p : h.printed()) found |= p.key == 0 && p.text.find(c.line) != std::string::npos;
    EXPECT_TRUE(found) << c.line;
    EXPECT_EQ(h.user(0), 77) << "argument stack";
  }
}

TEST_F(ChoiceCommands, ListWithoutItemsWaitsAndSaysSo) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   select 0
        end_select
        mov U[0], 1
        end
)"));
  h.run(3);
  EXPECT_EQ(h.ctx().choice.active, 1);
  EXPECT_EQ(h.ctx().choice.count, 0);
  EXPECT_EQ(h.user(0), 0) << "end_select keeps waiting";
  int lines = 0;
  for (const auto& p : h.printed())
    lines += p.key == 0 && p.text.find("意味のないend_select命令が呼び出されました。") != std::string::npos;
  EXPECT_GE(lines, 2) << "every frame";
}

TEST_F(ChoiceCommands, SceneSkipEndsAtSelectWhichThenRunsAgain) {
  VmHarness h;
  ASSERT_TRUE(h.load(R"(
.entry main
main:   scene_skip 1
        mov U[0], 1
)" + raw_select() + R"(
        mov U[1], 1
        end
)"));
  h.run(1);
  EXPECT_EQ(h.user(0), 1);
  EXPECT_EQ(h.ctx().interaction.scene_skip, 0);
  EXPECT_EQ(h.count("cancel scene skip select\n"), 1);
  EXPECT_EQ(h.user(1), 0) << "the slice ended at select";
  // The select runs again, without the skip: it reads its window flag (0)
  // and, finding no items, fails on the end of the code.
  const uint32_t at = h.vm().counter;
  h.run(1);
  EXPECT_GT(h.vm().counter, at);
  EXPECT_EQ(h.count("cancel scene skip select\n"), 1);
}

TEST_F(ChoiceCommands, SaveBlockKeepsTheLookAndHooksInItsOrder) {
  VmHarness h;
  rovel::ChoiceRegion& c = h.ctx().choice;
  c.base_image = 0x10000003;
  c.normal_colour = 0xFF010203u;
  c.hover_colour = 0xFF040506u;
  c.third_colour = 0xFF070809u;
  c.hover_hook = 100;
  c.leave_hook = 200;
  c.decide_hook = 300;
  c.lock = 1;
  rovel::ByteWriter out;
  rovel::choice_save(h.ctx(), out);
  const std::string bytes = out.data();
  ASSERT_EQ(bytes.size(), rovel::kChoiceSaveSize);
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t expected[7] = {0x10000003u, 0xFF010203u, 0xFF040506u, 0xFF070809u, 100, 200, 300};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(rovel::load_u32(b + 4 * i), expected[i]) << "field " << i;

  // Loading into a fresh record gives every field back; a short block
  // changes nothing.
  VmHarness other;
  rovel::ChoiceRegion& d = other.ctx().choice;
  d.hover_hook = 5;
  rovel::ByteReader short_block(b, bytes.size() - 1);
  EXPECT_FALSE(rovel::choice_load(other.ctx(), short_block));
  EXPECT_EQ(d.hover_hook, 5);
  rovel::ByteReader in(b, bytes.size());
  ASSERT_TRUE(rovel::choice_load(other.ctx(), in));
  EXPECT_EQ(d.base_image, c.base_image);
  EXPECT_EQ(d.normal_colour, c.normal_colour);
  EXPECT_EQ(d.hover_colour, c.hover_colour);
  EXPECT_EQ(d.third_colour, c.third_colour);
  EXPECT_EQ(d.hover_hook, 100);
  EXPECT_EQ(d.leave_hook, 200);
  EXPECT_EQ(d.decide_hook, 300);
  EXPECT_EQ(d.active, 0) << "a loaded game has no list open";
}

}  // namespace
