// Sprite transitions on both devices: a handle draws an incoming and an
// outgoing sprite in place of their own nodes; frames are composed at chosen
// times of the frame clock and the mixed pixels checked against the
// cross-fade's formula (the same picture on both devices).
#include <gtest/gtest.h>

#include <memory>

#include "core/core.h"
#include "render/render.h"
#include "render/sprite.h"
#include "render_support.h"

namespace {

using render_test::Kind;
using render_test::near;
using render_test::Scene;

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kStart = 200000;

class SpriteTransitions : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    scene_ = std::make_unique<Scene>(GetParam());
    ASSERT_TRUE(scene_->ok()) << "no device (OpenGL needs EGL with Mesa)";
    handle_ = KivSpriteCreateTransitionHandle();
    ASSERT_NE(handle_, nullptr);
    EXPECT_EQ(KivSpriteGetTransitionState(handle_), 0);
  }
  void TearDown() override {
    if (handle_) EXPECT_EQ(KivSpriteReleaseTransitionHandle(handle_), 1);
    scene_.reset();
  }
  Scene& scene() { return *scene_; }
  std::vector<uint32_t> frame_at(uint32_t ms) {
    kiv::frame_clock_set(kStart + ms);
    return scene().frame();
  }
  // Nodes of the list whose user data is `user`.
  int nodes_of(const void* user) {
    int n = 0;
    for (KivRenderNode* node = scene().list()->head.next; node; node = node->next) n += node->user == user;
    return n;
  }
  int node_count() {
    int n = 0;
    for (KivRenderNode* node = scene().list()->head.next; node; node = node->next) ++n;
    return n;
  }

  std::unique_ptr<Scene> scene_;
  KivTransition* handle_ = nullptr;
};

// White fades in over black: a quarter of the way the pixel is a quarter
// white (u = trunc(255 x 0.25) = 63); at the end the state is finished and
// the white shows; cancelling releases the black sprite and leaves the white
// one drawing itself.
TEST_P(SpriteTransitions, CrossFadeMixesThenCancelReleasesTheOutgoingSprite) {
  KivSprite* in = scene().block(64, 64, kWhite, 100, 100);
  KivSprite* out = scene().block(64, 64, kBlack, 100, 100);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), in, out, 1, kStart, 1000, handle_), 1);
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 1);
  auto f = frame_at(0);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kBlack, 1));
  f = frame_at(250);
  EXPECT_TRUE(near(scene().at(f, 120, 120), 0xFF3F3F3Fu, 3));
  f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 130, 150), 0xFF7F7F7Fu, 3));
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 1);
  f = frame_at(1000);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kWhite, 1));
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 2);
  f = frame_at(5000);  // finished, still drawing the end picture
  EXPECT_TRUE(near(scene().at(f, 120, 120), kWhite, 1));

  const int before = node_count();
  EXPECT_EQ(nodes_of(out), 1);
  ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 0);
  EXPECT_EQ(nodes_of(out), 0) << "the outgoing sprite is still in the list";
  EXPECT_EQ(nodes_of(handle_), 0);
  EXPECT_EQ(node_count(), before - 2);
  EXPECT_EQ(in->transition, 0);
  f = frame_at(5016);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kWhite, 1));
  EXPECT_TRUE(near(scene().at(f, 90, 90), kBlack, 1));
  // Cancelling an idle handle is refused.
  EXPECT_EQ(KivSpriteCancelTransition(handle_), 0);
}

// One sprite alone fades in or out by its colour alpha; pictures of
// different sizes are centred on each other, where only the outgoing one
// has pixels it fades out over what lies behind.
TEST_P(SpriteTransitions, SingleSpritesFadeAndSizesAreCentred) {
  scene().block(400, 300, kRed, 0, 0, 50);  // behind everything
  KivSprite* in = scene().block(64, 64, kWhite, 200, 100);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), in, nullptr, 1, kStart, 1000, handle_), 1);
  auto f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 220, 120), 0xFFFF8080u, 3));  // white at 127 over red
  ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);

  KivSprite* gone = scene().block(64, 64, kBlack, 300, 100);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), nullptr, gone, 1, kStart, 1000, handle_), 1);
  f = frame_at(750);
  EXPECT_TRUE(near(scene().at(f, 320, 120), 0xFFBF0000u, 3));  // black at 63 over red
  ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);
  EXPECT_EQ(nodes_of(gone), 0);

  // A 128 x 32 black outgoing picture under a 64 x 64 white incoming one at
  // (100, 150): the black band is centred on the white square.
  KivSprite* square = scene().block(64, 64, kWhite, 100, 150);
  KivSprite* band = scene().block(128, 32, kBlack, 0, 0);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), square, band, 1, kStart, 1000, handle_), 1);
  f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 132, 182), 0xFF7F7F7Fu, 3));  // both: the colours cross
  EXPECT_TRUE(near(scene().at(f, 80, 182), 0xFF800000u, 3));   // the band alone, half gone over red
  EXPECT_TRUE(near(scene().at(f, 132, 155), 0xFFFF8080u, 3));  // the square alone, half in over red
  EXPECT_TRUE(near(scene().at(f, 60, 182), kRed, 1));          // outside both
}

// A layer's own transparency holds through its cross-fade: the two
// pictures share the layer's alpha rather than adding theirs up, where only
// one picture has pixels it fades by that alpha too, each picture keeps its
// own tint, and the last frame of the fade is the picture the incoming
// sprite then draws by itself (nothing jumps when the handle is cancelled).
// A white 64 x 64 incoming picture over a black (or tinted white) 32 x 32
// outgoing one, centred on it, over red.
TEST_P(SpriteTransitions, CrossFadeKeepsTheLayersOwnTransparency) {
  struct Case {
    const char* name;
    uint32_t layer_colour;  // both sprites' colour: the layer's alpha and tint
    uint32_t out_pixel, out_colour;
    uint32_t half_both;     // half way, where both pictures have pixels
    uint32_t half_in_only;  // half way, where only the incoming one has
    uint32_t end;           // at the end and once cancelled
  };
  const Case cases[] = {
      {"solid", 0xFFFFFFFFu, kBlack, 0xFFFFFFFFu, 0xFF7F7F7Fu, 0xFFFF7F7Fu, kWhite},
      {"half transparent", 0x80FFFFFFu, kBlack, 0x80FFFFFFu, 0xFFBF4040u, 0xFFFF4040u, 0xFFFF8080u},
      {"invisible", 0x00FFFFFFu, kBlack, 0x00FFFFFFu, kRed, kRed, kRed},
      {"outgoing tinted green", 0xFFFFFFFFu, kWhite, 0xFF00FF00u, 0xFF7FFF7Fu, 0xFFFF7F7Fu, kWhite},
      {"half transparent, tinted", 0x80FFFFFFu, kWhite, 0x8000FF00u, 0xFFBF8040u, 0xFFFF4040u, 0xFFFF8080u},
  };
  scene().block(400, 300, kRed, 0, 0, 50);  // behind everything
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KivSprite* in = scene().block(64, 64, kWhite, 100, 100);
    KivSprite* out = scene().block(32, 32, c.out_pixel, 0, 0);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    KivSpriteSetColor(in, c.layer_colour);
    KivSpriteSetColor(out, c.out_colour);
    ASSERT_EQ(KivSpriteSetTransition(scene().list(), in, out, 1, kStart, 1000, handle_), 1);
    auto f = frame_at(500);
    EXPECT_TRUE(near(scene().at(f, 132, 132), c.half_both, 3)) << "both pictures";
    EXPECT_TRUE(near(scene().at(f, 104, 104), c.half_in_only, 3)) << "the incoming picture alone";
    f = frame_at(1000);
    EXPECT_EQ(KivSpriteGetTransitionState(handle_), 2);
    const uint32_t last_both = scene().at(f, 132, 132), last_alone = scene().at(f, 104, 104);
    EXPECT_TRUE(near(last_both, c.end, 3)) << "the end of the fade";
    ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);
    f = frame_at(1016);
    EXPECT_TRUE(near(scene().at(f, 132, 132), last_both, 1)) << "the picture jumps when the fade ends";
    EXPECT_TRUE(near(scene().at(f, 104, 104), last_alone, 1)) << "the picture jumps when the fade ends";
    KivSpriteRelease(scene().list(), in);
  }
}

// Type 0 leaves both sprites drawing themselves and never finishes; other
// types hide both until cancelled. Cancelling lets the incoming one draw
// itself again.
TEST_P(SpriteTransitions, OtherTypesDrawNothingOfTheirOwn) {
  KivSprite* in = scene().block(64, 64, kWhite, 100, 100);
  KivSprite* out = scene().block(64, 64, kRed, 200, 100);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), in, out, 0, kStart, 100, handle_), 1);
  auto f = frame_at(5000);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kWhite, 1));
  EXPECT_TRUE(near(scene().at(f, 220, 120), kRed, 1));
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 1);

  // Set again on the busy handle, naming the old outgoing sprite: it is
  // cancelled first but that sprite is not released.
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), out, in, 7, kStart, 100, handle_), 1);
  EXPECT_EQ(nodes_of(out), 1);
  f = frame_at(6000);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kBlack, 1));
  EXPECT_TRUE(near(scene().at(f, 220, 120), kBlack, 1));
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 1);
  ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);
  EXPECT_EQ(nodes_of(in), 0);
  f = frame_at(6016);
  EXPECT_TRUE(near(scene().at(f, 220, 120), kRed, 1));
}

// Refusals: a null handle, no sprite at all; a null handle reads as state 3.
// One sprite named twice fades in alone, and duration 0 is finished at once.
TEST_P(SpriteTransitions, RefusalsAndDegenerateCalls) {
  KivSprite* s = scene().block(64, 64, kWhite, 100, 100);
  EXPECT_EQ(KivSpriteGetTransitionState(nullptr), 3);
  EXPECT_EQ(KivSpriteSetTransition(scene().list(), s, nullptr, 1, kStart, 100, nullptr), 0);
  EXPECT_EQ(kiv::last_error(), kiv::kErrorInvalidHandle);
  EXPECT_EQ(KivSpriteSetTransition(scene().list(), nullptr, nullptr, 1, kStart, 100, handle_), 0);
  EXPECT_EQ(kiv::last_error(), 1);
  EXPECT_EQ(KivSpriteCancelTransition(nullptr), 0);
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(nullptr), 0);

  ASSERT_EQ(KivSpriteSetTransition(scene().list(), s, s, 1, kStart, 1000, handle_), 1);
  auto f = frame_at(500);
  EXPECT_TRUE(near(scene().at(f, 120, 120), 0xFF7F7F7Fu, 3));
  ASSERT_EQ(KivSpriteCancelTransition(handle_), 1);
  EXPECT_EQ(nodes_of(s), 1) << "the one sprite was released";

  KivSprite* old = scene().block(64, 64, kRed, 100, 100);
  ASSERT_EQ(KivSpriteSetTransition(scene().list(), s, old, 1, kStart, 0, handle_), 1);
  f = frame_at(0);
  EXPECT_EQ(KivSpriteGetTransitionState(handle_), 2);
  EXPECT_TRUE(near(scene().at(f, 120, 120), kWhite, 1));
  // Releasing a busy handle cancels it.
  EXPECT_EQ(KivSpriteReleaseTransitionHandle(handle_), 1);
  handle_ = nullptr;
  EXPECT_EQ(nodes_of(old), 0);
  EXPECT_EQ(s->transition, 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, SpriteTransitions, ::testing::Values(Kind::kSoft, Kind::kGl),
                         render_test::kind_name);

}  // namespace
