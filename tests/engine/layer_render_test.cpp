// Layers with real sprites, in-process: the library's objects are linked
// into this program and drawn by the software device on a memory window, and
// the engine is bound to those same exports. Scenario programs run through
// the real VM; the tests read pixels and slots back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/files.h"
#include "format/image.h"
#include "layers/save.h"
#include "render/sprite.h"
#include "support/render_world.h"

namespace rovel {
int cmd_sp_get_pos(EngineContext& ctx);  // the command's handler
}  // namespace rovel

namespace {

class LayerWorld : public rovel_test::RenderWorld {
 protected:
  rovel::RenderSlot& slot(int layer) { return ctx_->layers.slots[rovel::kLayerSlotBase + layer]; }
  uint32_t pixel(int layer, int x, int y) {
    int w = 0, h = 0;
    uint32_t* p = KivSpriteLock(slot(layer).sprite, &w, &h);
    if (!p || x >= w || y >= h) return 0;
    const uint32_t v = p[y * w + x];
    KivSpriteUnlock(slot(layer).sprite);
    return v;
  }
  std::string save() {
    rovel::ByteWriter out;
    rovel::layers_save(*ctx_, out);
    return out.data();
  }
};

constexpr const char* kScene = R"(
        sp_create 0, @#FFFF0000, 10, 20, 64, 64
        sp_create 1, @#FF0000FF, 0, 0, 32, 32
        sp_bitblt 0, 8, 8, 16, 16, 1, 0, 0, 0
        sp_mix_file_to_sprite 0, 40, 40, 8, 8, @#80FFFFFF, 0, 0, 1
        sp_paint 0, 0xFF00FF00, 60, 0, 100, 2
        sp_set_shake 0, 2, 4, -1
        sp_set_value 0, 77
        sp_set_pos_ex 0, 100, 200, 5
        sp_set_color 0, 0x8040C0
        sp_create 1, @#FF0000FF, 300, 0, 32, 32
        sp_set_child 0, 1, 12, 14, 2
        sp_create 70, @#FF00FF00, 0, 0, 8, 8
        face_init 1, 5, 640, 700, 1
        run 0, 0, 0
)";

TEST_F(LayerWorld, CompositionLandsInTheImageClipped) {
  run(kScene);
  ASSERT_NE(slot(0).sprite, nullptr);
  EXPECT_EQ(pixel(0, 8, 8), 0xFF0000FFu);  // copied from layer 1
  EXPECT_EQ(pixel(0, 23, 23), 0xFF0000FFu);
  EXPECT_EQ(pixel(0, 24, 24), 0xFFFF0000u);
  // Half-transparent white mixed over red; the alpha stays.
  const uint32_t mixed = pixel(0, 40, 40);
  EXPECT_EQ(mixed >> 24, 0xFFu);
  EXPECT_EQ(mixed >> 16 & 0xFF, (255u * 0x80 + 255u * (255 - 0x80)) >> 8);
  EXPECT_EQ(mixed >> 8 & 0xFF, (255u * 0x80) >> 8);
  EXPECT_EQ(pixel(0, 63, 1), 0xFF00FF00u);  // the paint, cut at the right edge
  EXPECT_EQ(pixel(0, 59, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(0, 63, 2), 0xFFFF0000u);
}

// sp_paint's colour is a text: one of the script's texts is read like a
// string variable; a plain number that names no text is the colour itself.
TEST_F(LayerWorld, PaintTakesItsColourFromTheScriptsText) {
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 16, 16
        sp_paint 0, "#FF0000FF", 0, 0, 4, 4
        sp_paint 0, 0xFF00FF00, 8, 8, 4, 4
)");
  ASSERT_NE(slot(0).sprite, nullptr);
  EXPECT_EQ(pixel(0, 1, 1), 0xFF0000FFu) << "the text's colour";
  EXPECT_EQ(pixel(0, 9, 9), 0xFF00FF00u) << "the number's colour";
  EXPECT_EQ(pixel(0, 5, 5), 0xFFFF0000u) << "not painted";
}

// sp_get_pos sums a layer's position terms as the composition does: wide,
// wrapping at 32 bits, never overflowing.
TEST_F(LayerWorld, PositionSumWrapsAtThirtyTwoBits) {
  run(kScene);
  rovel::RenderSlot& s = slot(0);
  ASSERT_NE(s.sprite, nullptr);
  s.position[0] = 2147483647;
  s.position_offset[0] = 1;
  s.movement.position[0] = 0;
  s.position[1] = -2147483647 - 1;
  s.animation.position[1] = -1;
  s.position[2] = 5;
  for (int32_t v : {12, 11, 10, 0}) rovel::vm_push(*ctx_, v);  // image 0 into T[10], T[11], T[12]
  ASSERT_EQ(rovel::cmd_sp_get_pos(*ctx_), 1);
  EXPECT_EQ(ctx_->vm.temp_memory[10], -2147483647 - 1);
  EXPECT_EQ(ctx_->vm.temp_memory[11], 2147483647);
  EXPECT_EQ(ctx_->vm.temp_memory[12], 5 + s.position_offset[2] + s.movement.position[2] +
                                          s.animation.position[2] + s.action[0].position[2] +
                                          s.action[1].position[2]);
}

uint32_t first_pixel(KivSprite* sprite) {
  int w = 0, h = 0;
  const uint32_t* p = KivSpriteLock(sprite, &w, &h);
  const uint32_t v = p && w > 0 && h > 0 ? p[0] : 0;
  KivSpriteUnlock(sprite);
  return v;
}

// The transitions of a layer's picture: whatever the commands in between,
// the picture on screen before the commit is the one that fades out.
TEST_F(LayerWorld, TheShownPictureIsTheOneThatFadesOut) {
  struct Case {
    const char* name;
    const char* commands;
  };
  const Case cases[] = {
      {"a copy, a new image, then the transition",
       "sp_copy_image 0\n        sp_set @#FF0000FF, 0, 10, 0\n        sp_transition 0, 1, 500"},
      {"a second transition before the commit",
       "sp_set_transition @#FF00FF00, 0, 1, 500\n        sp_set_transition @#FF0000FF, 0, 1, 500"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(std::string(R"(
        sp_create 0, @#FFFF0000, 0, 0, 64, 64
        run_no_wait
        )") +
        c.commands + R"(
        run_no_wait
)");
    const rovel::LayerTransition& t = ctx_->layers.layers[0].transition;
    ASSERT_NE(t.outgoing, nullptr) << "nothing fades out";
    EXPECT_EQ(first_pixel(t.outgoing), 0xFFFF0000u) << "the red picture that was shown";
    ASSERT_NE(slot(0).sprite, nullptr);
    EXPECT_EQ(first_pixel(slot(0).sprite), 0xFF0000FFu) << "the last picture set";
    EXPECT_EQ(t.incoming, slot(0).sprite);
    EXPECT_EQ(t.running, 1) << "a cross-fade";
  }
}

// A layer's cross-fade is drawn by its transition handle: half way the
// picture is a mix of both, and where only the (larger) incoming picture
// has pixels it is half faded in. Once the time is up the layer step
// cancels the handle, which releases the outgoing sprite.
TEST_F(LayerWorld, CrossFadeRunsThroughTheLayersTransitionHandle) {
  kiv::frame_clock_set(50000);
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 64, 64
        run_no_wait
        sp_set_transition @#FF0000FF, 0, 1, 1000
        run_no_wait
)");
  const rovel::LayerTransition& t = ctx_->layers.layers[0].transition;
  ASSERT_EQ(t.running, 1);
  KivTransition* handle = ctx_->layers.transition_handles[0];
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(KivSpriteGetTransitionState(handle), 1);
  KivSprite* outgoing = t.outgoing;
  auto frame_at = [&](uint32_t ms) {
    kiv::frame_clock_set(50000 + ms);
    rovel::layers_clear_deltas(*ctx_);
    rovel::layers_step(*ctx_);
    kiv::render_pass();
    std::vector<uint32_t> f(1280 * 720);
    EXPECT_EQ(kiv::render_capture(f.data(), 1280, 720), 1);
    return f;
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int c = 0; c < 24; c += 8)
      if (std::abs(static_cast<int>(a >> c & 0xFF) - static_cast<int>(b >> c & 0xFF)) > 3) return false;
    return true;
  };
  auto f = frame_at(500);
  EXPECT_TRUE(near(f[20 * 1280 + 20], 0xFF7F007Fu)) << std::hex << f[20 * 1280 + 20];
  EXPECT_TRUE(near(f[300 * 1280 + 600], 0xFF00007Fu)) << std::hex << f[300 * 1280 + 600];
  f = frame_at(1000);  // the handle finishes in this pass
  f = frame_at(1016);  // and the layer step cancels it
  EXPECT_EQ(t.running, 0);
  EXPECT_EQ(t.outgoing, nullptr);
  EXPECT_EQ(KivSpriteGetTransitionState(handle), 0);
  int left = 0;
  for (KivRenderNode* n = list_->head.next; n; n = n->next) left += n->user == outgoing || n->user == handle;
  EXPECT_EQ(left, 0) << "the outgoing sprite or the handle's node is still in the list";
  EXPECT_TRUE(near(f[20 * 1280 + 20], 0xFF0000FFu)) << std::hex << f[20 * 1280 + 20];

  // Cleared while fading: the handle lets go and nothing is left behind.
  kiv::frame_clock_set(60000);
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 64, 64
        run_no_wait
        sp_set_transition @#FF0000FF, 0, 1, 1000
        run_no_wait
        sp_cls 0
        run_no_wait
)");
  EXPECT_EQ(KivSpriteGetTransitionState(handle), 0);
  EXPECT_EQ(list_->head.next, nullptr) << "a sprite or node survived the clear";
}

// A layer's alpha holds through its cross-fade from red to blue over the
// black screen: half way the mix is as transparent as the layer (not solid
// where the two pictures overlap), and the fade's last frame is the picture
// the layer shows once the handle is gone.
TEST_F(LayerWorld, CrossFadeOfATranslucentLayerKeepsItsAlpha) {
  struct Case {
    int alpha;
    uint32_t half, end;
  };
  const Case cases[] = {
      {255, 0xFF7F007Fu, 0xFF0000FFu}, {128, 0xFF400040u, 0xFF000080u}, {0, 0xFF000000u, 0xFF000000u}};
  auto near = [](uint32_t a, uint32_t b) {
    for (int c = 0; c < 24; c += 8)
      if (std::abs(static_cast<int>(a >> c & 0xFF) - static_cast<int>(b >> c & 0xFF)) > 3) return false;
    return true;
  };
  uint32_t base = 70000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    kiv::frame_clock_set(base);
    run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 64, 64
        sp_set_alpha 0, )" +
        std::to_string(c.alpha) + R"(
        run_no_wait
        sp_set_transition @#FF0000FF, 0, 1, 1000
        run_no_wait
)");
    ASSERT_EQ(ctx_->layers.layers[0].transition.running, 1);
    auto frame_at = [&](uint32_t ms) {
      kiv::frame_clock_set(base + ms);
      rovel::layers_clear_deltas(*ctx_);
      rovel::layers_step(*ctx_);
      kiv::render_pass();
      std::vector<uint32_t> f(1280 * 720);
      EXPECT_EQ(kiv::render_capture(f.data(), 1280, 720), 1);
      return f[20 * 1280 + 20];
    };
    uint32_t p = frame_at(500);
    EXPECT_TRUE(near(p, c.half)) << std::hex << p;
    p = frame_at(1000);
    EXPECT_TRUE(near(p, c.end)) << std::hex << p;
    p = frame_at(1016);  // the layer step has cancelled the handle
    EXPECT_EQ(ctx_->layers.layers[0].transition.running, 0);
    EXPECT_TRUE(near(p, c.end)) << std::hex << p;
    run("sp_cls 0\n        run_no_wait\n");
    base += 10000;
  }
}

// text_set_wait_cut asks the message window to cut its wait short; a commit
// of the layers spends that request.
TEST_F(LayerWorld, ACommitSpendsTheWindowsWaitCut) {
  const std::string init =
      "        text_init 24, 100, 500, 1000, 150, 100, 460, 12\n        text_set_wait_cut\n";
  run(init);
  EXPECT_EQ(ctx_->text.finish_request, 1);
  run(init + "        run_no_wait\n");
  EXPECT_EQ(ctx_->text.finish_request, 0);
}

// Save, clear everything, load: layers 0-63 come back with their placement,
// composition, filters, value and endless shake; layer 70 does not; the
// block written again is the same, byte for byte.
TEST_F(LayerWorld, SaveClearLoadRestoresLayers0To63) {
  run(std::string(kScene) + "        set_filter 0, 3\n");
  const uint32_t copied = pixel(0, 8, 8), mixed = pixel(0, 40, 40), plain = pixel(0, 30, 5);
  const std::string first = save();
  ASSERT_GT(first.size(), 8u * 16 + 64 * 4);
  rovel::layers_reset(*ctx_);
  EXPECT_FALSE(ctx_->layers.layers[0].occupied);
  EXPECT_EQ(ctx_->layers.faces[1].layer, -1);

  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(first.data()), first.size());
  ASSERT_TRUE(rovel::layers_load(*ctx_, in));
  EXPECT_TRUE(in.at_end());
  const rovel::Layer& l = ctx_->layers.layers[0];
  ASSERT_TRUE(l.occupied);
  EXPECT_EQ(slot(0).position[0], 100);
  EXPECT_EQ(slot(0).position[1], 200);
  EXPECT_EQ(slot(0).position[2], 5);
  EXPECT_EQ(slot(0).colour & 0xFFFFFF, 0x8040C0u);
  EXPECT_EQ(l.user_value, 77);
  EXPECT_TRUE(l.flags & rovel::kLayerShake);
  EXPECT_TRUE(l.flags & (1u << 3));
  EXPECT_EQ(l.shake[2], -1);
  EXPECT_EQ(l.ops[2].operation, rovel::kOpChild);
  EXPECT_EQ(l.ops[2].source, 1);
  // The copy and the mix were made again and the filter applied after them.
  EXPECT_EQ(pixel(0, 8, 8), copied);
  EXPECT_EQ(pixel(0, 40, 40), mixed);
  EXPECT_EQ(pixel(0, 30, 5), plain);
  EXPECT_NE(copied, mixed);
  EXPECT_TRUE(ctx_->layers.layers[1].occupied);
  EXPECT_FALSE(ctx_->layers.layers[70].occupied);
  EXPECT_EQ(ctx_->layers.faces[1].layer, 5);
  EXPECT_EQ(ctx_->layers.faces[1].priority_adjust, -134);
  EXPECT_EQ(save(), first);
}

// Without a graphic.dat record for the name, a load takes the record the
// save kept: here its replacement image.
TEST_F(LayerWorld, LoadFallsBackToTheSavedRecord) {
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 16, 16
        run 0, 0, 0
)");
  rovel::ByteWriter record;
  char text[36] = "#FFFF0000";
  record.bytes(text, 32);
  record.u32(0x80000);  // colour
  std::memset(text, 0, sizeof(text));
  std::strcpy(text, "#FF00FF00");
  record.bytes(text, 32);
  std::memset(text, 0, sizeof(text));
  record.bytes(text, 36);
  for (int i = 0; i < 7; ++i) record.u32(i == 4 ? 0xFFFFFFFFu : 0);
  ASSERT_EQ(record.data().size(), 132u);
  std::memcpy(slot(0).record, record.data().data(), 132);
  const std::string block = save();
  rovel::layers_reset(*ctx_);
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  ASSERT_TRUE(rovel::layers_load(*ctx_, in));
  ASSERT_NE(slot(0).sprite, nullptr);
  EXPECT_EQ(pixel(0, 1, 1), 0xFF00FF00u);
}

// A face sits bottom-centre on its anchor, in front by its shift, and shows
// only with the message window.
TEST_F(LayerWorld, FacesSitOnTheirAnchorAndFollowTheWindow) {
  run(R"(
        face_init 2, 9, 640, 700, 1
        face_set @#FF00FF00, 2, 5, -3
        run 0, 0, 0
        face_set @#FF00FF00, 8, 0, 0
        face_set @#FF00FF00, 3, 0, 0
)");
  ASSERT_NE(slot(9).sprite, nullptr);
  // A colour face is screen-sized: 1280 x 720.
  EXPECT_EQ(slot(9).position[0], 640 + 5 - 640);
  EXPECT_EQ(slot(9).position[1], 700 - 720 - 3);
  KivSpriteInfo info{};
  KivSpriteGetInfo(slot(9).sprite, &info);
  EXPECT_EQ(info.priority, rovel::layer_priority(*ctx_, 9, 0) + 134);
  EXPECT_EQ(KivSpriteViewIs(slot(9).sprite), 0);
  rovel::layers_show_faces(*ctx_, true);
  EXPECT_EQ(KivSpriteViewIs(slot(9).sprite), 1);
  rovel::layers_show_faces(*ctx_, false);
  EXPECT_EQ(KivSpriteViewIs(slot(9).sprite), 0);
}

// A reset with operations still queued: the release of a cleared picture
// is carried out, nothing else, and no sprite stays behind.
TEST_F(LayerWorld, ResetReleasesQueuedReleases) {
  run(R"(
        sp_create 0, @#FFFF0000, 0, 0, 16, 16
        run 0, 0, 0
        sp_cls 0
        sp_create 1, @#FF00FF00, 0, 0, 16, 16
)");
  int queued = KivListGetDataCount(ctx_->vm.returns, rovel::kReturnKeyLayerOperation);
  EXPECT_EQ(queued, 2);
  int nodes = 0;
  for (KivRenderNode* n = list_->head.next; n; n = n->next) ++nodes;
  EXPECT_EQ(nodes, 2);
  rovel::vm_reset_all(*ctx_);
  EXPECT_EQ(KivListGetDataCount(ctx_->vm.returns, rovel::kReturnKeyLayerOperation), 0);
  nodes = 0;
  for (KivRenderNode* n = list_->head.next; n; n = n->next) ++nodes;
  EXPECT_EQ(nodes, 0);
}

// Background loads on a real second thread: a clear during the read drops
// its result, a wait returns with the image, an unwaited load is finished by
// the layer step. Run under ThreadSanitizer to see the hand-over is clean.
std::vector<std::thread>& workers() {
  static std::vector<std::thread> threads;
  return threads;
}

int spawn_work(KivCallProc proc, int argument) {
  workers().emplace_back([proc, argument] { proc(argument); });
  return 1;
}

TEST_F(LayerWorld, BackgroundLoadsOnAnotherThread) {
  char folder[] = "/tmp/rovel_layers_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string tga, error;
  ASSERT_TRUE(rovel::format::tga_encode(rovel::format::Picture(100, 60, 0xFFFF0000u), {}, &tga, &error));
  FILE* f = std::fopen((std::string(folder) + "/red.tga").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(tga.data(), 1, tga.size(), f);
  std::fclose(f);
  ASSERT_TRUE(kiv::files_create());
  ASSERT_TRUE(KivSystemPathSet(folder));
  const rovel::VmPlatform saved = rovel::vm_platform();
  rovel::vm_platform().attach_work = spawn_work;
  run(R"(
        mov R1, 0
again:  sp_load @RED, 0, 0
        sp_cls 0
        sp_load @RED, 1, 0
        sp_load_wait 1
        sp_get_width 1 -> R0
        add S[0], R0
        sp_load @RED, 2, 0
        add R1, 1
        mov R2, R1
        lt R2, 50
        jz done, R2
        jmp again
done:
)");
  for (int i = 0; i < 3000 && (ctx_->layers.layers[2].flags & rovel::kLayerLoading); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rovel::layers_step(*ctx_);
  }
  for (std::thread& t : workers()) t.join();
  workers().clear();
  rovel::vm_platform() = saved;
  EXPECT_EQ(ctx_->system_memory[0], 50 * 100);
  EXPECT_FALSE(ctx_->layers.layers[0].occupied);
  ASSERT_NE(slot(1).sprite, nullptr);
  ASSERT_NE(slot(2).sprite, nullptr);
  EXPECT_EQ(KivSpriteGetWidth(slot(2).sprite), 100);
  EXPECT_EQ(slot(2).file, slot(1).file);
  kiv::files_destroy();
  std::remove((std::string(folder) + "/red.tga").c_str());
  rmdir(folder);
}

}  // namespace
