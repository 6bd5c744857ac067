/*
 * Loads FFmpeg's shared libraries at run time with dlopen and resolves each function named by the
 * KIV_FFMPEG_FUNCTIONS and KIV_AVFORMAT_FUNCTIONS lists into two tables. The core decoding
 * libraries and avformat load separately, each at most once under its own std::call_once. The
 * first failure is kept as text and printed once to standard error. ffmpeg_load and avformat_load
 * return a table or null; ff and avf return the tables without loading anything.
 */
#include "video/ffmpeg.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace kiv::video {
namespace {

// The shared objects of the FFmpeg the library was built against: the same
// major versions, so that the headers' layouts hold.
#define KIV_SONAME(name, major) "lib" #name ".so." AV_STRINGIFY(major)
// Each name is "lib", the library name, ".so." and the major version taken from the headers.
constexpr const char* kAvutil = KIV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR);
constexpr const char* kSwresample = KIV_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* kSwscale = KIV_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kAvcodec = KIV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = KIV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR);
#undef KIV_SONAME

// The result of one load: the function table, whether every symbol resolved, and the first failure
// as text.
struct Loaded {
  Ffmpeg functions;
  bool ok = false;
  std::string failure;
};

struct LoadedFormat {
  Avformat functions;
  bool ok = false;
  std::string failure;
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

LoadedFormat& loaded_format() {
  static LoadedFormat l;
  return l;
}

// One flag per table, so the core libraries and avformat load and fail independently.
std::once_flag g_once, g_format_once;

struct Library {
  const char* soname;
  void* handle;
};

// Never closed: decoders and their threads may hold code of them until exit.
bool open_library(Library* lib, std::string* failure) {
  lib->handle = dlopen(lib->soname, RTLD_NOW | RTLD_LOCAL);
  if (lib->handle) return true;
  // dlerror can return null; the soname then stands as the reason.
  const char* error = dlerror();
  *failure = error ? error : lib->soname;
  return false;
}

// Looks a function up by its own name and types the pointer from its declaration in the headers.
// The first missing symbol records its library and name, then returns with ok still false.
#define KIV_FFMPEG_RESOLVE(library, name)                                               \
  l.functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library.handle, #name)); \
  if (!l.functions.name) {                                                              \
    l.failure = std::string(library.soname) + ": no " #name;                            \
    return;                                                                             \
  }

void load() {
  Loaded& l = loaded();
  // In the order they depend on each other.
  Library avutil{kAvutil, nullptr}, swresample{kSwresample, nullptr}, swscale{kSwscale, nullptr},
      avcodec{kAvcodec, nullptr};
  // Stops at the first library that will not open; those already opened stay loaded.
  for (Library* lib : {&avutil, &swresample, &swscale, &avcodec})
    if (!open_library(lib, &l.failure)) return;
  KIV_FFMPEG_FUNCTIONS(KIV_FFMPEG_RESOLVE)
  l.ok = true;
}

void load_format() {
  LoadedFormat& l = loaded_format();
  Library avformat{kAvformat, nullptr};
  if (!open_library(&avformat, &l.failure)) return;
  KIV_AVFORMAT_FUNCTIONS(KIV_FFMPEG_RESOLVE)
  l.ok = true;
}

#undef KIV_FFMPEG_RESOLVE

}  // namespace

const Ffmpeg* ffmpeg_load(std::string* why) {
  // The load and its error line run once; later calls return the same result without retrying.
  std::call_once(g_once, [] {
    load();
    if (!loaded().ok) std::fprintf(stderr, "Kiv: movies cannot play: %s\n", loaded().failure.c_str());
  });
  const Loaded& l = loaded();
  if (!l.ok && why) *why = l.failure;
  return l.ok ? &l.functions : nullptr;
}

// Returns the table without loading it, so its pointers are set only after ffmpeg_load has
// succeeded.
const Ffmpeg& ff() { return loaded().functions; }

const Avformat* avformat_load(std::string* why) {
  std::call_once(g_format_once, [] {
    load_format();
    if (!loaded_format().ok)
      std::fprintf(stderr, "Kiv: Windows Media movies cannot play: %s\n", loaded_format().failure.c_str());
  });
  const LoadedFormat& l = loaded_format();
  if (!l.ok && why) *why = l.failure;
  return l.ok ? &l.functions : nullptr;
}

// Like ff, this is set only after avformat_load has succeeded.
const Avformat& avf() { return loaded_format().functions; }

const char* avformat_soname() { return kAvformat; }

}  // namespace kiv::video
