// Animation scripts on a layer: programs written with the toolchain's .ani
// writer, served to the engine through its file exports, stepped frame by
// frame on a clock the test sets. The layer's sprite is a geometry-only
// record, so no screen is needed; positions are read back from the sprite,
// where the layer step put the composed values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "format/ani.h"
#include "common/bytes.h"
#include "data/data.h"
#include "layers/layers.h"
#include "layers/save.h"
#include "support/vm_harness.h"

namespace {

struct FakeFile {
  std::string bytes;
  uint32_t claimed;  // the size the lookup reports; more than the bytes = a short read
};

std::map<std::string, FakeFile>& files() {
  static std::map<std::string, FakeFile> f;
  return f;
}
std::map<int, std::pair<std::string, size_t>>& open_files() {
  static std::map<int, std::pair<std::string, size_t>> f;
  return f;
}
uint32_t g_now = 0;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int fake_create(const char* name, KivFileRange* range) {
  *range = {};
  const auto it = files().find(upper(name));
  if (it == files().end()) return kKivInvalidFile;
  static int next = 100;
  open_files()[next] = {it->first, 0};
  *range = {0, it->second.claimed, it->second.claimed};
  return next++;
}
int fake_read(int fd, void* out, uint32_t size) {
  auto& [name, at] = open_files().at(fd);
  const std::string& bytes = files().at(name).bytes;
  const size_t n = std::min<size_t>(size, bytes.size() - at);
  std::memcpy(out, bytes.data() + at, n);
  at += n;
  return static_cast<int>(n);
}
int fake_close(int fd) { return open_files().erase(fd) ? 1 : 0; }
uint32_t fake_time() { return g_now; }
int fake_random() { return 7; }

class LayerAnimation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::VmHarness::bind());
    saved_create_ = kiv_binding::KivFileCreate;
    saved_read_ = kiv_binding::KivFileRead;
    saved_close_ = kiv_binding::KivFileClose;
    saved_time_ = kiv_binding::KivtimeGetTime;
    saved_random_ = kiv_binding::KivRandom;
    kiv_binding::KivFileCreate = fake_create;
    kiv_binding::KivFileRead = fake_read;
    kiv_binding::KivFileClose = fake_close;
    kiv_binding::KivtimeGetTime = fake_time;
    kiv_binding::KivRandom = fake_random;
    files().clear();
    g_now = 1000;
    vm_ = std::make_unique<rovel_test::VmHarness>();
  }
  void TearDown() override {
    rovel::layers_release(ctx());
    if (list_) KivRenderUninit(list_);
    vm_.reset();
    EXPECT_TRUE(open_files().empty()) << "a file was left open";
    kiv_binding::KivFileCreate = saved_create_;
    kiv_binding::KivFileRead = saved_read_;
    kiv_binding::KivFileClose = saved_close_;
    kiv_binding::KivtimeGetTime = saved_time_;
    kiv_binding::KivRandom = saved_random_;
  }

  rovel::EngineContext& ctx() { return vm_->ctx(); }

  void program(const std::string& name, const std::string& text) {
    std::string bytes, error;
    ASSERT_TRUE(rovel::format::ani_assemble(text, &bytes, &error)) << error;
    file(name, bytes);
  }
  void file(const std::string& name, const std::string& bytes, uint32_t claimed = 0) {
    files()[upper(name) + ".ANI"] = {bytes, claimed ? claimed : static_cast<uint32_t>(bytes.size())};
  }

  // Loads the scenario, then puts a 32 x 32 image on `layer` at (100, 50)
  // (with `preset` applied) and runs the scenario to its end.
  void run(const std::string& source, int layer = 0, const rovel::Preset& preset = {}) {
    ASSERT_TRUE(vm_->load(source));
    KivSprite* sprite = KivSpriteInfoCreate(nullptr, 32, 32, 0);
    ASSERT_NE(sprite, nullptr);
    rovel::layer_place(ctx(), layer, 0, "", sprite, preset);
    slot(layer).position[0] = 100;
    slot(layer).position[1] = 50;
    vm_->run();
  }

  // One engine frame at time t: deltas cleared, then the layer step.
  void frame(uint32_t t) {
    g_now = t;
    rovel::layers_clear_deltas(ctx());
    rovel::layers_step(ctx());
  }

  rovel::RenderSlot& slot(int layer) { return ctx().layers.slots[rovel::kLayerSlotBase + layer]; }
  // Where the sprite was put by the last layer step.
  float shown_x(int layer = 0) {
    KivSpriteInfo info{};
    KivSpriteGetInfo(slot(layer).sprite, &info);
    return info.x;
  }
  float shown_y(int layer = 0) {
    KivSpriteInfo info{};
    KivSpriteGetInfo(slot(layer).sprite, &info);
    return info.y;
  }
  int active_runners() {
    int n = 0;
    for (const rovel::AnimationRunner& r : ctx().layers.animation.runners) n += r.active != 0;
    return n;
  }
  int logged_starting(const std::string& prefix) {
    int n = 0;
    for (const auto& p : vm_->printed()) n += p.text.rfind(prefix, 0) == 0;
    return n;
  }

  std::unique_ptr<rovel_test::VmHarness> vm_;
  KivRenderList* list_ = nullptr;
  decltype(kiv_binding::KivFileCreate) saved_create_{};
  decltype(kiv_binding::KivFileRead) saved_read_{};
  decltype(kiv_binding::KivFileClose) saved_close_{};
  decltype(kiv_binding::KivtimeGetTime) saved_time_{};
  decltype(kiv_binding::KivRandom) saved_random_{};
};

// A move of 100 px over 500 ms, then the script's end: halfway at 250 ms,
// there at 500. Ending with operation 19 folds the move into the base, so the
// image stays; a plain end drops it, so the image returns to its base.
TEST_F(LayerAnimation, MoveGlidesAndEndDecidesWhetherItStays) {
  const struct {
    const char* end;
    int final_x;
  } cases[] = {{"end_keep", 200}, {"end", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    program("GLIDE", std::string("move 100 0 0 500\nwait 500\n") + c.end + "\n");
    g_now = 1000;
    run("        sp_set_anime 0, @GLIDE, 0\n");
    EXPECT_TRUE(vm_->count("sp_set_anime  0, GLIDE, 0"));
    EXPECT_NE(slot(0).animation_runner, 0);
    frame(1000);
    EXPECT_EQ(shown_x(), 100);
    frame(1250);
    EXPECT_EQ(shown_x(), 150);
    EXPECT_EQ(shown_y(), 50);
    frame(1100);
    EXPECT_EQ(shown_x(), 120);
    frame(1500);
    EXPECT_EQ(shown_x(), c.final_x);
    EXPECT_EQ(slot(0).animation_runner, 0);
    EXPECT_EQ(active_runners(), 0);
    frame(2000);
    EXPECT_EQ(shown_x(), c.final_x);
    EXPECT_EQ(slot(0).position[0], c.final_x);
    EXPECT_EQ(slot(0).animation.position[0], 0);
  }
}

// Eased moves reach the same end on their curves: at a part t of the time
// the accelerating one has gone -0.55 ln(1 - t) of the way, the
// decelerating one 1 - min(-0.8 ln t, 1) (nothing before e^-1.25, some
// 29 %); each covers its distance rounded half away from zero, times that,
// cut to a whole pixel.
TEST_F(LayerAnimation, EasedMovesKeepTheirCurves) {
  program("EASE", R"(
        move_accele 100 0 0 1000
        move_decele 0 100 0 1000
        wait 1000
        end_keep
)");
  run("        sp_set_anime 0, @EASE, 0\n");
  const struct {
    int at;    // ms after the start at 1000
    int x, y;  // where the image shows
  } cases[] = {
      {250, 100 + 15, 50 + 0},   // 100.5 x 0.1582 = 15.9; before the decelerating start
      {500, 100 + 38, 50 + 44},  // 100.5 x 0.3812 = 38.3; 100.5 x 0.4455 = 44.8
      {750, 100 + 76, 50 + 77},  // 100.5 x 0.7625 = 76.6; 100.5 x 0.7699 = 77.4
  };
  for (const auto& c : cases) {
    frame(1000 + c.at);
    EXPECT_EQ(shown_x(), c.x) << c.at;
    EXPECT_EQ(shown_y(), c.y) << c.at;
  }
  frame(2000);
  EXPECT_EQ(shown_x(), 200);
  EXPECT_EQ(shown_y(), 150);
}

// A step node walks one pixel per period along its direction and holds the
// runner until it arrives; circle nodes follow the sine table, and only
// operation 21 leaves the image at the circle's end point.
TEST_F(LayerAnimation, StepAndCircleNodes) {
  program("STEP", "step 30 40 10\nend_keep\n");
  run("        sp_set_anime 0, @STEP, 0\n");
  frame(1000);
  frame(1250);  // 25 of 50 units
  EXPECT_EQ(shown_x(), 115);
  EXPECT_EQ(shown_y(), 70);
  frame(1500);
  EXPECT_NE(slot(0).animation_runner, 0);
  frame(1516);
  EXPECT_EQ(slot(0).animation_runner, 0);
  EXPECT_EQ(slot(0).position[0], 130);
  EXPECT_EQ(slot(0).position[1], 90);

  const struct {
    const char* op;
    int end_x, end_y;
  } cases[] = {{"circle", 200, 150}, {"circle_return", 100, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // A quarter turn of angle x at radius 100; angle y stays at 0 (cosine 1).
    program("RING", std::string(c.op) + " 0 0 100 100 128 0 0 0 400\nwait 400\nend_keep\n");
    g_now = 1000;
    run("        sp_set_anime 0, @RING, 0\n");
    frame(1200);
    EXPECT_EQ(shown_x(), 100 + 70);
    EXPECT_EQ(shown_y(), 50 + 100);
    frame(1400);
    EXPECT_EQ(slot(0).animation_runner, 0);
    EXPECT_EQ(shown_x(), c.end_x);
    EXPECT_EQ(shown_y(), c.end_y);
  }
}

// With the deferred flag the runner waits for the next commit; until then
// the layer does not move, whatever the time.
TEST_F(LayerAnimation, DeferredStartWaitsForTheCommit) {
  program("GLIDE", "move 100 0 0 500\nwait 500\nend_keep\n");
  run("        sp_set_anime 0, @GLIDE, 1\n");
  frame(1000);
  frame(3000);
  EXPECT_EQ(shown_x(), 100);
  ASSERT_NE(slot(0).animation_runner, 0);
  g_now = 4000;
  rovel::layers_commit(ctx(), false);
  frame(4000);
  frame(4250);
  EXPECT_EQ(shown_x(), 150);
  frame(4500);
  EXPECT_EQ(shown_x(), 200);
}

// The graphic.dat record's animation is attached when the image is placed
// and starts when a commit shows the layer.
TEST_F(LayerAnimation, RecordAnimationStartsWhenTheLayerIsShown) {
  program("BOB", "move 0 40 0 400\nwait 400\nend_keep\n");
  rovel::Preset preset{};
  preset.flags = rovel::kPresetAnimation;
  std::strcpy(preset.animation, "BOB");
  run("        nop\n", 3, preset);
  ASSERT_NE(slot(3).animation_runner, 0);
  frame(1200);
  EXPECT_EQ(shown_y(3), 50);
  ASSERT_TRUE(vm_->load("        sp_draw 3\n        run_no_wait\n", false));
  g_now = 2000;
  vm_->run();
  frame(2200);
  EXPECT_EQ(shown_y(3), 70);
  frame(2400);
  EXPECT_EQ(shown_y(3), 90);
  EXPECT_EQ(slot(3).animation_runner, 0);
}

// A child runner moves the same layer on its own clock; clearing the
// parent's script ends the child too and, without operation 19, drops what
// both had done.
TEST_F(LayerAnimation, ChildRunsBesideItsParentAndEndsWithIt) {
  program("FAMILY", R"(
        child 0 1
        move 10 0 0 100
        wait -1          # for ever
label 1
        move 0 20 0 200
        wait 200
        offset 0 5 0
        wait -1
)");
  run("        sp_set_anime 0, @FAMILY, 0\n");
  EXPECT_EQ(active_runners(), 2);
  frame(1000);
  frame(1100);
  EXPECT_EQ(shown_x(), 110);
  EXPECT_EQ(shown_y(), 60);
  frame(1200);
  frame(1250);
  EXPECT_EQ(shown_x(), 110);
  EXPECT_EQ(shown_y(), 75);
  ASSERT_TRUE(vm_->load("        sp_anime_clear 0\n", false));
  vm_->run();
  EXPECT_TRUE(vm_->count("sp_anime_clear 0"));
  EXPECT_EQ(active_runners(), 0);
  EXPECT_EQ(slot(0).animation_runner, 0);
  frame(1300);
  EXPECT_EQ(shown_x(), 100);
  EXPECT_EQ(shown_y(), 50);
}

// A loop with a wait goes round once per wait; a yield ends the frame's
// work, so a loop through one goes round once a frame.
TEST_F(LayerAnimation, LoopsGoRoundOncePerWaitOrYield) {
  program("TICK", "label 0\noffset 10 0 0\nwait 100\njump 0\n");
  program("FRAME", "label 0\noffset 0 1 0\nyield\njump 0\n");
  run("        sp_set_anime 0, @TICK, 0\n");
  KivSprite* sprite = KivSpriteInfoCreate(nullptr, 8, 8, 0);
  rovel::layer_place(ctx(), 1, 0, "", sprite, {});
  ASSERT_TRUE(vm_->load("        sp_set_anime 1, @FRAME, 0\n", false));
  vm_->run();
  for (uint32_t t = 1000; t <= 1500; t += 50) frame(t);
  EXPECT_EQ(slot(0).animation.position[0], 60);  // at 1000, 1100, ... 1500
  EXPECT_EQ(slot(1).animation.position[1], 11);  // the start, then 10 frames after the held one
  EXPECT_EQ(shown_x(), 160);
}

// During a scene skip a runner starts at once, even deferred, and a wait
// completes the running nodes and goes on.
TEST_F(LayerAnimation, SceneSkipCompletesNodesAtOnce) {
  program("LONG", R"(
        move 300 0 0 5000
        scale 50 5000
        wait 5000
        rotate 0 0 90 5000
        wait_random 100 9000
        end_keep
)");
  ASSERT_TRUE(vm_->load("        sp_set_anime 0, @LONG, 1\n"));
  rovel::layer_place(ctx(), 0, 0, "", KivSpriteInfoCreate(nullptr, 32, 32, 0), {});
  slot(0).position[0] = 100;
  ctx().interaction.scene_skip = 1;
  vm_->run();
  // Started, waited through and ended within the command.
  EXPECT_EQ(slot(0).animation_runner, 0);
  EXPECT_EQ(active_runners(), 0);
  frame(1000);
  EXPECT_EQ(slot(0).position[0], 400);
  EXPECT_FLOAT_EQ(slot(0).scale, 1.5f);
  EXPECT_FLOAT_EQ(slot(0).display_rotation[2], 90.0f);
  EXPECT_EQ(shown_x(), 400);
}

// Whatever the file holds, a bad program releases its runner with a line in
// the log and takes nothing with it: the layer stays at its base.
TEST_F(LayerAnimation, DamagedProgramsReleaseTheRunner) {
  auto word = [](uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  std::string good;
  std::string error;
  ASSERT_TRUE(rovel::format::ani_assemble("move 50 0 0 100\nwait 100\nend_keep\n", &good, &error));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"shorter than its entry word", "\xFC\x00"},
      {"entry past the end", std::string("\xFC", 1) + word(0) + word(500)},
      {"operation cut short", std::string("\x00\x01\x00", 3) + word(0) + word(0)},
      {"truncated copy of a good file", good.substr(0, 10)},
      {"unknown operation", std::string("\x05", 1) + word(0) + word(0)},
      {"unknown operation after an offset",
       std::string("\x07", 1) + word(5) + word(0) + word(0) + std::string("\x09", 1) + word(0) + word(0)},
      {"jump to a label with no table entry", std::string("\x0A", 1) + word(40) + word(0) + word(0)},
      {"jump to a negative label", std::string("\x0A", 1) + word(0xFFFFFFFF) + word(0) + word(0)},
      {"label pointing outside the file",
       std::string("\x0A", 1) + word(0) + word(0x7FFFFFF0) + word(0) + word(0)},
      {"child number 9", std::string("\x0B", 1) + word(9) + word(0) + word(0) + word(0) + word(0)},
      {"child number -1", std::string("\x0B", 1) + word(0xFFFFFFFF) + word(0) + word(0) + word(0) + word(0)},
      {"running off the end", std::string("\x07", 1) + word(1) + word(0) + word(0) + word(0) + word(0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    file("BAD", c.bytes);
    const int before = logged_starting("animation error [BAD.ani]");
    run("        sp_set_anime 0, @BAD, 0\n");
    for (uint32_t t = 1000; t <= 1200; t += 100) frame(t);
    EXPECT_EQ(slot(0).animation_runner, 0);
    EXPECT_EQ(active_runners(), 0);
    EXPECT_EQ(logged_starting("animation error [BAD.ani]"), before + 1);
    EXPECT_EQ(shown_x(), 100);
    EXPECT_EQ(slot(0).position[0], 100);
  }
}

// Files that cannot be read leave the layer without a script and say why.
TEST_F(LayerAnimation, UnreadableFilesAreLogged) {
  file("SHORT", std::string(20, '\0'), 64);
  run("        sp_set_anime 0, @NOPE, 0\n        sp_set_anime 0, @SHORT, 0\n        sp_set_anime 9, @NOPE, "
      "0\n");
  EXPECT_TRUE(vm_->count("[NOPE.ani] の読み込みに失敗"));
  EXPECT_TRUE(vm_->count("Read Error [SHORT.ani]"));
  EXPECT_TRUE(vm_->count("not image : sp_set_anime 9"));
  EXPECT_EQ(slot(0).animation_runner, 0);
  EXPECT_EQ(active_runners(), 0);
}

// Numbers at the ends of the range wrap or saturate; nothing overflows.
TEST_F(LayerAnimation, ExtremeArgumentsStayDefined) {
  program("HUGE", R"(
        offset 0x7FFFFFFF 0 0
        offset 0x7FFFFFFF 0 0
        circle 0 0 0x7FFFFFFF 0x7FFFFFFF 0x7FFFFFFF 0x7FFFFFFF 0x7FFFFFFF 0x7FFFFFFF 100
        move -2147483648 0x7FFFFFFF 0 100
        step 0x7FFFFFFF -2147483648 0
        alpha 0x7FFFFF9C 100
        alpha 0x7FFFFF9C 100
        alpha -2147483648 100
        wait 200
        end
)");
  run("        sp_set_anime 0, @HUGE, 0\n");
  EXPECT_EQ(slot(0).animation.position[0], -2);
  for (uint32_t t = 1000; t <= 1300; t += 50) frame(t);
  EXPECT_EQ(slot(0).animation_runner, 0);
  EXPECT_EQ(shown_x(), 100);
  EXPECT_EQ(shown_y(), 50);
}

// Programs that never wait cannot hold the engine: each frame gives up after
// a bounded number of operations, and nodes started without end are done at
// once when there is no room for them.
TEST_F(LayerAnimation, LoopsWithoutWaitsDoNotHang) {
  program("SPIN", "label 0\njump 0\n");
  program("CREEP", "label 0\noffset 1 0 0\njump 0\n");
  program("FLOOD", "label 0\nmove 1 0 0 100000\njump 0\n");
  const char* names[] = {"SPIN", "CREEP", "FLOOD"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    run(std::string("        sp_set_anime 0, @") + name + ", 0\n");
    for (uint32_t t = 1000; t < 1100; t += 10) frame(t);
    EXPECT_NE(slot(0).animation_runner, 0);  // still running, a frame at a time
    EXPECT_TRUE(logged_starting("animation error [" + std::string(name) + ".ani] : no wait"));
    EXPECT_LT(slot(0).animation.position[0], 11 * 4096);
    EXPECT_LE(ctx().layers.animation.runners[slot(0).animation_runner - 1].node_count,
              rovel::kAnimationNodeCount);
  }
}

// A slot that goes away, a new animation and reset all end the runner they
// replace; no runner is left behind.
TEST_F(LayerAnimation, RunnersEndWithTheirSlot) {
  program("HOLD", "child 3 0\nlabel 0\nwait -1\n");
  run("        sp_set_anime 0, @HOLD, 0\n        sp_set_anime 0, @HOLD, 0\n");
  EXPECT_EQ(active_runners(), 2);
  ASSERT_TRUE(vm_->load("        sp_cls 0\n", false));
  vm_->run();
  EXPECT_EQ(active_runners(), 0);
  run("        sp_set_anime 0, @HOLD, 0\n");
  EXPECT_EQ(active_runners(), 2);
  rovel::layers_reset(ctx());
  EXPECT_EQ(active_runners(), 0);
}

// Runners are not saved. On load a layer that had one gets its record's
// animation again, started at once; a layer whose script had been cleared
// gets none. The save block keeps its format.
TEST_F(LayerAnimation, LoadRestartsTheRecordAnimationOfLayersThatHadOne) {
  program("HOLD", "offset 7 0 0\nwait -1\n");
  rovel::Preset preset{};
  preset.flags = rovel::kPresetAnimation;
  std::strcpy(preset.animation, "HOLD");
  ASSERT_TRUE(
      vm_->load("        sp_draw 0\n        sp_draw 1\n        run_no_wait\n        sp_anime_clear 1\n"));
  list_ = KivRenderInit();
  ctx().host.render_list = list_;
  for (int layer : {0, 1})
    rovel::layer_place(ctx(), layer, rovel::kStringVariableBit, "#FFFF0000",
                       KivSpriteInfoCreate(nullptr, 32, 32, 0), preset);
  vm_->run();
  ASSERT_NE(slot(0).animation_runner, 0);
  ASSERT_EQ(slot(1).animation_runner, 0);
  rovel::ByteWriter out;
  rovel::layers_save(ctx(), out);
  const std::string block = out.data();
  rovel::layers_reset(ctx());
  EXPECT_EQ(active_runners(), 0);
  // Geometry-only images, as a scene skip loads them: there is no screen here.
  ctx().interaction.scene_skip = 1;
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  ASSERT_TRUE(rovel::layers_load(ctx(), in));
  EXPECT_TRUE(in.at_end());
  ctx().interaction.scene_skip = 0;
  ASSERT_TRUE(ctx().layers.layers[0].occupied);
  ASSERT_TRUE(ctx().layers.layers[1].occupied);
  ASSERT_NE(slot(0).animation_runner, 0);
  EXPECT_EQ(ctx().layers.animation.runners[slot(0).animation_runner - 1].mode, rovel::kAnimationWaiting);
  EXPECT_EQ(slot(0).animation.position[0], 7);
  EXPECT_EQ(slot(1).animation_runner, 0);
  EXPECT_EQ(slot(1).animation.position[0], 0);
  EXPECT_EQ(active_runners(), 1);
}

}  // namespace
