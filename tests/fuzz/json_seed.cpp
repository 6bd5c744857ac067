// Writes a starting corpus for json_fuzz: the service's replies, escapes,
// open containers, deep nesting and stray delimiters.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string files[] = {
      "{\"media_id\":123456789012345678,\"media_id_string\":\"123456789012345678\",\"size\":3}",
      "{\"image\":{\"w\":16,\"h\":16,\"type\":\"image\\/png\"},\"ok\":true,\"no\":false,\"x\":null}",
      "[1,\"two\",[3,[4,{\"a\":[]}]]]",
      "\"a\\\"b\\\\c\\n\\x41\\101\\q\"",
      "{\"media_id\":5,\"b\":[1,2",
      std::string(200, '['),
      "{\"a\":,\"b\":1,:}",
      "  [ 1 , 2 ]  trailing",
  };
  int n = 0;
  for (const std::string& bytes : files)
    std::ofstream(folder + "/json" + std::to_string(n++), std::ios::binary) << bytes;
  return 0;
}
