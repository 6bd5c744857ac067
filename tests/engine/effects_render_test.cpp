// The layer waves with real sprites: what fx_raster_start hands the library,
// the eight records and their reuse, and what the group-19 commands and
// `raster` refuse, read back from the sprites and the printed lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "support/render_world.h"
#include "vm/vm.h"

namespace {

std::vector<std::string> printed_;

class LayerWaves : public rovel_test::RenderWorld {
 protected:
  void SetUp() override {
    RenderWorld::SetUp();
    printed_.clear();
    saved_ = rovel::vm_platform();
    rovel::vm_platform().sink = [](int, const char* text) { printed_.push_back(text); };
  }
  void TearDown() override {
    if (ctx_) rovel::effects_reset(*ctx_);
    RenderWorld::TearDown();
    rovel::vm_platform() = saved_;
  }
  KivSprite* sprite(int layer) { return ctx_->layers.slots[rovel::kLayerSlotBase + layer].sprite; }
  bool printed(const std::string& line) const {
    return std::find(printed_.begin(), printed_.end(), line) != printed_.end();
  }
  int records_in_use() const {
    int n = 0;
    for (const rovel::FxRecord& r : ctx_->effects.fx) n += r.state != rovel::kFxFree;
    return n;
  }

  rovel::VmPlatform saved_{};
};

// A start runs the wave on the layer's sprite with the percentages as
// fractions; starting the layer again reuses its record; a stop of 0 ends
// it; cls releases it.
TEST_F(LayerWaves, StartStopAndClsOnOneLayer) {
  run(R"(
        sp_create 3, @#FFFF0000, 0, 0, 64, 64
        run 0, 0, 0
        fx_raster_start 3, 10, 5, 1000
        fx_raster_start 3, 20, 0, 500
)");
  ASSERT_NE(sprite(3), nullptr);
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(3)), 1);
  EXPECT_EQ(records_in_use(), 1);
  const rovel::FxRecord& r = ctx_->effects.fx[0];
  EXPECT_EQ(r.layer, 3);
  EXPECT_EQ(r.parameters.period, 500);
  EXPECT_FLOAT_EQ(r.parameters.undulate_x, 0.2f);
  EXPECT_FLOAT_EQ(r.parameters.undulate_y, 0.0f);
  EXPECT_EQ(ctx_->layers.layers[3].fx, 1);

  run(R"(
        sp_create 3, @#FFFF0000, 0, 0, 64, 64
        run 0, 0, 0
        fx_raster_start 3, 10, 0, 1000
        fx_raster_stop 3, 0
)");
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(3)), 0);
  run(R"(
        sp_create 3, @#FFFF0000, 0, 0, 64, 64
        run 0, 0, 0
        fx_raster_start 3, 10, 0, 1000
        fx_effect_cls 3
)");
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(3)), 0);
  EXPECT_EQ(records_in_use(), 0);
  EXPECT_EQ(ctx_->layers.layers[3].fx, 0);
}

// Out-of-range layers get the layer commands' line; a layer without a wave
// cannot be stopped; an empty layer does not take a record; a ninth layer
// finds no record free.
TEST_F(LayerWaves, RefusalsAreToldAndChangeNothing) {
  std::string program;
  for (int layer = 0; layer < 8; ++layer)
    program += "        sp_create " + std::to_string(layer) + ", @#FF00FF00, 0, 0, 8, 8\n";
  program += "        sp_create 8, @#FF00FF00, 0, 0, 8, 8\n        run 0, 0, 0\n";
  for (int layer = 0; layer < 8; ++layer)
    program += "        fx_raster_start " + std::to_string(layer) + ", 10, 0, 100\n";
  program += R"(
        fx_raster_start 8, 10, 0, 100
        fx_raster_start 40, 10, 0, 100
        fx_raster_stop 200, 0
        fx_raster_stop 9, 0
        fx_effect_wait 128
        fx_effect_cls -1
        raster 128, 10, 0, 100
)";
  run(program);
  EXPECT_EQ(records_in_use(), 8);
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(8)), 0);
  EXPECT_TRUE(printed("fx_raster_start : no free effect for layer 8"));
  EXPECT_TRUE(printed("fx_raster_stop : no effect on layer 9"));
  for (int layer : {200, 128, -1})
    EXPECT_TRUE(printed("graph error : 範囲外の値を指定しています。no = " + std::to_string(layer))) << layer;
  EXPECT_EQ(ctx_->effects.active & rovel::kEffectRaster, 0u);
  // A layer that stopped frees its record for the next.
  run(program + R"(
        fx_raster_stop 2, 0
        fx_raster_start 8, 10, 0, 100
)");
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(8)), 1);
  EXPECT_EQ(KivSpriteGetFxEffectState(sprite(2)), 0);
}

// `raster` gives way to a new one even while the old one still fades out,
// and effect_stop 16 stops it.
TEST_F(LayerWaves, ScreenWaveReplacesOneThatIsStopping) {
  run(R"(
        raster 5, 10, 0, 100
        effect_stop 16, 10000
        raster 6, 20, 0, 100
)");
  EXPECT_NE(ctx_->effects.active & rovel::kEffectRaster, 0u);
  EXPECT_EQ(ctx_->effects.raster.state, rovel::kRasterRunning);
  EXPECT_EQ(ctx_->effects.raster.arguments[0], 6);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 1);
  run(R"(
        raster 6, 20, 0, 100
        effect_stop 16, 0
)");
  EXPECT_EQ(ctx_->effects.raster.state, rovel::kRasterStopping);
  EXPECT_EQ(KivGetFxEffectState(nullptr, kKivFxScreen), 0);
}

}  // namespace
