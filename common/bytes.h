// Bounds-checked little-endian byte reading and writing for the files the
// engine keeps. A reader that runs past its end turns bad and stays bad, so
// a caller checks once at the end instead of after every field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <ctime>

namespace rovel {

inline uint32_t load_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void store_u32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t left() const { return ok_ ? size_ - pos_ : 0; }
  bool at_end() const { return ok_ && pos_ == size_; }

  uint16_t u16() {
    uint8_t b[2] = {};
    bytes(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  uint32_t u32() {
    uint8_t b[4] = {};
    bytes(b, 4);
    return load_u32(b);
  }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  // An IEEE single, stored as its bits.
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  void bytes(void* out, size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      std::memset(out, 0, n);
      return;
    }
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
  }
  void skip(size_t n) {
    if (!ok_ || n > size_ - pos_) {
      ok_ = false;
      return;
    }
    pos_ += n;
  }
  // For a value the bytes hold but the reader's caller cannot take.
  void fail() { ok_ = false; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

class ByteWriter {
 public:
  void u16(uint16_t v) {
    out_.push_back(static_cast<char>(v));
    out_.push_back(static_cast<char>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void bytes(const void* data, size_t n) { out_.append(static_cast<const char*>(data), n); }
  void zeros(size_t n) { out_.append(n, '\0'); }
  const std::string& data() const { return out_; }
  size_t size() const { return out_.size(); }
  // Empties the writer and keeps its memory, so that a writer used again and
  // again (the snapshot at every save point) stops allocating.
  void clear() { out_.clear(); }
  void reserve(size_t n) { out_.reserve(n); }
  void assign(const void* data, size_t n) { out_.assign(static_cast<const char*>(data), n); }
  // Overwrites bytes already written; false when they are not all there.
  bool patch(size_t at, const void* data, size_t n) {
    if (at > out_.size() || n > out_.size() - at) return false;
    std::memcpy(out_.data() + at, data, n);
    return true;
  }

 private:
  std::string out_;
};

// A saved block is loaded in two passes when it is one of many (a save
// slot): every block is first read and checked, and only when all of them
// are sound is each read again and made the running state.
enum class BlockLoad { kCheck, kApply };

// One field list for both directions. Built over a writer it writes each
// field it is handed; built over a reader it reads into it. A record's
// fields are then named once, in one sync function, so what is written and
// what is read cannot drift apart. Loading keeps the reader's sticky failure:
// check ok() once, after the last field.
class ByteSync {
 public:
  explicit ByteSync(ByteWriter& out) : out_(&out) {}
  explicit ByteSync(ByteReader& in) : in_(&in) {}
  ByteSync(const ByteSync&) = delete;
  ByteSync& operator=(const ByteSync&) = delete;

  bool loading() const { return in_ != nullptr; }
  bool ok() const { return !in_ || in_->ok(); }

  void u16(uint16_t& v) {
    if (in_)
      v = in_->u16();
    else
      out_->u16(v);
  }
  void i16(int16_t& v) {
    if (in_)
      v = static_cast<int16_t>(in_->u16());
    else
      out_->u16(static_cast<uint16_t>(v));
  }
  void u32(uint32_t& v) {
    if (in_)
      v = in_->u32();
    else
      out_->u32(v);
  }
  void i32(int32_t& v) {
    if (in_)
      v = in_->i32();
    else
      out_->i32(v);
  }
  // An array of words, as i32() each would give: one copy on a
  // little-endian machine.
  void i32s(int32_t* values, size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
      bytes(values, n * 4);
    } else {
      for (size_t i = 0; i < n; ++i) i32(values[i]);
    }
  }
  void f32(float& v) {
    if (in_)
      v = in_->f32();
    else
      out_->f32(v);
  }
  void bytes(void* data, size_t n) {
    if (in_)
      in_->bytes(data, n);
    else
      out_->bytes(data, n);
  }
  // A fixed-size text field: its bytes as they are, and terminated at its
  // last byte once loaded, so a damaged file still gives a C string.
  void text(char* data, size_t n) {
    bytes(data, n);
    if (in_ && n > 0) data[n - 1] = 0;
  }
  // Padding: zeros when saving, passed over when loading.
  void skip(size_t n) {
    if (in_)
      in_->skip(n);
    else
      out_->zeros(n);
  }
  // The number of records of `each` bytes that follow. A loaded count that
  // the rest of the bytes cannot hold turns the sync bad, before anything is
  // sized by it.
  void count(uint32_t& n, size_t each) {
    u32(n);
    if (in_ && each > 0 && n > in_->left() / each) in_->fail();
  }

 private:
  ByteWriter* out_ = nullptr;
  ByteReader* in_ = nullptr;
};

// Writes a whole file beside its final name, flushes it and renames it over
// the old one: a crash or a full disk never leaves half a file.
bool write_file_atomically(const std::string& path, const std::string& bytes);

// As above; when nothing can be created beside the file (a folder the player
// may write files in but not create them) the file is written in place.
enum class FileWrite {
  kWritten,
  kNotCreated,  // neither the file nor its temporary could be opened
  kFailed,      // opened, but writing it failed
};
FileWrite write_file_replacing(const std::string& path, const std::string& bytes);

// Writes a whole file through a temporary beside it (readable by the player
// alone), flushed, renamed over the old file, and the folder flushed: after
// a crash at any point the file is the old one or the new one. With `times`
// (access, modification) the new file carries those dates.
FileWrite write_file_whole(const std::string& path, const void* data, size_t size,
                           const struct timespec* times = nullptr);

}  // namespace rovel
