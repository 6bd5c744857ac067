// Button groups with real sprites, in-process: the library's objects are
// linked into this program and the button pictures are loaded from a temp
// folder. Covers the save block field by field, the refusal of bad script
// arguments, and the message window's linked group.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buttons/buttons.h"
#include "buttons/save.h"
#include "common/bytes.h"
#include "files/files.h"
#include "format/image.h"
#include "support/render_world.h"
#include "support/temp_folder.h"
#include "text/internal.h"

namespace {

using rovel::format::Picture;

// A sheet of `rows` cells of 64 x 32, each row its own colour, placed at
// (x, y) by its header.
std::string sheet(int rows, int x, int y) {
  Picture p(64, 32 * rows);
  for (int r = 0; r < rows; ++r)
    for (int j = 0; j < 32; ++j)
      for (int i = 0; i < 64; ++i)
        p.at(i, r * 32 + j) = 0xFF000000u | static_cast<uint32_t>(0x203040 * (r + 1));
  rovel::format::GeOptions o;
  o.x = x;
  o.y = y;
  o.cell_width = 64;
  o.cell_height = 32;
  std::string out, error;
  EXPECT_TRUE(rovel::format::ge_encode(p, o, &out, &error)) << error;
  return out;
}

std::vector<std::string>& printed() {
  static std::vector<std::string> lines;
  return lines;
}

class ButtonWorld : public rovel_test::RenderWorld {
 protected:
  void SetUp() override {
    RenderWorld::SetUp();
    folder_.write("BTN_A.pgd", sheet(6, 100, 100));
    folder_.write("BTN_B.pgd", sheet(3, 300, 100));
    ASSERT_TRUE(kiv::files_create());
    ASSERT_EQ(KivSystemPathSet(folder_.path().c_str()), 1);
    saved_ = rovel::vm_platform();
    printed().clear();
    rovel::vm_platform().sink = [](int key, const char* text) {
      if (key == 0) printed().push_back(text);
    };
  }
  void TearDown() override {
    rovel::vm_platform() = saved_;
    if (ctx_) rovel::buttons_reset(*ctx_);
    RenderWorld::TearDown();
    kiv::files_destroy();
  }

  rovel::ButtonGroup& group(int g) { return ctx_->buttons.groups[g]; }
  rovel::RenderSlot& slot(int g, int b) {
    return ctx_->layers.slots[rovel::kButtonSlotBase + g * rovel::kButtonsPerGroup + b];
  }
  KivSprite* sprite(int g, int b) { return slot(g, b).in_use ? slot(g, b).sprite : nullptr; }
  // The cell row a button shows.
  int row(int g, int b) {
    KivRect r{};
    KivSpriteGetRect(sprite(g, b), &r);
    return r.top / 32;
  }
  bool logged(const std::string& line) {
    for (const std::string& p : printed())
      if (p == line) return true;
    return false;
  }
  std::string save() {
    rovel::ByteWriter out;
    rovel::buttons_save(*ctx_, out);
    return out.data();
  }
  bool load(const std::string& bytes) {
    rovel::ByteReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return rovel::buttons_load(*ctx_, in);
  }

  rovel_test::TempFolder folder_{"buttons"};
  rovel::VmPlatform saved_{};
};

constexpr size_t kButtonBytes = 4 + 24 + 76 + 116;  // file, entry, sprite, placement

TEST_F(ButtonWorld, SaveBlockKeepsGroupsZeroToThreeFieldByField) {
  run(R"(
.entry main
main:   btn_init 0, none, none
        btn_set 0, 0, @BTN_A, &c, &h, &l, 1
        btn_set 0, 5, @BTN_B, 0, 0, 0, 0x10001
        btn_set_pos 0, 5, 300, 200
        btn_set_tips 0, 0, 77
        btn_link 0, 0, 5
        btn_expansion 0, 5, 4
        btn_expansion 0, 0, 1
        btn_set_alpha 0, 0, 128
        btn_hide 0, 5
        btn_init 5, none, none
        btn_set 5, 0, @BTN_A, 0, 0, 0, 1
        run_no_wait
        end
c:      ret
h:      ret
l:      ret
)");
  ASSERT_NE(sprite(0, 0), nullptr);
  ASSERT_NE(sprite(0, 5), nullptr);
  ASSERT_NE(sprite(5, 0), nullptr);
  EXPECT_TRUE(KivSpriteViewIs(sprite(0, 0)));
  EXPECT_FALSE(KivSpriteViewIs(sprite(0, 5)));
  const rovel::ButtonEntry e0 = group(0).buttons[0];
  ASSERT_NE(e0.click, 0u);
  ASSERT_NE(e0.hover, e0.click);

  const std::string block = save();
  // Group 0: its word, two sounds, five roles, 128 file words and two
  // buttons; groups 1-3: their word alone.
  ASSERT_EQ(block.size(), 4u + 8 + 20 + 128 * 4 + 2 * (kButtonBytes - 4) + 3 * 4);
  EXPECT_EQ(rovel::load_u32(reinterpret_cast<const uint8_t*>(block.data())), 1u);
  EXPECT_EQ(rovel::load_u32(reinterpret_cast<const uint8_t*>(block.data()) + 4), rovel::kNoReference);
  const auto* b0 = reinterpret_cast<const uint8_t*>(block.data()) + 32;  // button 0
  EXPECT_NE(rovel::load_u32(b0), 0u);                                    // its file
  EXPECT_EQ(rovel::load_u32(b0 + 4), 0u);                                // no slot address
  EXPECT_EQ(rovel::load_u32(b0 + 8), e0.click);
  EXPECT_EQ(rovel::load_u32(b0 + 12), e0.hover);
  EXPECT_EQ(rovel::load_u32(b0 + 16), e0.leave);
  EXPECT_EQ(rovel::load_u32(b0 + 20), 5u);   // link
  EXPECT_EQ(rovel::load_u32(b0 + 24), 77u);  // tips
  // Roles: skip 0, auto none, voice none, name plate 5, voice none.
  const auto* roles = reinterpret_cast<const uint8_t*>(block.data()) + 12;
  EXPECT_EQ(rovel::load_u32(roles), 0u);
  EXPECT_EQ(static_cast<int32_t>(rovel::load_u32(roles + 4)), -1);
  EXPECT_EQ(rovel::load_u32(roles + 12), 5u);

  // Damaged blocks change nothing: cut short, or a role past the group.
  EXPECT_FALSE(load(block.substr(0, block.size() - 5)));
  std::string bad = block;
  bad[12] = static_cast<char>(200);
  EXPECT_FALSE(load(bad));
  EXPECT_EQ(sprite(5, 0) != nullptr, true);
  EXPECT_EQ(group(0).buttons[0].tips, 77);

  rovel::vm_reset_all(*ctx_);
  ASSERT_EQ(group(0).initialised, 0);
  ASSERT_EQ(sprite(0, 0), nullptr);
  ASSERT_TRUE(load(block));
  EXPECT_EQ(group(0).initialised, 1);
  EXPECT_EQ(group(5).initialised, 0);
  EXPECT_EQ(sprite(5, 0), nullptr);
  ASSERT_NE(sprite(0, 0), nullptr);
  ASSERT_NE(sprite(0, 5), nullptr);
  EXPECT_EQ(group(0).buttons[0].click, e0.click);
  EXPECT_EQ(group(0).buttons[0].hover, e0.hover);
  EXPECT_EQ(group(0).buttons[0].leave, e0.leave);
  EXPECT_EQ(group(0).buttons[0].link, 5);
  EXPECT_EQ(group(0).buttons[5].link, 0);
  EXPECT_EQ(group(0).buttons[0].tips, 77);
  EXPECT_EQ(group(0).roles[rovel::kRoleSkip], 0);
  EXPECT_EQ(group(0).roles[rovel::kRoleName], 5);
  EXPECT_EQ(slot(0, 5).position[0], 300);
  EXPECT_EQ(slot(0, 5).position[1], 200);
  EXPECT_EQ(slot(0, 0).colour >> 24, 128u);
  EXPECT_TRUE(KivSpriteViewIs(sprite(0, 0)));
  EXPECT_FALSE(KivSpriteViewIs(sprite(0, 5)));
  // The entry flags are not in the block: every button decides on a push.
  EXPECT_EQ(group(0).buttons[5].flags, rovel::kBtnDecideOnPush);
  EXPECT_EQ(save(), block);

  // Every cut of the block is refused; bytes changed at random either load
  // or are refused, and never reach past the block.
  for (size_t n = 0; n < block.size(); n += 5) ASSERT_FALSE(load(block.substr(0, n))) << n;
  uint32_t seed = 12345;
  for (int round = 0; round < 300; ++round) {
    std::string mutated = block;
    for (int k = 0; k < 4; ++k) {
      seed = seed * 1103515245u + 12345u;
      mutated[(seed >> 8) % mutated.size()] = static_cast<char>(seed >> 24);
    }
    load(mutated);
  }
  rovel::vm_reset_all(*ctx_);
}

TEST_F(ButtonWorld, BadArgumentsAreRefusedWithTheirLogLine) {
  struct Case {
    const char* line;
    const char* log;  // the level-0 line; empty: none expected
  } cases[] = {
      {"btn_init 16, none, none", "btn group over error : 16"},
      {"btn_init -1, none, none", "btn group over error : -1"},
      {"btn_uninit 99", "btn group over error : 99"},
      {"btn_set 0, 128, @BTN_A, 0, 0, 0, 1", "btn count over error : 128"},
      {"btn_set 0, -3, @BTN_A, 0, 0, 0, 1", "btn count over error : -3"},
      {"btn_set 3, 0, @BTN_A, 0, 0, 0, 1", "btn_set : btn group init error : 3"},
      {"btn_set_pos -16, 0, 1, 1", "btn group over error : -16"},
      {"btn_set_rect 0, 128, 1, 1, 0, 0", "btn count over error : 128"},
      {"btn_set_rect 0, 9, 1, 1, 0, 0", "NG btn_set_rect 0, 9, 1, 1, 0, 0"},
      {"btn_release 0, -2", "btn count over error : -2"},
      {"btn_enable 0, 128, 1", "btn count over error : 128"},
      {"btn_get_pos 0, 0, 4096, -1", "btn_get_pos : output out of range 4096"},
      {"btn_get_pos 0, 0, -1, -2", "btn_get_pos : output out of range -2"},
      {"btn_get_push 16", "btn group over error : 16"},
      {"btn_expansion 0, 0, 5", "error : btn_expansion"},
      {"btn_expansion 0, 128, 1", "btn count over error : 128"},
      {"btn_lock -1, 0", "btn group over error : -1"},
      {"btn_link 0, 0, 128", "btn count over error : 128"},
      {"btn_link 0, -1, 0", "btn count over error : -1"},
      {"btn_set_tips 0, 200, 1", "btn count over error : 200"},
      {"btn_get_tips 0, -1", "btn count over error : -1"},
      {"btn_get_link 17, 0", "btn group over error : 17"},
      {"btn_set_toggle 0, 0, -1", "btn_set_toggle : row error -1"},
      {"btn_set_state 0, 0, 1, -6", "btn_set_state : row error -6"},
      {"btn_blt 0, 1, 200, 0, 0, 0, 1, 10, 10, 0, 0", "graph error : 範囲外の値を指定しています。no = 200"},
      {"btn_blt 0, 1, 3, 0, 0, 0, 1, 10, 10, 0, 0", "btn_blt : no image [3]"},
      {"btn_set_slider 0, 128, 100, 0, 0", "btn count over error : 128"},
      {"btn_check_pull 16, 0", "btn group over error : 16"},
      {"btn_set_anim 0, -1, @BTN_A, 0", "btn count over error : -1"},
      {"btn_set_hit 0, 128", "btn count over error : 128"},
      {"system_btn_set 32, &x, 0", "system btn count over error : 32"},
      {"system_btn_set -1, &x, 0", "system btn count over error : -1"},
      {"system_btn_enable 40, 1", "system btn count over error : 40"},
      {"system_btn_release 0xFFFE", "system btn count over error : 65534"},
      {"btn_init 0, none, none", "btn_init[0] : 既に初期化されています。"},
      {"btn_set 0, 1, @MISSING, 0, 0, 0, 1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    printed().clear();
    run(std::string(".entry main\nmain:   btn_init 0, none, none\n"
                    "        btn_set 0, 0, @BTN_A, 0, 0, 0, 1\n"
                    "        ") +
        c.line + "\n        end\nx:      ret\n");
    if (c.log[0]) {
      EXPECT_TRUE(logged(c.log)) << (printed().empty() ? "" : printed().front());
    }
    // Nothing but the one button exists, and it is intact.
    ASSERT_NE(sprite(0, 0), nullptr);
    EXPECT_EQ(group(0).initialised, 1);
    int in_use = 0;
    for (int g = 0; g < rovel::kBtnGroupCount; ++g)
      for (int b = 0; b < rovel::kBtnPerGroup; ++b) in_use += slot(g, b).in_use;
    EXPECT_EQ(in_use, 1);
    for (int s = 0; s < rovel::kSystemButtonCount; ++s) EXPECT_EQ(ctx_->buttons.system[s].set, 0);
    for (int g = 1; g < rovel::kBtnGroupCount; ++g) EXPECT_EQ(group(g).initialised, 0);
    rovel::vm_reset_all(*ctx_);
  }
}

TEST_F(ButtonWorld, TheLinkedGroupFollowsTheMessageWindow) {
  run(R"(
.entry main
main:   btn_init 2, none, none
        btn_set 2, 0, @BTN_A, 0, 0, 0, 1
        btn_set 2, 1, @BTN_A, 0, 0, 0, 1
        btn_set 2, 2, @BTN_A, 0, 0, 0, 1
        btn_set 2, 3, @BTN_A, 0, 0, 0, 1
        btn_expansion 2, 0, 1
        btn_expansion 2, 1, 3
        btn_expansion 2, 2, 4
        btn_expansion 2, 3, 2
        run_no_wait
        text_init 24, 100, 500, 1000, 150, 100, 460, 12
        text_set_btn 2
        set_skip_unread 1
        skip_set 1
        auto_set 1
        end
)");
  // Skip and auto show their "on" rows (row 3).
  EXPECT_EQ(row(2, 0), 3);
  EXPECT_EQ(row(2, 1), 3);
  EXPECT_EQ(row(2, 2), 0);
  // Hidden with the window, every one of them.
  rovel::text_show(*ctx_, false);
  for (int b = 0; b < 4; ++b) EXPECT_FALSE(KivSpriteViewIs(sprite(2, b))) << b;
  // Shown again without a name: the name plate and the voice button stay
  // hidden, the others show.
  rovel::text_show(*ctx_, true);
  EXPECT_TRUE(KivSpriteViewIs(sprite(2, 0)));
  EXPECT_FALSE(KivSpriteViewIs(sprite(2, 2)));
  EXPECT_FALSE(KivSpriteViewIs(sprite(2, 3)));
  // With a name and no voice: the voice button shows its disabled row.
  ctx_->text.content = 1;
  rovel::text_show(*ctx_, true);
  EXPECT_TRUE(KivSpriteViewIs(sprite(2, 2)));
  EXPECT_TRUE(KivSpriteViewIs(sprite(2, 3)));
  EXPECT_EQ(row(2, 3), 3);
  ctx_->text.content = 3;
  rovel::text_show(*ctx_, true);
  EXPECT_EQ(row(2, 3), 0);
  // Without a group the traces say so; with an uninitialised one too.
  printed().clear();
  ctx_->text.button_group = 7;
  EXPECT_FALSE(rovel::buttons_set_mode_button(*ctx_, 7, 0, 3));
  EXPECT_FALSE(rovel::buttons_set_mode_button(*ctx_, -1, 0, 3));
  EXPECT_FALSE(rovel::buttons_set_mode_button(*ctx_, 16, 0, 3));
}

TEST_F(ButtonWorld, SystemButtonSlotsOutsideTheTableAreRefused) {
  EXPECT_TRUE(rovel::system_button_enable(*ctx_, 3, false));
  EXPECT_EQ(ctx_->buttons.system[3].enabled, 0);
  EXPECT_FALSE(rovel::system_button_enable(*ctx_, 32, false));
  EXPECT_FALSE(rovel::system_button_enable(*ctx_, -1, false));
}

}  // namespace
