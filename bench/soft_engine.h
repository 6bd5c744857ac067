// What the in-process engine benchmarks share: the exports bound to the
// library objects linked into the program, a software device in memory at
// the game's screen size, a render list, and an engine context with its
// return list and empty layers on that list. Each benchmark adds its own
// scene.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <memory>

#include "context.h"
#include "core/core.h"
#include "host/kiv_binding.h"
#include "layers/layers.h"
#include "render/device.h"
#include "render/render.h"
#include "vm/vm.h"

namespace bench {

struct SoftEngine {
  explicit SoftEngine(int max_sprites) {
    if (!rovel::kiv_bind(dlopen(nullptr, RTLD_NOW))) {
      std::fprintf(stderr, "cannot bind the exports\n");
      return;
    }
    kiv::DeviceSettings settings;
    settings.client_width = rovel::kScreenWidth;
    settings.client_height = rovel::kScreenHeight;
    device.reset(kiv::create_memory_soft_device(settings, rovel::kScreenWidth, rovel::kScreenHeight));
    kiv::memory_pool_create();
    kiv::render_create(device.get(), max_sprites);
    list = KivRenderInit();
    KivRenderSetActive(list);
    ctx = std::make_unique<rovel::EngineContext>();
    ctx->host.render_list = list;
    rovel::vm_create_return_list(*ctx);
    rovel::layers_reset(*ctx);
  }
  // The context's own parts go first (layers_release, ...), then this.
  ~SoftEngine() {
    if (!ctx) return;
    rovel::layers_release(*ctx);
    rovel::vm_release(*ctx);
    KivRenderUninit(list);
    kiv::render_destroy();
  }
  SoftEngine(const SoftEngine&) = delete;
  SoftEngine& operator=(const SoftEngine&) = delete;

  std::unique_ptr<kiv::RenderDevice> device;
  KivRenderList* list = nullptr;
  std::unique_ptr<rovel::EngineContext> ctx;
};

}  // namespace bench
