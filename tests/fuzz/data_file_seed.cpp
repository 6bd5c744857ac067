// Writes a starting corpus for data_file_fuzz: data files with numbers,
// quoted strings, comments, blank lines and Shift-JIS text.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: data_file_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const char* files[] = {
      "1, \"ab\", 3\r\n",
      "// a table\r\n10,20,30,\r\n\r\n-5, +7 // trailing\r\n\"x,y\", \"\"\r\n",
      "\"\x83\x5C\x95\x5C\", 0x10, \"unclosed\r\n4\n",
      "1,2\n\n\n//\n\"a\"\"b\"\n",
  };
  int n = 0;
  for (const char* bytes : files)
    std::ofstream(folder + "/data" + std::to_string(n++), std::ios::binary) << bytes;
  std::ofstream(folder + "/long", std::ios::binary)
      << "\"" << std::string(600, 'q') << "\", " << std::string(600, '9');
  return 0;
}
