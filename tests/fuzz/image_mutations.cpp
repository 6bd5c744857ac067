// The image decoders against mutated and truncated files, built with the
// address and undefined-behaviour sanitizers and run by CTest: a bounded,
// deterministic stand-in for the libFuzzer targets (scripts/fuzz.sh).
//
//   image_mutations [COUNT]   COUNT mutations of every seed of every decoder
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_seeds.h"
#include "image_targets.h"

namespace {

struct Random {
  uint64_t state;
  uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Truncations, flipped bits, overwritten bytes and 16/32-bit fields set to
// edge values, inserted and removed runs.
std::string mutate(const std::string& seed, Random& r) {
  std::string s = seed;
  const int edits = 1 + static_cast<int>(r.below(4));
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const size_t at = r.below(static_cast<uint32_t>(s.size()));
    switch (r.below(6)) {
      case 0:
        s.resize(at);
        break;
      case 1:
        s[at] = static_cast<char>(s[at] ^ (1 << r.below(8)));
        break;
      case 2:
        s[at] = static_cast<char>(r.next());
        break;
      case 3: {
        static const uint32_t edges[] = {0,      1,      2,       3,          4,           7,
                                         8,      0x7F,   0x80,    0xFF,       0x100,       0x7FFF,
                                         0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
        const uint32_t v = edges[r.below(sizeof(edges) / sizeof(edges[0]))];
        const size_t width = r.below(2) ? 4 : 2;
        for (size_t k = 0; k < width && at + k < s.size(); ++k) s[at + k] = static_cast<char>(v >> (8 * k));
        break;
      }
      case 4:
        s.insert(at, std::string(1 + r.below(16), static_cast<char>(r.next())));
        break;
      default:
        s.erase(at, 1 + r.below(16));
        break;
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const long count = argc > 1 ? std::atol(argv[1]) : 2000;
  struct Target {
    const char* kind;
    int (*run)(const uint8_t*, size_t);
  };
  const Target targets[] = {
      {"ge", image_fuzz::ge}, {"pgd", image_fuzz::pgd}, {"dib", image_fuzz::dib}, {"lz", image_fuzz::lz}};
  Random r{20240607};
  long runs = 0;
  // Each input gets a buffer of exactly its size, so that the sanitizers see
  // any read past it.
  const auto run = [](const Target& t, const std::string& s, size_t size) {
    std::vector<uint8_t> exact(s.begin(), s.begin() + static_cast<ptrdiff_t>(size));
    t.run(exact.data(), exact.size());
  };
  for (const Target& t : targets) {
    const auto seeds = image_fuzz::seeds(t.kind);
    if (seeds.empty()) {
      std::fprintf(stderr, "no seeds for %s\n", t.kind);
      return 1;
    }
    for (const std::string& seed : seeds) {
      for (size_t n = 0; n <= seed.size(); ++n) run(t, seed, n);
      runs += static_cast<long>(seed.size()) + 1;
    }
    for (long i = 0; i < count; ++i) {
      const std::string input = mutate(seeds[r.below(static_cast<uint32_t>(seeds.size()))], r);
      run(t, input, input.size());
      ++runs;
    }
  }
  std::printf("image_mutations: %ld inputs decoded without a finding\n", runs);
  return 0;
}
