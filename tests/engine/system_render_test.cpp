// Picture files of layers (save_png, save_jpeg, load_file) and
// sp_stretch_copy, with real sprites on the software device; the picture
// paths go through the path policy.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/render_world.h"
#include "support/temp_folder.h"
#include "system/system.h"
#include "vm/vm.h"

namespace {

// Namespace-level because the sink set in SetUp is a capture-free lambda that cannot reach a
// member; cleared at each SetUp so the counts below see one test's lines only.
std::vector<std::string> printed_;

class SystemPictures : public rovel_test::RenderWorld {
 protected:
  void SetUp() override {
    RenderWorld::SetUp();
    printed_.clear();
    // The whole platform is copied so that TearDown can put back the original sink.
    saved_ = rovel::vm_platform();
    rovel::vm_platform().sink = [](int, const char* text) { printed_.push_back(text); };
    // snprintf bounds the copy by the array size; get_save_folder in the script then yields this
    // temporary folder, which save_.read looks in.
    std::snprintf(ctx_->data.save_folder, sizeof(ctx_->data.save_folder), "%s", save_.path().c_str());
  }
  // Releases system state while ctx_ still exists, before RenderWorld tears it down; the platform
  // is restored last.
  void TearDown() override {
    if (ctx_) rovel::system_release(*ctx_);
    RenderWorld::TearDown();
    rovel::vm_platform() = saved_;
  }
  rovel::RenderSlot& slot(int layer) { return ctx_->layers.slots[rovel::kLayerSlotBase + layer]; }
  // Locks the layer's sprite and reads it row by row: pixel(2, 3, 2) on the 8x4 layer 2 reads word
  // 2 * 8 + 3 = 19. Returns 0 when there is no buffer or the point lies past the width or height.
  uint32_t pixel(int layer, int x, int y) {
    int w = 0, h = 0;
    uint32_t* p = KivSpriteLock(slot(layer).sprite, &w, &h);
    if (!p || x >= w || y >= h) return 0;
    const uint32_t v = p[y * w + x];
    KivSpriteUnlock(slot(layer).sprite);
    return v;
  }
  int32_t user(int k) { return ctx_->vm.user_memory[k]; }

  rovel_test::TempFolder save_{"system_pictures"};
  rovel::VmPlatform saved_{};
};

// Layers 0, 1 and 2 are red 8x4, blue 16x16 and green 8x4; each command's result is kept in U[0]
// to U[5] for the checks below.
TEST_F(SystemPictures, LayersSaveLoadAndStretch) {
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 8, 4
        sp_create 1, @#FF0000FF, 0, 0, 16, 16
        sp_create 2, @#FF00FF00, 0, 0, 8, 4
        run 0, 0, 0
        get_save_folder $1
        strcat $1, "\\red.png"
        save_png 0, $1 -> R1
        mov U[0], R1
        get_save_folder $2
        strcat $2, "\\red.jpg"
        save_jpeg 0, $2 -> R1
        mov U[1], R1
        save_png 0, "/tmp/outside_h20.png" -> R1
        mov U[2], R1
        save_png 5, $1 -> R1                ; an empty layer
        mov U[3], R1
        save_png 200, $1 -> R1
        mov U[4], R1
        load_file 2, $1 -> R1
        mov U[5], R1
        sp_stretch_copy 0, 1
        sp_stretch_copy 0, 300
)");
  EXPECT_EQ(user(0), 1);
  EXPECT_EQ(save_.read("red.png").substr(1, 3), "PNG");
  EXPECT_EQ(user(1), 1);
  EXPECT_EQ(save_.read("red.jpg").substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(user(2), 0);
  // A null handle shows nothing was written outside the save folder.
  EXPECT_EQ(std::fopen("/tmp/outside_h20.png", "rb"), nullptr);
  EXPECT_EQ(user(3), 0);
  EXPECT_EQ(user(4), 0);
  // A layer number out of range is the script's error, reported as such.
  int range_errors = 0;
  // The exact lines for 200 (save_png) and 300 (sp_stretch_copy) must each appear once.
  for (const auto& p : printed_)
    range_errors += p == "graph error : 範囲外の値を指定しています。no = 200" ||
                    p == "graph error : 範囲外の値を指定しています。no = 300";
  EXPECT_EQ(range_errors, 2);
  EXPECT_EQ(user(5), 1);
  EXPECT_EQ(pixel(2, 3, 2), 0xFFFF0000u);    // the saved red picture, loaded over the green
  EXPECT_EQ(pixel(1, 15, 15), 0xFFFF0000u);  // stretched over the whole of layer 1
}

}  // namespace
