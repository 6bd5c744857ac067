// Replays one fuzz target's seed corpus in a normal test run: the target's
// seed writer (SEED_SOURCE, its main renamed) writes the corpus into a fresh
// folder, and every file goes once through the target's entry point. The
// build adds the sanitizers; a crash, a report or a broken invariant fails
// the run, and so does a corpus that could not be written.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define main seed_main
#include SEED_SOURCE
#undef main

int main() {
  char pattern[] = "/tmp/seed_replay_XXXXXX";
  const char* folder = mkdtemp(pattern);
  if (!folder) {
    std::perror("seed_replay: mkdtemp");
    return 1;
  }
  char program[] = "seed";
  char* args[] = {program, pattern, nullptr};
  if (seed_main(2, args) != 0) {
    std::fprintf(stderr, "seed_replay: the seed writer failed\n");
    return 1;
  }
  std::vector<std::string> names;
  if (DIR* d = opendir(folder)) {
    while (const dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string path = std::string(folder) + "/" + name;
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // A buffer of exactly the input's size, so that the sanitizers see any
    // read past it.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(exact.data(), exact.size());
    std::remove(path.c_str());
  }
  std::remove(folder);
  std::printf("seed_replay: %zu seeds ran without a finding\n", names.size());
  return names.empty() ? 1 : 0;
}
