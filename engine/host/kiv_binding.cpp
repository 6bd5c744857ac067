#include "host/kiv_binding.h"

#include <dlfcn.h>

#include <string>

#include "kiv.h"

namespace kiv_binding {
#define KIV_DEFINE_POINTER(ret, name, params) ret(*name) params = nullptr;
KIV_EXPORTS(KIV_DEFINE_POINTER)
#undef KIV_DEFINE_POINTER
}  // namespace kiv_binding

namespace rovel {

void* kiv_load(const char* exe_folder) {
  const std::string path = std::string(exe_folder) + "/dll/libKIV.so";
  // The library finds its own dependencies beside itself (its run path).
  // Their calls bind on first use: the game starts without looking up every
  // symbol of libraries it may never call (a sound server's, Wayland's on
  // X11), about a millisecond here. The exports are bound below either way.
  return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
}

bool kiv_bind(void* library) {
  if (!library) return false;
  bool ok = true;
#define KIV_BIND_POINTER(ret, name, params)                                   \
  kiv_binding::name = reinterpret_cast<ret(*) params>(dlsym(library, #name)); \
  ok = ok && kiv_binding::name != nullptr;
  KIV_EXPORTS(KIV_BIND_POINTER)
#undef KIV_BIND_POINTER
  return ok;
}

}  // namespace rovel
