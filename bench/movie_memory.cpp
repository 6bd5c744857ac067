// Movie memory: the process's resident size before a movie opens, after it
// opens and after it has been decoded to its end, for the demo's opening
// movie (640x360 MPEG-1 with MPEG audio in a system stream, made by the
// ffmpeg command the demo's build uses), and whether libavformat was mapped
// to play it.
//
//   movie_memory
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "video/player.h"

namespace {

// A line of /proc/self/status in KiB: VmRSS, VmHWM.
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

void report(const char* when) {
  std::printf("%-22s resident %6.1f MiB  peak %6.1f MiB\n", when, status_kib("VmRSS") / 1024.0,
              status_kib("VmHWM") / 1024.0);
}

}  // namespace

int main() {
  char folder[] = "/tmp/movie_memory_XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::string clip = std::string(folder) + "/opening.mpg";
  const std::string make =
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=0x1B2A4A:s=640x360:r=25:d=3 "
      "-f lavfi -i sine=frequency=523:duration=3 -c:v mpeg1video -q:v 4 -c:a mp2 -b:a 96k -f mpeg " +
      clip;
  if (std::system(make.c_str()) != 0) {
    std::fprintf(stderr, "movie_memory: the ffmpeg command could not make the clip\n");
    return 1;
  }
  report("before the movie");
  std::string why;
  auto player = kiv::video::Player::open_file(clip.c_str(), &why);
  if (!player) {
    std::fprintf(stderr, "movie_memory: %s", why.c_str());
    return 1;
  }
  report("opened");
  const int frames = player->decode_all(nullptr);
  report("decoded");
  player.reset();
  report("closed");
  // Any major version: whichever libavformat the process may have mapped.
  bool avformat = false;
  for (int major = 58; major <= 62; ++major) {
    const std::string name = "libavformat.so." + std::to_string(major);
    if (void* h = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
      avformat = true;
      dlclose(h);
    }
  }
  std::printf("%d pictures; libavformat %s\n", frames, avformat ? "mapped" : "not mapped");
  std::system((std::string("rm -rf ") + folder).c_str());
  return 0;
}
