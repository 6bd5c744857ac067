// Writes a starting corpus for http_reply_fuzz: replies with and without a
// length, bare line feeds, a 401, a cut-off body and header, odd status lines.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: http_reply_fuzz_seed CORPUS_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string files[] = {
      "HTTP/1.0 200 OK\r\nContent-Length: 24\r\n\r\n{\"media_id\":12345678901}",
      "HTTP/1.1 401 Unauthorized\r\ncontent-length: 6\r\nConnection: close\r\n\r\ndenied",
      "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nto the close",
      "HTTP/1.0 200 OK\nContent-Length: 0\n\nextra",
      "HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc",
      "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
      "HTTP/1.0 200 OK\r\nContent-Len",
      "HTTP/9.99 999\r\n\r\n",
      "Content-Length: 2\r\n\r\nab",
  };
  int n = 0;
  for (const std::string& bytes : files)
    std::ofstream(folder + "/reply" + std::to_string(n++), std::ios::binary) << bytes;
  return 0;
}
