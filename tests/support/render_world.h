// The engine and the library's objects in one program: the engine is bound
// to the exports it links, and sprites are drawn by the software device on a
// memory window. Scenario programs run through the real VM, a frame's steps
// at a time; the tests read slots, sprites and pixels back.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "core/core.h"
#include "font/font.h"
#include "format/scramble.h"
#include "common/bytes.h"
#include "context.h"
#include "data/data.h"
#include "host/kiv_binding.h"
#include "layers/layers.h"
#include "render/device.h"
#include "render/render.h"
#include "support/game_files.h"
#include "text/text.h"
#include "vm/vm.h"

namespace rovel_test {

class RenderWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool bound = rovel::kiv_bind(dlopen(nullptr, RTLD_NOW));
    ASSERT_TRUE(bound);
    kiv::DeviceSettings settings;
    settings.client_width = 1280;
    settings.client_height = 720;
    device_.reset(kiv::create_memory_soft_device(settings, 1280, 720));
    ASSERT_TRUE(device_);
    kiv::memory_pool_create();
    ASSERT_TRUE(kiv::render_create(device_.get(), 256));
    kiv::font_create();
    list_ = KivRenderInit();
    KivRenderSetActive(list_);
    ctx_ = std::make_unique<rovel::EngineContext>();
    ctx_->host.render_list = list_;
    ctx_->system.effects_enabled = 1;
  }
  void TearDown() override {
    if (ctx_) {
      rovel::text_reset(*ctx_);
      rovel::layers_release(*ctx_);
      rovel::vm_release(*ctx_);
      for (rovel::Table* t : {&ctx_->data.files, &ctx_->data.texts, &ctx_->data.memory, &ctx_->data.points})
        rovel::free_table(t);
    }
    if (list_) KivRenderUninit(list_);
    kiv::render_destroy();
  }

  // Assembles and runs a program to its end, slice by slice with the steps
  // that follow the VM in the engine frame.
  void run(const std::string& source) {
    rovel::assembler::Program p;
    std::vector<rovel::assembler::Error> errors;
    ASSERT_TRUE(rovel::assembler::assemble(source, "test.rvs", &p, &errors)) << errors[0].text();
    rovel::EngineContext& c = *ctx_;
    rovel::vm_release(c);
    put_game_files(c, p.script, p.file_table, p.text_table, p.mem_table, p.point_table);
    c.vm.code_size = c.script.code.size;
    c.vm.start = rovel::load_u32(c.script.code.data + 8);
    c.vm.counter = c.vm.start;
    ASSERT_TRUE(rovel::vm_create_return_list(c));
    rovel::vm_reset_all(c);
    for (int slices = 0; c.vm.counter < c.vm.code_size && slices < 100; ++slices) {
      rovel::layers_clear_deltas(c);
      rovel::vm_run_slice(c);
      rovel::text_step(c);
      rovel::layers_step(c);
    }
  }

  std::unique_ptr<kiv::RenderDevice> device_;
  KivRenderList* list_ = nullptr;
  std::unique_ptr<rovel::EngineContext> ctx_;
};

}  // namespace rovel_test
