// Layer bookkeeping without a screen: image numbers, position codes, the
// mask image reader and the layer save block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "format/image.h"
#include "common/bytes.h"
#include "layers/layers.h"
#include "layers/save.h"
#include "support/vm_harness.h"

namespace {

using rovel::format::Picture;

class LayerData : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rovel_test::VmHarness::bind());
    vm_ = std::make_unique<rovel_test::VmHarness>();
    ASSERT_TRUE(vm_->load("        end\n"));
  }
  rovel::EngineContext& ctx() { return vm_->ctx(); }
  std::unique_ptr<rovel_test::VmHarness> vm_;
};

// The table traces how an image number picks its slot. Top byte 0x00 with a low value of 0 to 0x7F
// maps to slot 16 + value, so 0x7F gives 143. Top byte 0x01 with 0 to 15 maps straight to slots 0
// to 15. Top byte 0x02 maps to 144 + bits 20-23 × 128 + the low 7 bits. Every other shape,
// including a set bit between 7 and 19, must come back null.
TEST_F(LayerData, ImageNumbersAddressTheirSlotsAndNothingElse) {
  const struct {
    uint32_t image;
    int slot;  // -1: refused
  } cases[] = {
      {0x00000000, 16}, {0x0000007F, 143}, {0x00000080, -1},
      {0x00FFFFFF, -1}, {0x01000000, 0},   {0x0100000F, 15},
      {0x01000010, -1}, {0x02000000, 144}, {0x02000000 | (15 << 20) | 127, 144 + 15 * 128 + 127},
      {0x02000080, -1}, {0x020FFFFF, -1},  {0x03000000, -1},
      {0x05000000, -1}, {0x10000000, -1},  {0xFFFFFFFF, -1},
  };
  // The largest case, 144 + 15 × 128 + 127 = 2191, is the last slot only while the count is 2192,
  // so the assertion pins the table to it.
  static_assert(rovel::kSlotCount == 2192);
  for (const auto& c : cases) {
    rovel::RenderSlot* s = rovel::image_slot(ctx(), c.image);
    if (c.slot < 0) {
      EXPECT_EQ(s, nullptr) << std::hex << c.image;
      continue;
    }
    ASSERT_NE(s, nullptr) << std::hex << c.image;
    EXPECT_EQ(s - ctx().layers.slots, c.slot) << std::hex << c.image;
  }
  // Only one refused number is checked for a log line: 0x05000000 must appear exactly once in that
  // message.
  char expected[64];
  std::snprintf(expected, sizeof(expected), "fail original image no : 0x%08X", 0x05000000u);
  EXPECT_EQ(vm_->count(expected), 1);
}

// For x codes 0 to 20 the expectations fit 64 × code − width / 2, truncated. For example, code 20
// with width 201 gives 1280 − 100 = 1180. Code −1 puts the image one width left of 0, and code 21
// gives 1280.
TEST_F(LayerData, PositionCodes) {
  // x code, width -> x; y code, x, height -> y
  EXPECT_EQ(rovel::position_code_x(-1, 200), -200);
  EXPECT_EQ(rovel::position_code_x(0, 200), -100);
  EXPECT_EQ(rovel::position_code_x(10, 200), 540);
  EXPECT_EQ(rovel::position_code_x(20, 201), 1180);
  EXPECT_EQ(rovel::position_code_x(21, 200), 1280);
  // For y codes, 0 gives 0 and 1 gives 720 − height / 2. Code 2 gives 720 − height, while 7 and −1
  // hand back the x passed in.
  EXPECT_EQ(rovel::position_code_y(0, 540, 100), 0);
  EXPECT_EQ(rovel::position_code_y(1, 540, 101), 670);
  EXPECT_EQ(rovel::position_code_y(2, 540, 100), 620);
  EXPECT_EQ(rovel::position_code_y(7, 540, 100), 540);
  EXPECT_EQ(rovel::position_code_y(-1, 33, 100), 33);
}

// Slots are linked through active_first and next as index + 1, with 0 ending the chain. Freeing
// slot 3 unlinks it, and slot 17 joins at the tail, so creation order survives: 20, 2000, 17.
TEST_F(LayerData, ActiveSlotsStayLinkedInCreationOrder) {
  rovel::slot_take(ctx(), 20);
  rovel::slot_take(ctx(), 3);
  rovel::slot_take(ctx(), 2000);
  rovel::slot_free(ctx(), 3);
  rovel::slot_take(ctx(), 17);
  std::vector<int> order;
  for (int i = ctx().layers.active_first; i; i = ctx().layers.slots[i - 1].next) order.push_back(i - 1);
  EXPECT_EQ(order, (std::vector<int>{20, 2000, 17}));
  // A freshly taken slot starts at scale 1 and opaque white, whatever it held before.
  EXPECT_EQ(ctx().layers.slots[17].scale, 1.0f);
  EXPECT_EQ(ctx().layers.slots[17].colour, 0xFFFFFFFFu);
  EXPECT_EQ(ctx().layers.slots[3].in_use, 0);
}

// Mask files in every depth the reader takes; the first file row becomes the
// bottom image row.
TEST_F(LayerData, MaskReaderTakesBmpAndTgaDepths) {
  Picture p(5, 3);
  // A grey ramp: x × 40 + y × 7 stays under 256, and 7y never reaches 40, so each of the 15 pixels
  // has its own value in every channel.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) p.at(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 40 + y * 7) * 0x010101u;
  struct Case {
    const char* what;
    std::string bytes;
    bool alpha_kept;
  };
  std::vector<Case> cases;
  std::string bytes, error;
  for (int bpp : {8, 24, 32}) {
    ASSERT_TRUE(rovel::format::bmp_encode(p, bpp, false, &bytes, &error)) << error;
    cases.push_back({"bmp", bytes, bpp == 32});
    rovel::format::TgaOptions options;
    options.bpp = bpp;
    ASSERT_TRUE(rovel::format::tga_encode(p, options, &bytes, &error)) << error;
    cases.push_back({"tga", bytes, bpp == 32});
  }
  // The reader must turn each file row into the picture row tested here, whichever way up the
  // format stores rows.
  for (const Case& c : cases) {
    rovel::MaskImage m{};
    ASSERT_TRUE(rovel::read_mask_image(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &m))
        << c.what << " " << c.bytes.size();
    EXPECT_EQ(m.width, 5);
    EXPECT_EQ(m.height, 3);
    // Only the low byte is compared; with grey pixels it equals the other colour channels, so
    // palette and true-colour files check alike.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(m.pixels[y * 5 + x] & 0xFF, p.at(x, y) & 0xFF) << c.what << x << y;
    // The reader allocates the pixel buffer and hands it to the caller, who frees it.
    KivMemoryFree(m.pixels);
  }
}

TEST_F(LayerData, MaskReaderRefusesWhatItCannotReadWhole) {
  Picture p(16, 16, 0xFF808080u);
  std::string tga, bmp, mapped, error;
  rovel::format::TgaOptions options;
  options.bpp = 24;
  ASSERT_TRUE(rovel::format::tga_encode(p, options, &tga, &error));
  ASSERT_TRUE(rovel::format::bmp_encode(p, 8, false, &bmp, &error));
  options.colour_mapped = true;
  ASSERT_TRUE(rovel::format::tga_encode(p, options, &mapped, &error));
  std::string huge = tga;
  // TGA header bytes 12-15 hold width and height as 16-bit little-endian values, so 0xFF in all
  // four claims 65535 × 65535 with only 16 × 16 pixels of data.
  huge[12] = huge[13] = huge[14] = huge[15] = '\xFF';  // 65535 x 65535 in a small file
  std::string depth = tga;
  // Byte 16 is the TGA pixel depth; 16 bits is outside what the reader takes.
  depth[16] = 16;
  std::string offset = bmp;
  // BMP offset 10 is the pixel data offset, set here far past the file's end.
  rovel::store_u32(reinterpret_cast<uint8_t*>(offset.data()) + 10, 0xFFFFFFF0u);
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"truncated tga", tga.substr(0, tga.size() - 1)},
      {"truncated bmp", bmp.substr(0, bmp.size() - 1)},
      {"header only", tga.substr(0, 10)},
      {"colour-mapped tga", mapped},
      {"huge", huge},
      {"16-bit", depth},
      {"data offset past the end", offset},
  };
  for (const auto& [what, bytes] : cases) {
    rovel::MaskImage m{};
    EXPECT_FALSE(rovel::read_mask_image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &m))
        << what;
    // A refused file leaves nothing allocated, so the caller has nothing to free.
    EXPECT_EQ(m.pixels, nullptr) << what;
  }
}

// The block: 8 faces of 16 bytes, then one word per empty layer 0-63.
TEST_F(LayerData, SaveBlockOfEmptyLayersAndFacesRoundTrips) {
  // Face 2 starts at byte 2 × 16 = 32, and its first word is the layer, 5. Face 0 was never set,
  // so it is stored as −1, read back as 0xFFFFFFFF.
  ctx().layers.faces[2] = {5, -268, 640, 700};
  rovel::ByteWriter out;
  rovel::layers_save(ctx(), out);
  const std::string& block = out.data();
  ASSERT_EQ(block.size(), 8u * 16 + 64 * 4);
  EXPECT_EQ(rovel::load_u32(reinterpret_cast<const uint8_t*>(block.data()) + 32), 5u);
  EXPECT_EQ(rovel::load_u32(reinterpret_cast<const uint8_t*>(block.data())), 0xFFFFFFFFu);

  // Face 2 is overwritten first, so the checks below prove the load restored it.
  ctx().layers.faces[2] = {-1, 0, 0, 0};
  rovel::ByteReader in(reinterpret_cast<const uint8_t*>(block.data()), block.size());
  ASSERT_TRUE(rovel::layers_load(ctx(), in));
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(ctx().layers.faces[2].layer, 5);
  EXPECT_EQ(ctx().layers.faces[2].priority_adjust, -268);
  EXPECT_EQ(ctx().layers.faces[2].anchor_y, 700);
}

// A layer record with a composition entry that names no layer, a face on a
// layer that does not exist, or a block cut short: refused, nothing changed.
TEST_F(LayerData, DamagedSaveBlocksChangeNothing) {
  // The block holds 8 faces, with only face 0's layer varying. Layer 0 comes next: file number 7,
  // zeroed sections, then 8 composition entries of 8 words, where entry 3 carries the op and
  // source. Layers 1 to 63 stay empty. cut drops that many trailing bytes.
  auto block = [](int face_layer, int32_t op, int32_t source, size_t cut) {
    rovel::ByteWriter w;
    for (int f = 0; f < 8; ++f) {
      w.i32(f == 0 ? face_layer : -1);
      w.i32(0);
      w.i32(0);
      w.i32(0);
    }
    w.i32(7);  // layer 0: File.dat number 7
    for (int i = 0; i < 76 / 4; ++i) w.i32(0);
    for (int i = 0; i < 116 / 4; ++i) w.i32(0);
    for (int i = 0; i < 132 / 4; ++i) w.i32(0);
    w.i32(0);  // animation runner
    w.u32(0);  // flags
    w.i32(0);  // user value
    for (int i = 0; i < 4; ++i) w.i32(0);
    w.i32(0);  // movie parameter
    for (int e = 0; e < 8; ++e) {
      w.i32(e == 3 ? op : 0);
      w.i32(e == 3 ? source : 0);
      for (int i = 0; i < 6; ++i) w.i32(0);
    }
    for (int layer = 1; layer < 64; ++layer) w.i32(0);
    std::string bytes = w.data();
    return bytes.substr(0, bytes.size() - cut);
  };
  // Face 0's layer 9 is a marker; any refused load must leave it untouched.
  ctx().layers.faces[0] = {9, 0, 0, 0};
  const struct {
    const char* what;
    std::string bytes;
  } bad[] = {
      {"copy from layer 200", block(-1, rovel::kOpCopyLayer, 200, 0)},
      {"child of itself", block(-1, rovel::kOpChild, 0, 0)},
      {"child 128", block(-1, rovel::kOpChild, 128, 0)},
      {"operation 9", block(-1, 9, 0, 0)},
      {"face on layer 128", block(128, 0, 0, 0)},
      {"cut short", block(-1, 0, 0, 1)},
  };
  for (const auto& c : bad) {
    rovel::ByteReader in(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
    EXPECT_FALSE(rovel::layers_load(ctx(), in)) << c.what;
    EXPECT_EQ(ctx().layers.faces[0].layer, 9) << c.what;
  }
  // The same block with a valid entry reads (the image itself cannot load
  // without a screen, so the layer stays empty); a layer may copy a part of
  // itself, as sp_bitblt lets it.
  for (const std::string& good : {block(-1, rovel::kOpMix, 7, 0), block(-1, rovel::kOpCopyLayer, 0, 0)}) {
    // The marker is reset each round, so reading −1 proves this block's face 0 was applied.
    ctx().layers.faces[0] = {9, 0, 0, 0};
    rovel::ByteReader in(reinterpret_cast<const uint8_t*>(good.data()), good.size());
    EXPECT_TRUE(rovel::layers_load(ctx(), in));
    EXPECT_TRUE(in.at_end());
    EXPECT_EQ(ctx().layers.faces[0].layer, -1);
  }
}

}  // namespace
