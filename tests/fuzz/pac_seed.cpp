// Writes well-formed archives into a folder as the fuzzer's starting corpus:
// random bytes alone rarely get past a 2052-byte index.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "format/pac.h"

using rovel::format::PacMember;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pac_fuzz_seed FOLDER\n");
    return 2;
  }
  std::vector<std::vector<PacMember>> sets = {
      {{"A.PNG", "a"}, {"B", "bb"}, {"\x95\x5C.PNG", "double-byte"}},
      {{std::string(31, 'A'), "longest"}, {"A.PNG", ""}, {"Z", "z"}},
  };
  std::vector<PacMember> bucket;
  // For i from 0 to 39 the names run A0.PNG, A7.PNG, A14.PNG up to A273.PNG, each member holding
  // its index as text.
  for (int i = 0; i < 40; ++i) bucket.push_back({"A" + std::to_string(i * 7) + ".PNG", std::to_string(i)});
  bucket.push_back({"A.PNG", "in a large bucket"});
  sets.push_back(bucket);
  for (size_t i = 0; i < sets.size(); ++i) {
    std::string bytes, error;
    // A set that pac_build refuses stops the writer with its message and status 1, so no partial
    // corpus passes as written.
    if (!rovel::format::pac_build(sets[i], &bytes, &error)) {
      std::fprintf(stderr, "pac_fuzz_seed: %s\n", error.c_str());
      return 1;
    }
    // The three sets land in seed0.pac, seed1.pac and seed2.pac, in set order.
    std::ofstream(std::string(argv[1]) + "/seed" + std::to_string(i) + ".pac", std::ios::binary) << bytes;
  }
  return 0;
}
