// Writes a starting corpus for movie_fuzz and mpeg_stream_fuzz: tiny movies
// made by the ffmpeg command (MPEG-1 with MPEG audio, MPEG-1 without sound,
// an MPEG-2 program stream with reordered pictures, WMV2 with WMA2) behind
// their container byte, and a few bare headers. Without the ffmpeg command,
// or when a clip does not encode, it fails: a corpus of headers alone would
// leave the readers' real paths untried.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: movie_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  struct Clip {
    const char* name;
    char container;
    const char* args;
  } clips[] = {
      {"mpeg_av", '\0',
       "-f lavfi -i color=red:s=32x24:r=25:d=0.3 -f lavfi -i sine=d=0.3 -c:v mpeg1video -c:a mp2 -f mpeg"},
      {"mpeg_v", '\0', "-f lavfi -i testsrc=s=32x24:r=25:d=0.3 -c:v mpeg1video -f mpeg"},
      {"mpeg2_av", '\0',
       "-f lavfi -i testsrc=s=32x24:r=25:d=0.3 -f lavfi -i sine=d=0.3 -c:v mpeg2video -bf 2 -c:a mp2 -f vob"},
      {"asf_av", '\1',
       "-f lavfi -i color=blue:s=32x24:r=10:d=0.3 -f lavfi -i sine=d=0.3 -c:v wmv2 -c:a wmav2 -f asf"},
  };
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) {
    std::fprintf(stderr, "movie_fuzz_seed: the ffmpeg command is missing (scripts/deps.sh installs it)\n");
    return 1;
  }
  for (const Clip& c : clips) {
    const std::string tmp = folder + "/" + c.name + ".tmp";
    const std::string command = std::string("ffmpeg -nostdin -loglevel error -y ") + c.args + " " + tmp;
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "movie_fuzz_seed: ffmpeg could not make %s: %s\n", c.name, command.c_str());
      return 1;
    }
    std::ifstream in(tmp, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(tmp.c_str());
    std::ofstream(folder + "/" + c.name, std::ios::binary) << c.container << bytes;
  }
  // A pack header, a system header start and an ASF header GUID alone.
  std::ofstream(folder + "/pack", std::ios::binary)
      << std::string("\0\0\0\x01\xBA\x21\0\x01\0\x01\x80\x1B\x91", 13);
  std::ofstream(folder + "/asf", std::ios::binary)
      << std::string("\x01\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 17);
  return 0;
}
