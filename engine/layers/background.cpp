// Background loads of sp_load. The work thread only reads the image file
// into memory; it never touches a sprite, a slot or the render list, so it
// needs no render lock and cannot dead-lock against a script that waits. The
// sprite is made on the script's thread, which holds the render lock anyway.
// Every clear of a layer starts a new generation: a read that finishes for
// an older one is thrown away.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/data.h"
#include "layers/layers.h"
#include "vm/vm.h"

namespace rovel {
namespace {

enum JobState { kIdle, kReading, kRead, kFailed };

struct LoadJob {
  std::mutex guard;
  uint32_t generation = 0;
  JobState state = kIdle;
  std::string image_name;  // without extension
  std::string path;        // the file that was found
  std::vector<uint8_t> bytes;
  // Kept for the sprite's placement on the script's thread.
  uint32_t file_operand = 0;
  std::string name;
  Preset preset{};
};

// Process-wide: the work thread has no other way to them.
LoadJob g_jobs[kLayerCount];

constexpr int kGenerationShift = 8;

bool read_whole(const std::string& path, std::vector<uint8_t>* out) {
  KivFileRange range{};
  const int fd = KivFileCreate(path.c_str(), &range);
  if (fd == kKivInvalidFile) return false;
  const uint32_t size = range.end - range.start;
  out->resize(size);
  const bool ok = size > 0 && KivFileRead(fd, out->data(), size) == static_cast<int>(size);
  KivFileClose(fd);
  return ok;
}

// On the work thread.
void read_job(int argument) {
  const int layer = argument & 0xFF;
  const uint32_t generation = static_cast<uint32_t>(argument) >> kGenerationShift;
  if (layer >= kLayerCount) return;
  LoadJob& job = g_jobs[layer];
  std::string image_name;
  {
    std::lock_guard<std::mutex> lock(job.guard);
    if ((job.generation & 0xFFFFFF) != generation || job.state != kReading) return;
    image_name = job.image_name;
  }
  std::vector<uint8_t> bytes;
  std::string found;
  for (const char* extension : {".pgd", ".tga", ".bmp"}) {
    const std::string path = image_name + extension;
    if (read_whole(path, &bytes)) {
      found = path;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(job.guard);
  if ((job.generation & 0xFFFFFF) != generation || job.state != kReading) return;
  if (found.empty()) {
    job.state = kFailed;
    return;
  }
  job.path = found;
  job.bytes = std::move(bytes);
  job.state = kRead;
}

bool is_difference_image(const std::vector<uint8_t>& b) {
  return b.size() >= 4 && b[0] == 'P' && b[1] == 'G' && b[2] == 'D';
}

}  // namespace

void background_load_cancel(int layer) {
  if (!layer_in_range(layer)) return;
  LoadJob& job = g_jobs[layer];
  std::lock_guard<std::mutex> lock(job.guard);
  ++job.generation;
  job.state = kIdle;
  job.bytes.clear();
  job.bytes.shrink_to_fit();
}

bool background_load_start(EngineContext& ctx, int layer, uint32_t file_operand, const char* name) {
  LoadJob& job = g_jobs[layer];
  Preset preset{};
  std::string image_name;
  layer_preset(ctx, name, &preset, &image_name);
  uint32_t generation;
  {
    std::lock_guard<std::mutex> lock(job.guard);
    generation = ++job.generation & 0xFFFFFF;
    job.state = kReading;
    job.image_name = image_name;
    job.path.clear();
    job.bytes.clear();
    job.file_operand = file_operand;
    job.name = name;
    job.preset = preset;
  }
  // A slot without a sprite and file 0 until the load is done.
  slot_take(ctx, kLayerSlotBase + layer);
  Layer& l = ctx.layers.layers[layer];
  l.occupied = 1;
  l.flags = kLayerLoading;
  const int argument = static_cast<int>(generation << kGenerationShift | static_cast<uint32_t>(layer));
  if (!vm_platform().attach_work(read_job, argument)) {
    background_load_cancel(layer);
    slot_free(ctx, kLayerSlotBase + layer);
    l = {};
    return false;
  }
  return true;
}

bool background_load_finish(EngineContext& ctx, int layer, int wait_ms, int* waited_ms) {
  Layer& l = ctx.layers.layers[layer];
  if (waited_ms) *waited_ms = 0;
  if (!(l.flags & kLayerLoading)) return true;
  LoadJob& job = g_jobs[layer];
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(job.guard);
  while (job.state == kReading) {
    const int waited = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count());
    if (waited_ms) *waited_ms = waited;
    if (waited >= wait_ms) return false;
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.lock();
  }
  const JobState state = job.state;
  std::vector<uint8_t> bytes = std::move(job.bytes);
  const std::string path = job.path, name = job.name, image_name = job.image_name;
  const uint32_t file_operand = job.file_operand;
  const Preset preset = job.preset;
  job.state = kIdle;
  job.bytes.clear();
  lock.unlock();

  KivSprite* sprite = nullptr;
  if (state == kRead) {
    KivRenderList* list = layers_render_list(ctx);
    const int priority = layer_priority(ctx, layer, 0);
    // A difference image names its base file: the loader reads that itself.
    sprite = is_difference_image(bytes) ? KivSpriteLoad(list, path.c_str(), priority)
                                        : KivSpriteLoadMemory(list, path.c_str(), bytes.data(),
                                                              static_cast<int>(bytes.size()), priority);
  }
  if (!sprite) {
    vm_print(0, "sprite load error [%s]", image_name.c_str());
    slot_free(ctx, kLayerSlotBase + layer);
    l = {};
    return true;
  }
  layer_place(ctx, layer, file_operand, name.c_str(), sprite, preset);
  RenderSlot& s = ctx.layers.slots[kLayerSlotBase + layer];
  s.position[2] = 0;
  l.flags &= ~kLayerLoading;
  slot_sync(ctx, s);
  vm_print(10, "sp_load  %s, %d, %d", name.c_str(), layer, 0);
  return true;
}

}  // namespace rovel
