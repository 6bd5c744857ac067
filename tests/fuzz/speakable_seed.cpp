// Writes a starting corpus for speakable_fuzz: messages with ruby, colour,
// size and dictionary marks, tags left open and Shift-JIS text.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: speakable_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const char* texts[] = {
      "<r\x82\xA9\x82\xF1\x82\xB6>\x8A\xBF\x8E\x9A</r>\x82\xCC",  // ruby over Shift-JIS text
      "<c#FF0000>red</c><s30>big<s24><dword>dict</d>",
      "<r>empty</r><rno end>base",
      "open <c#12",
      "a<br>b</r>",
  };
  int n = 0;
  for (const char* bytes : texts) std::ofstream(folder + "/text" + std::to_string(n++), std::ios::binary) << bytes;
  return 0;
}
