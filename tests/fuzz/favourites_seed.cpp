// Writes a starting corpus for favourites_fuzz: favourites files in the
// written form (Shift-JIS, a deleted flag, no final line end) and broken
// ones (a quote missing, a field too long, a long number, a bare LF).
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: favourites_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string line = "000005,0,\"A\",\"v001\",\"T\"\r\n";
  const std::string files[] = {
      line + "000006,-1,\"\x96\xBC\x91\x4F\",\"VO03_0123\",\"\x95\x5C\x8E\xA6\"\r\n" + line,
      line + "000007,1,\"B\",\"v\",\"U\"",
      line + "000007,1,\"B\",\"v\",\"U\r\n" + line,
      line + "000007,1,\"" + std::string(300, 'n') + "\",\"v\",\"U\"\r\n",
      "12345678,0,\"A\",\"v\",\"T\"\r\n",
      "12345000005,0,\"A\",\"v\",\"T\"\r\n",
      "000005,0,\"A\",\"v001\",\"T\"\n",
      "-00001,-128,\"\",\"\",\"\"\r\n000005,0,\"A\",\"v0",
  };
  int n = 0;
  for (const std::string& bytes : files)
    std::ofstream(folder + "/fav" + std::to_string(n++), std::ios::binary) << bytes;
  return 0;
}
