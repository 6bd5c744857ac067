// Layer actions: scenario programs build and run actions on a layer whose
// sprite is a geometry-only record, on a clock the test sets. Positions,
// colours, scales and rotations are read back from the sprite, where the
// layer step put the composed values; whole frames (VM, actions, layer step)
// run through the engine frame where the script's waiting matters.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "layers/actions.h"
#include "layers/layers.h"
#include "layers/save.h"
#include "support/vm_harness.h"

namespace rovel {
void hook_message_window_message_ended(EngineContext& ctx);
}

namespace {

uint32_t g_now = 0;
int g_effects = 1;
uint32_t fake_time() { return g_now; }
int fake_random() { return 7; }
int fake_effects() { return g_effects; }

class LayerAction : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::VmHarness::bind());
    saved_time_ = kiv_binding::KivtimeGetTime;
    saved_update_ = kiv_binding::KivUpdateTime;
    saved_random_ = kiv_binding::KivRandomEx;
    saved_effects_ = kiv_binding::KivEffectEnableIs;
    kiv_binding::KivtimeGetTime = fake_time;
    kiv_binding::KivUpdateTime = fake_time;
    kiv_binding::KivRandomEx = fake_random;
    kiv_binding::KivEffectEnableIs = fake_effects;
    g_now = 1000;
    g_effects = 1;
    vm_ = std::make_unique<rovel_test::VmHarness>();
  }
  void TearDown() override {
    rovel::layers_release(ctx());
    vm_.reset();
    kiv_binding::KivtimeGetTime = saved_time_;
    kiv_binding::KivUpdateTime = saved_update_;
    kiv_binding::KivRandomEx = saved_random_;
    kiv_binding::KivEffectEnableIs = saved_effects_;
  }

  rovel::EngineContext& ctx() { return vm_->ctx(); }

  // Loads the scenario and puts a 32 x 32 image on layer 0 at (100, 50),
  // without running anything.
  void load(const std::string& source) {
    ASSERT_TRUE(vm_->load(source));
    ctx().system.effects_enabled = 1;
    KivSprite* sprite = KivSpriteInfoCreate(nullptr, 32, 32, 0);
    ASSERT_NE(sprite, nullptr);
    rovel::layer_place(ctx(), 0, 0, "", sprite, {});
    slot().position[0] = 100;
    slot().position[1] = 50;
  }
  // The same, then the scenario runs to its end at the current time.
  void run(const std::string& source) {
    load(source);
    vm_->run();
  }
  // More script on the same scene.
  void more(const std::string& source) {
    ASSERT_TRUE(vm_->load(source, false));
    vm_->run();
  }

  // The layers' part of a frame at time t: deltas cleared, then the layer
  // step (actions, animation scripts, sync).
  void frame(uint32_t t) {
    g_now = t;
    rovel::layers_clear_deltas(ctx());
    rovel::layers_step(ctx());
  }
  // A whole engine frame at time t.
  void engine_frame(uint32_t t) {
    g_now = t;
    rovel::vm_frame_step(ctx());
  }

  rovel::RenderSlot& slot(int layer = 0) { return ctx().layers.slots[rovel::kLayerSlotBase + layer]; }
  KivSpriteInfo shown() {
    KivSpriteInfo info{};
    KivSpriteGetInfo(slot().sprite, &info);
    return info;
  }
  const rovel::Action& action(int n) { return ctx().layers.actions.actions[n]; }

  std::unique_ptr<rovel_test::VmHarness> vm_;
  decltype(kiv_binding::KivtimeGetTime) saved_time_{};
  decltype(kiv_binding::KivUpdateTime) saved_update_{};
  decltype(kiv_binding::KivRandomEx) saved_random_{};
  decltype(kiv_binding::KivEffectEnableIs) saved_effects_{};
};

// A 1000 ms move of 100 px on each curve: the distance, rounded half away
// from zero (100.5), times the curve's progress, cut to a pixel. The eased
// curves count one millisecond more; the decelerating one has not moved at
// a quarter of the time. At the end the move is in the base.
TEST_F(LayerAction, MovesFollowTheirCurves) {
  const struct {
    const char* command;
    int x250, x500, x750;
  } cases[] = {
      {"action_straight", 25, 50, 75},
      {"action_accele", 15, 38, 76},
      {"action_decele", 0, 44, 77},
      {"action_straight2", 38, 71, 92},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    g_now = 1000;
    run(std::string("        ") + c.command + " 0, 0, 100, 0, 0, 1000\n        action_run 0, 1000\n");
    frame(1000);
    EXPECT_EQ(shown().x, 100);
    frame(1250);
    EXPECT_EQ(shown().x, 100 + c.x250);
    frame(1500);
    EXPECT_EQ(shown().x, 100 + c.x500);
    frame(1750);
    EXPECT_EQ(shown().x, 100 + c.x750);
    EXPECT_EQ(shown().y, 50);
    frame(2000);
    EXPECT_EQ(shown().x, 200);
    EXPECT_FALSE(action(0).running);
    frame(2500);
    EXPECT_EQ(shown().x, 200);
    EXPECT_EQ(slot().position[0], 200);
    EXPECT_EQ(slot().movement.position[0], 0);
    rovel::layers_release(ctx());
  }
}

// The other kinds halfway through a 1000 ms step and after it: fades and
// colours (truncated), scale, rotation, the circle paths (sine table, x on
// the sine and y on the cosine; only action_circle2 keeps its end point),
// the dying shake (random 7 % the range, less half the range) and the sine
// shake (a quarter period is the crest; period 0 acts as 1 ms).
TEST_F(LayerAction, KindsAtHalfTimeAndAfter) {
  const struct {
    const char* step;
    int mid_at;  // ms after the start
    float mid_x, mid_y;
    uint32_t mid_colour;
    float mid_scale, mid_rotation;
    float end_x, end_y;
    uint32_t end_colour;
    float end_scale, end_rotation;
  } cases[] = {
      {"action_alpha 0, 0, -100, 1000", 500, 100, 50, 0xCDFFFFFF, 1, 0, 100, 50, 0x9BFFFFFF, 1, 0},
      {"action_color 0, 0, -100, -50, -20, 1000", 500, 100, 50, 0xFFCDE6F5, 1, 0, 100, 50, 0xFF9BCDEB, 1, 0},
      {"action_scale 0, 0, 50, 1000", 500, 100, 50, 0xFFFFFFFF, 1.25f, 0, 100, 50, 0xFFFFFFFF, 1.5f, 0},
      {"action_scale_ex 0, 0, 50, 3, 1000", 500, 100, 50, 0xFFFFFFFF, 1.3535534f, 0, 100, 50, 0xFFFFFFFF,
       1.5f, 0},
      {"action_rotate 0, 0, 0, 0, 90, 1000", 500, 100, 50, 0xFFFFFFFF, 1, 45, 100, 50, 0xFFFFFFFF, 1, 90},
      {"action_rotate_ex 0, 0, 1, 0, 0, 90, 1000", 500, 100, 50, 0xFFFFFFFF, 1, 34.310787f, 100, 50,
       0xFFFFFFFF, 1, 90},
      {"action_circle2 0, 0, 0, 0, 100, 100, 128, 128, 0, 0, 1000, 0", 500, 170, 120, 0xFFFFFFFF, 1, 0, 200,
       50, 0xFFFFFFFF, 1, 0},
      {"action_circle 0, 0, 0, 0, 100, 100, 128, 128, 0, 0, 1000, 0", 500, 170, 120, 0xFFFFFFFF, 1, 0, 100,
       50, 0xFFFFFFFF, 1, 0},
      {"action_shake 0, 0, 0, 20, 1000", 500, 100, 52, 0xFFFFFFFF, 1, 0, 100, 50, 0xFFFFFFFF, 1, 0},
      {"action_shake 0, 0, 2, -20, 1000", 500, 102, 52, 0xFFFFFFFF, 1, 0, 100, 50, 0xFFFFFFFF, 1, 0},
      {"action_shake2 0, 0, 1, 10, 1000, 1000", 250, 110, 50, 0xFFFFFFFF, 1, 0, 100, 50, 0xFFFFFFFF, 1, 0},
      {"action_shake2 0, 0, 0, 10, 0, 1000", 250, 100, 50, 0xFFFFFFFF, 1, 0, 100, 50, 0xFFFFFFFF, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    g_now = 1000;
    run(std::string("        ") + c.step + "\n        action_run 0, 1000\n");
    frame(1000);
    frame(1000 + c.mid_at);
    KivSpriteInfo mid = shown();
    EXPECT_EQ(mid.x, c.mid_x);
    EXPECT_EQ(mid.y, c.mid_y);
    EXPECT_EQ(mid.colour, c.mid_colour);
    EXPECT_FLOAT_EQ(mid.scale, c.mid_scale);
    EXPECT_FLOAT_EQ(mid.rotation_z, c.mid_rotation);
    frame(2000);
    frame(2100);
    KivSpriteInfo end = shown();
    EXPECT_EQ(end.x, c.end_x);
    EXPECT_EQ(end.y, c.end_y);
    EXPECT_EQ(end.colour, c.end_colour);
    EXPECT_FLOAT_EQ(end.scale, c.end_scale);
    EXPECT_FLOAT_EQ(end.rotation_z, c.end_rotation);
    EXPECT_FALSE(action(0).running);
    rovel::layers_release(ctx());
  }
}

// Lines run side by side and their steps one after another; the script
// waits in action_sync_wait until the action is over and goes on in the
// frame after that.
TEST_F(LayerAction, LinesRunSideBySideAndSyncWaitHoldsTheScript) {
  load(R"(
        action_straight 0, 0, 100, 0, 0, 400
        action_wait 1, 200
        action_straight 1, 0, 0, 50, 0, 200
        action_run 0, 400
        action_sync_wait 0
        mov U[0], 1
)");
  engine_frame(1000);
  engine_frame(1100);
  EXPECT_EQ(shown().x, 125);
  EXPECT_EQ(shown().y, 50);
  engine_frame(1200);  // line 1 is done waiting and starts its move
  engine_frame(1300);
  EXPECT_EQ(shown().x, 175);
  EXPECT_EQ(shown().y, 75);
  EXPECT_EQ(vm_->user(0), 0);
  engine_frame(1400);
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(shown().x, 200);
  EXPECT_EQ(shown().y, 100);
  EXPECT_EQ(vm_->user(0), 0);
  engine_frame(1416);
  EXPECT_EQ(vm_->user(0), 1);
  // Each run of the polling call used the argument it took the first time.
  EXPECT_EQ(vm_->count("not stack"), 0);
  EXPECT_EQ(vm_->vm().argument_pointer, 0);
  EXPECT_EQ(ctx().layers.actions.sync_wait_active, 0);
}

// action_sync_run holds the next instruction until the action step has seen
// the time pass, and lets it run in the frame after. With effects off or a
// skip mode on, the action is done at once and the script goes on next
// frame.
TEST_F(LayerAction, SyncRunHoldsTheScriptUntilItsTimeHasPassed) {
  const char* source = R"(
        action_straight 0, 0, 100, 0, 0, 400
        action_sync_run 0, 400
        mov U[0], 1
)";
  load(source);
  engine_frame(1000);
  EXPECT_TRUE(action(0).running);
  EXPECT_EQ(vm_->vm().script_point_count, 1);
  for (uint32_t t = 1100; t <= 1300; t += 100) engine_frame(t);
  EXPECT_EQ(vm_->user(0), 0);
  EXPECT_EQ(shown().x, 175);
  engine_frame(1400);
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(vm_->vm().script_point_count, 0);
  EXPECT_EQ(vm_->user(0), 0);
  engine_frame(1416);
  EXPECT_EQ(vm_->user(0), 1);
  EXPECT_EQ(shown().x, 200);

  const struct {
    const char* what;
    int effects;
    int skip_mode;
  } at_once[] = {{"effects off", 0, 0}, {"skip mode", 1, 1}};
  for (const auto& c : at_once) {
    SCOPED_TRACE(c.what);
    rovel::layers_release(ctx());
    g_now = 1000;
    load(source);
    g_effects = c.effects;
    ctx().interaction.skip_mode = c.skip_mode;
    engine_frame(1000);
    EXPECT_FALSE(action(0).running);
    EXPECT_EQ(vm_->vm().script_point_count, 0);
    EXPECT_EQ(shown().x, 200);
    engine_frame(1016);
    EXPECT_EQ(vm_->user(0), 1);
    g_effects = 1;
    ctx().interaction.skip_mode = 0;
  }
}

// A loop of three passes moves three times and ends; an endless one keeps
// going, marking the end of every pass, which is where action_sync_wait
// lets the script go on.
TEST_F(LayerAction, LoopsRepeatTheirLines) {
  run("        action_straight 0, 0, 100, 0, 0, 200\n        action_loop_run 0, 3\n");
  for (uint32_t t = 1000; t < 1600; t += 50) frame(t);
  EXPECT_TRUE(action(0).running);
  frame(1600);
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(slot().position[0], 400);
  frame(2000);
  EXPECT_EQ(shown().x, 400);

  rovel::layers_release(ctx());
  g_now = 1000;
  load(R"(
        action_straight 0, 0, 100, 0, 0, 200
        action_loop_run 0, -1
        action_sync_wait 0
        mov U[0], 1
)");
  engine_frame(1000);
  engine_frame(1100);
  EXPECT_EQ(vm_->user(0), 0);
  engine_frame(1200);  // the first pass comes round
  EXPECT_TRUE(action(0).finished);
  engine_frame(1250);
  EXPECT_EQ(vm_->user(0), 1);
  for (uint32_t t = 1300; t <= 3250; t += 50) engine_frame(t);
  EXPECT_TRUE(action(0).running);
  EXPECT_GE(slot().movement.position[0], 1000);  // ten passes and more
  EXPECT_EQ(shown().x, 100 + slot().movement.position[0] + slot().action[0].position[0]);
}

// Clearing a move halfway puts the image where the move ends; a wait for a
// cleared action is over at once.
TEST_F(LayerAction, ClearCompletesTheMoveAtOnce) {
  run("        action_straight 0, 0, 100, 0, 0, 500\n        action_run 0, 500\n");
  frame(1000);
  frame(1250);
  EXPECT_EQ(shown().x, 150);
  more("        action_clear 0\n        action_sync_wait 0\n        mov U[0], 1\n");
  EXPECT_EQ(vm_->user(0), 1);
  EXPECT_TRUE(vm_->count("action_clear 0"));
  EXPECT_FALSE(action(0).running);
  frame(1266);
  EXPECT_EQ(shown().x, 200);
  EXPECT_EQ(slot().position[0], 200);
}

// A mark set by set_action_clear clears the action when the message ends.
TEST_F(LayerAction, MarkedActionsClearAtTheEndOfAMessage) {
  run(R"(
        action_straight 0, 0, 100, 0, 0, 1000
        action_run 0, 1000
        set_action_clear 0
)");
  frame(1000);
  frame(1500);
  EXPECT_TRUE(action(0).running);
  rovel::hook_message_window_message_ended(ctx());
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(ctx().layers.actions.clear_marks[0], 0);
  frame(1516);
  EXPECT_EQ(shown().x, 200);
}

// During a scene skip an action run is done at once, and a synchronous one
// neither waits nor holds a script point. A skip that begins while a
// synchronous action runs finishes it at the next step.
TEST_F(LayerAction, SceneSkipCompletesActionsAtOnce) {
  load(R"(
        action_straight 0, 0, 100, 0, 0, 5000
        action_rotate 1, 0, 0, 0, 30, 5000
        action_run 0, 5000
        set_active_action 1
        action_straight 0, 0, 0, 40, 0, 5000
        action_sync_run 1, 5000
        mov U[0], 1
)");
  ctx().interaction.scene_skip = 1;
  vm_->run();
  EXPECT_EQ(vm_->user(0), 1);
  EXPECT_FALSE(action(0).running);
  EXPECT_FALSE(action(1).running);
  EXPECT_EQ(vm_->vm().script_point_count, 0);
  EXPECT_EQ(slot().position[0], 200);
  EXPECT_EQ(slot().position[1], 90);
  EXPECT_FLOAT_EQ(slot().display_rotation[2], 30.0f);

  rovel::layers_release(ctx());
  ctx().interaction.scene_skip = 0;
  g_now = 1000;
  load(
      "        action_straight 0, 0, 100, 0, 0, 5000\n        action_sync_run 0, 5000\n        mov U[0], "
      "2\n");
  engine_frame(1000);
  engine_frame(1100);
  EXPECT_TRUE(action(0).running);
  ctx().interaction.scene_skip = 1;
  frame(1200);
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(slot().position[0], 200);
}

// A pushed action stops where it is and comes back with action_pop; a
// second push finishes the first copy in its own place.
TEST_F(LayerAction, PushKeepsOneCopyAndPopBringsItBack) {
  run("        action_straight 0, 0, 100, 0, 0, 1000\n        action_run 0, 1000\n");
  frame(1000);
  frame(1500);
  EXPECT_EQ(shown().x, 150);
  more("        action_push\n");
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(ctx().layers.actions.pushed_index, 0);
  frame(1600);
  EXPECT_EQ(shown().x, 100);
  more("        action_pop\n");
  EXPECT_TRUE(action(0).running);
  frame(1700);
  EXPECT_EQ(shown().x, 170);
  frame(2000);
  EXPECT_EQ(slot().position[0], 200);

  // Push, fill and run again, push again: the first copy is finished at
  // index 0, the second is kept.
  more(R"(
        action_straight 0, 0, 0, 10, 0, 1000
        action_run 0, 1000
        action_push
        action_straight 0, 0, 0, 20, 0, 1000
        action_run 0, 1000
        action_push
)");
  EXPECT_EQ(slot().position[1], 60);
  EXPECT_TRUE(ctx().layers.actions.pushed.running);
  more("        action_pop\n        action_clear 0\n");
  EXPECT_EQ(slot().position[1], 80);
  EXPECT_FALSE(ctx().layers.actions.pushed.running);
}

// Numbers from the script outside their ranges are refused with a line in
// the log and change nothing.
TEST_F(LayerAction, OutOfRangeNumbersAreRefused) {
  std::string full;
  for (int i = 0; i < 32; ++i) full += "        action_wait 3, 10\n";
  const struct {
    std::string source;
    const char* line;
  } cases[] = {
      {"        action_straight 32, 0, 1, 0, 0, 10\n", "action line over [32]"},
      {"        action_straight -1, 0, 1, 0, 0, 10\n", "action line over [-1]"},
      {full + "        action_wait 3, 10\n", "action section over [3]"},
      {"        action_run 8, 100\n", "action_run count over [8]"},
      {"        action_run -2, 100\n", "action_run count over [-2]"},
      {"        action_sync_run 9, 100\n", "action_sync_run count over [9]"},
      {"        action_loop_run -5, 1\n", "action_loop_run count over [-5]"},
      {"        action_clear 8\n", "action_clear count over [8]"},
      {"        action_sync_wait -3\n", "action_sync_wait count over [-3]"},
      {"        set_action_clear 8\n", "set_action_clear count over [8]"},
      {"        set_active_action 8\n", "action count over [8]"},
      {"        action_se 0, 16, 0, 0, 10\n", "action se channel over [16]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    run(c.source);
    EXPECT_EQ(vm_->count(c.line), 1);
    EXPECT_EQ(ctx().layers.actions.active, 0);
    for (int i = 0; i < rovel::kActionCount; ++i) EXPECT_FALSE(action(i).running);
    EXPECT_EQ(action(0).lines[0].step_count, 0);
    EXPECT_LE(action(0).lines[3].step_count, 32);
    rovel::layers_release(ctx());
  }
}

// A running action saved in its block and loaded again: every field as it
// was, the lines back at their first step and the clock started at the
// load, so the move runs again from the base the layer came back with.
TEST_F(LayerAction, SaveAndLoadRestartARunningAction) {
  run(R"(
        set_active_action 2
        action_straight 0, 0, 100, 0, 0, 1000
        action_wait 5, 300
        action_alpha 5, 0, -50, 200
        action_loop_run 2, 4
        set_action_clear 6
)");
  frame(1000);
  frame(1500);
  rovel::ByteWriter out;
  rovel::actions_save(ctx(), out);
  const std::string& bytes = out.data();
  ASSERT_EQ(bytes.size(), 4u + 32u + 8u * 4u + 74396u);

  // Field by field, from the layout the block keeps.
  rovel::ByteReader r(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(r.i32(), 2);  // active
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.i32(), i == 6 ? 1 : 0) << "mark " << i;
  EXPECT_EQ(r.i32(), 0);  // action 0
  EXPECT_EQ(r.i32(), 0);  // action 1
  EXPECT_EQ(r.i32(), 1);  // action 2 runs
  EXPECT_EQ(r.i32(), 1);  // running
  EXPECT_EQ(r.i32(), 0);  // finished this frame
  EXPECT_EQ(r.i32(), 0);  // reserved
  EXPECT_EQ(r.i32(), 0);
  EXPECT_EQ(r.u32(), 1000u);  // start
  EXPECT_EQ(r.i32(), 4);      // passes left
  EXPECT_EQ(r.i32(), 3);      // loop
  const struct {
    int started, end_time, current;
  } states[] = {{1, 1000, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 500, 1}};
  for (const auto& s : states) {
    EXPECT_EQ(r.i32(), s.started);
    EXPECT_EQ(r.i32(), s.end_time);
    EXPECT_EQ(r.i32(), s.current);
  }
  r.skip(12 * (32 - 6));
  EXPECT_EQ(r.i32(), 1);  // line 0: one step
  EXPECT_EQ(r.i32(), 0);  // its runtime slot
  const int32_t straight[18] = {
      rovel::kLayerSlotBase, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000};
  for (int32_t v : straight) EXPECT_EQ(r.i32(), v);
  EXPECT_TRUE(r.ok());

  // The layers' block brings the image back at its base without the move.
  more("        action_clear_all\n");
  slot().position[0] = 100;
  slot().colour = 0xFFFFFFFF;
  more("        set_active_action 0\n");
  g_now = 5000;
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  ASSERT_TRUE(rovel::actions_load(ctx(), in));
  EXPECT_TRUE(in.at_end());
  const rovel::ActionTable& t = ctx().layers.actions;
  EXPECT_EQ(t.active, 2);
  EXPECT_EQ(t.clear_marks[6], 1);
  EXPECT_TRUE(action(2).running);
  EXPECT_EQ(action(2).mode, rovel::kActionModeLoop);
  EXPECT_EQ(action(2).duration, 4);
  EXPECT_EQ(action(2).start, 5000u);
  EXPECT_EQ(action(2).states[0].started, 0);
  EXPECT_EQ(action(2).states[5].current, 0);
  EXPECT_EQ(action(2).lines[5].step_count, 2);
  EXPECT_EQ(action(2).lines[5].steps[1].kind, rovel::kActionAlpha);
  EXPECT_EQ(action(2).lines[5].steps[1].p[0], -50);
  frame(5000);
  frame(5300);  // line 5's wait is over; its fade starts
  EXPECT_EQ(shown().x, 130);
  EXPECT_EQ(shown().colour >> 24, 255u);
  frame(5400);
  EXPECT_EQ(shown().x, 140);
  EXPECT_EQ(shown().colour >> 24, 255u - 25u);
}

// A damaged block is refused whole: the table stays as it was.
TEST_F(LayerAction, DamagedActionBlocksChangeNothing) {
  run("        action_straight 0, 0, 100, 0, 0, 1000\n        action_run 0, 1000\n");
  frame(1000);
  rovel::ByteWriter out;
  rovel::actions_save(ctx(), out);
  const std::string good = out.data();
  constexpr size_t kRecord = 4 + 32 + 4;  // where action 0's record begins
  constexpr size_t kStates = kRecord + 28;
  constexpr size_t kLine0 = kStates + 384;
  constexpr size_t kStep0 = kLine0 + 8;
  auto with = [&](size_t at, uint32_t v) {
    std::string b = good;
    rovel::store_u32(reinterpret_cast<uint8_t*>(b.data()) + at, v);
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in the header", good.substr(0, 20)},
      {"cut in an action", good.substr(0, good.size() - 1)},
      {"active action 8", with(0, 8)},
      {"active action -1", with(0, 0xFFFFFFFF)},
      {"mode 0", with(kRecord + 24, 0)},
      {"mode 4", with(kRecord + 24, 4)},
      {"record not running", with(kRecord, 0)},
      {"33 steps", with(kLine0, 33)},
      {"negative step count", with(kLine0, 0xFFFFFFFF)},
      {"kind 20", with(kStep0 + 64, 20)},
      {"kind -1", with(kStep0 + 64, 0xFFFFFFFF)},
      {"duration 0", with(kStep0 + 68, 0)},
      {"slot past the last", with(kStep0, rovel::kSlotCount)},
      {"slot -2", with(kStep0, 0xFFFFFFFE)},
  };
  auto before = std::make_unique<rovel::ActionTable>(ctx().layers.actions);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rovel::ByteReader in(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_FALSE(rovel::actions_load(ctx(), in));
    EXPECT_EQ(std::memcmp(before.get(), &ctx().layers.actions, sizeof(rovel::ActionTable)), 0);
  }
  // An SE step on a channel past the 16.
  std::string se = good;
  rovel::store_u32(reinterpret_cast<uint8_t*>(se.data()) + kStep0 + 64, rovel::kActionSe);
  rovel::store_u32(reinterpret_cast<uint8_t*>(se.data()) + kStep0, 16);
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(se.data()), se.size());
  EXPECT_FALSE(rovel::actions_load(ctx(), in));
  rovel::store_u32(reinterpret_cast<uint8_t*>(se.data()) + kStep0, 15);
  rovel::ByteReader in2(reinterpret_cast<const uint8_t*>(se.data()), se.size());
  EXPECT_TRUE(rovel::actions_load(ctx(), in2));
}

// An image number that names nothing, or a layer cleared under a running
// step: the step logs its missing layer and the action still ends on time.
TEST_F(LayerAction, StepsOnMissingImagesLogAndGoOn) {
  run(R"(
        action_straight 0, 0x05000000, 10, 0, 0, 200
        action_decele 1, 3, 10, 0, 0, 200
        action_run 0, 200
)");
  EXPECT_EQ(vm_->count("fail original image no : 0x05000000"), 1);
  frame(1000);
  frame(1100);
  EXPECT_GE(vm_->count("ActionStraightのレイヤーがない"), 1);
  EXPECT_GE(vm_->count("ActionDeceleのレイヤーがない"), 1);
  frame(1200);
  EXPECT_FALSE(action(0).running);
  EXPECT_EQ(shown().x, 100);
}

}  // namespace
