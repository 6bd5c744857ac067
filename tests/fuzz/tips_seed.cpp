// Writes a starting corpus for tips_fuzz: dictionaries with comments,
// quotes, spaces, Shift-JIS readings (a backslash trail byte among them),
// an incomplete group, a comment and a lead byte at the end of the data.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tips_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string files[] = {
      "a,b,c,d\r\ne,f,g,h\r\n",
      "// note\r\nab,c,d,e\r\n",
      " A b ,\" x y\",\x83\x41 \x83\x43,z\r\n",
      "\x95\x5C,\x82\xD0\x82\xE5\x82\xA4,\x8E\x86,3\r\n\x8D\xF7,\x82\xB3\x82\xAD\x82\xE7,x,y\r\n",
      "a,b\r\n\r\nc\r\ne,f\r\n",
      "a,b,c,d\r\n// x",
      "a,b,c,\x88",
      "0112",
  };
  int n = 0;
  for (const std::string& bytes : files)
    std::ofstream(folder + "/tips" + std::to_string(n++), std::ios::binary) << bytes;
  return 0;
}
