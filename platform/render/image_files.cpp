// Sprites and image files: blending a game image (GE, BMP, TGA) over a
// sprite, reading a picture file (JPEG, PNG, BMP) into a sprite, and saving
// a sprite's image as JPEG or PNG.
//
// Names go through the file lookup (Windows paths, any letter case). Pictures
// read from and written to paths are loose files only, never archive
// members.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "files/files.h"
#include "format/image_codec.h"
#include "render/image_ops.h"
#include "render/picture_file.h"
#include "render/render.h"
#include "render/sprite.h"
#include "render/texture.h"

namespace kiv {
namespace {

using rovel::format::kImageFileLimit;

// A decoded game image is refused beyond this many pixels (64 MiB).
constexpr int64_t kFileImagePixelLimit = int64_t{16} << 20;

bool read_fd(int fd, int64_t length, std::vector<uint8_t>* out) {
  if (length <= 0 || length > static_cast<int64_t>(kImageFileLimit)) return false;
  std::vector<uint8_t> data(static_cast<size_t>(length));
  if (KivFileRead(fd, data.data(), static_cast<uint32_t>(length)) != length) return false;
  out->swap(data);
  return true;
}

// A game file through the search folders and archives.
bool read_game_file(const char* name, std::vector<uint8_t>* out) {
  KivFileRange range{};
  const int fd = KivFileCreate(name, &range);
  if (fd < 0) return false;
  const int64_t length = range.size == 0xFFFFFFFFu ? KivFileSize(fd) : int64_t{range.size};
  const bool ok = read_fd(fd, length, out);
  KivFileClose(fd);
  return ok;
}

// A loose file by path.
bool read_loose_file(const char* name, std::vector<uint8_t>* out) {
  OpenMode mode;
  if (!open_mode_from(kKivGenericRead, kKivOpenExisting, kKivFileSequentialScan, &mode)) return false;
  LookupResult found;
  if (!files_lookup_system(name, mode, &found)) return false;
  const bool ok = !found.in_archive && read_fd(found.fd, KivFileSize(found.fd), out);
  ::close(found.fd);
  return ok;
}

bool write_all(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `bytes` as the file: into a temporary file beside it, flushed and
// renamed over it, so a save that fails part-way keeps the picture that was
// there before (and leaves no file where there was none).
bool write_loose_file(const char* name, const std::vector<uint8_t>& bytes) {
  OpenMode read_mode, create_mode;
  if (!open_mode_from(kKivGenericRead, kKivOpenExisting, 0, &read_mode) ||
      !open_mode_from(kKivGenericWrite, kKivOpenAlways, 0, &create_mode))
    return false;
  LookupResult found;
  std::string existing;
  if (files_lookup_system(name, read_mode, &found)) {
    if (!found.in_archive) existing = found.path;
    ::close(found.fd);
  }
  // The lookup names the file as it is on disk, or creates it empty.
  if (!files_lookup_system(name, create_mode, &found)) return false;
  const bool existed = !existing.empty() && existing == found.path;
  struct stat target;
  const bool usable = !found.in_archive && ::fstat(found.fd, &target) == 0;
  ::close(found.fd);
  if (found.in_archive) return false;
  const std::string& path = found.path;
  std::string temp = path + ".XXXXXX";
  const int fd = usable ? ::mkstemp(temp.data()) : -1;
  bool ok = fd >= 0;
  if (ok) {
    // The new file gets the permissions the old one (or a new one) has.
    ok = ::fchmod(fd, target.st_mode & 07777) == 0 && write_all(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0 && errno != EINTR) ok = false;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
  }
  if (!ok && !existed) ::unlink(path.c_str());
  return ok;
}

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// The bits per pixel a BMP or TGA header states; 0 when the header is cut.
int dib_bits(const uint8_t* d, size_t size) {
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') {
    if (size < 30) return 0;
    return u32(d + 14) == 12 ? u16(d + 24) : u16(d + 28);
  }
  return size >= 18 ? d[16] : 0;
}

// A GE (any method), or a BMP or TGA of 24 or 32 bits, decoded whole.
bool decode_game_image(const std::vector<uint8_t>& file, std::vector<uint32_t>* pixels, int* width,
                       int* height) {
  using namespace rovel::format;
  const uint8_t* d = file.data();
  const size_t size = file.size();
  if (is_ge(d, size)) {
    GeHeader header;
    if (!ge_header(d, size, &header)) return false;
    if (int64_t{header.width} * header.height > kFileImagePixelLimit) return false;
    std::vector<uint32_t> out(static_cast<size_t>(header.width) * header.height);
    std::vector<uint8_t> scratch;
    if (!ge_decode(d, size, header, out.data(), static_cast<int>(header.width), &scratch)) return false;
    pixels->swap(out);
    *width = static_cast<int>(header.width);
    *height = static_cast<int>(header.height);
    return true;
  }
  const int bits = dib_bits(d, size);
  if (bits != 24 && bits != 32) return false;
  DibInfo info;
  const char* message = nullptr;
  if (!dib_info(d, size, DibReader::kSoftware, &info, &message)) return false;
  if (info.width <= 0 || info.height <= 0 || int64_t{info.width} * info.height > kFileImagePixelLimit)
    return false;
  std::vector<uint32_t> out(static_cast<size_t>(info.width) * info.height);
  if (!dib_decode(d, size, DibReader::kSoftware, out.data(), info.width, &message)) return false;
  pixels->swap(out);
  *width = info.width;
  *height = info.height;
  return true;
}

using Encoder = bool (*)(const uint32_t*, int, int, int, std::vector<uint8_t>*);

int save_texture(KivSprite* s, const char* path, Encoder encode) {
  if (!s || !s->texture) return set_last_error(kErrorInvalidHandle), 0;
  if (!path) return 0;
  Texture* t = s->texture;
  std::vector<uint8_t> bytes;
  s->pixel_lock.store(1);
  const bool encoded = encode(t->pixels, t->width, t->height, t->alloc_width, &bytes);
  s->pixel_lock.store(0);
  // The file is touched only once the picture is encoded.
  return encoded && write_loose_file(path, bytes) ? 1 : 0;
}

}  // namespace
}  // namespace kiv

using namespace kiv;

extern "C" int KivCopyFileToSpriteRGB(KivSprite* dest, int dx, int dy, const char* file, int sx, int sy,
                                      int w, int h) {
  if (!dest || !dest->texture) return set_last_error(kErrorInvalidHandle), 0;
  if (!file) return 0;
  std::vector<uint8_t> data;
  std::vector<uint32_t> image;
  int iw = 0, ih = 0;
  if (!read_game_file(file, &data) || !decode_game_image(data, &image, &iw, &ih)) return 0;
  if (sx < 0 || sy < 0 || sx >= iw || sy >= ih) return 0;
  if (w < 0 || w > iw) w = iw;
  if (h < 0 || h > ih) h = ih;
  Texture* t = dest->texture;
  ClipRect r;
  if (!clip_rect(dx, dy, sx, sy, w, h, t->width, t->height, iw, ih, &r)) return 0;
  dest->pixel_lock.store(1);
  mix_rect(t->pixels + static_cast<size_t>(r.dy) * t->alloc_width + r.dx, t->alloc_width,
           image.data() + static_cast<size_t>(r.sy) * iw + r.sx, iw, r.w, r.h);
  dest->pixel_lock.store(0);
  t->touch();
  render_changed();
  return 1;
}

extern "C" int KivSpriteSaveTextureToFile(KivSprite* sprite, const char* path) {
  return save_texture(sprite, path, jpeg_encode);
}

extern "C" int KivSpriteSaveTextureToPngFile(KivSprite* sprite, const char* path) {
  return save_texture(sprite, path, png_encode);
}

extern "C" int KivSpriteLoadTextureToFile(KivSprite* sprite, const char* path) {
  if (!sprite || !sprite->texture) return set_last_error(kErrorInvalidHandle), 0;
  if (!path) return 0;
  Texture* t = sprite->texture;
  std::vector<uint8_t> data;
  std::vector<uint32_t> picture;
  int pw = 0, ph = 0;
  // A picture larger than the image is refused from its header.
  if (!read_loose_file(path, &data) ||
      !picture_decode(data.data(), data.size(), t->width, t->height, &picture, &pw, &ph))
    return 0;
  sprite->pixel_lock.store(1);
  for (int y = 0; y < ph; ++y)
    std::memcpy(t->pixels + static_cast<size_t>(y) * t->alloc_width,
                picture.data() + static_cast<size_t>(y) * pw, static_cast<size_t>(pw) * 4);
  sprite->pixel_lock.store(0);
  t->touch();
  render_changed();
  return 1;
}
