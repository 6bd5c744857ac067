// The posting commands of group 18. Keys and tokens are never printed: the
// traces of keys 1 to 3 show only their length.
#include <cstdint>
#include <cstring>
#include <string>

#include "context.h"
#include "posting/internal.h"
#include "posting/posting.h"
#include "system/paths.h"
#include "vm/vm.h"

namespace rovel {
namespace {

constexpr size_t kStatusLimit = 1000;  // bytes of UTF-8

// The text a reference names, from its fifth byte.
std::string text_of(EngineContext& ctx, uint32_t reference, uint32_t size) {
  std::string buffer(size, '\0');
  resolve_text_reference(ctx, reinterpret_cast<uint8_t*>(buffer.data()), reference, size);
  buffer[size - 1] = 0;
  return std::string(buffer.c_str() + 4);
}

// Cuts UTF-8 to at most `limit` bytes, never inside a character.
std::string utf8_prefix(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void trace_key(const char* command, int key, const std::string& value) {
  if (key == 0)
    vm_print(10, "%s %d, %s", command, key, value.c_str());
  else
    vm_print(10, "%s %d, (%zu bytes)", command, key, value.size());
}

}  // namespace

int cmd_is_tweet(EngineContext& ctx) {
  const int busy = posting_busy() ? 1 : 0;
  vm_print(10, "is_tweet %d", busy);
  vm_set_result(ctx, busy);
  return 1;
}

int cmd_result_tweet(EngineContext& ctx) {
  const int result = posting_result();
  vm_print(10, "result_tweet %d", result);
  vm_set_result(ctx, result);
  return 1;
}

int cmd_set_tweet_key(EngineContext& ctx) {
  const int32_t key = vm_pop(ctx);
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  const char* variable = vm_string_variable(ctx, reference);
  if (!variable) return 1;  // only a string variable hands over a key
  const std::string value = variable;
  trace_key("set_tweet_key", key, value);
  if (!posting_set_key(key, value)) vm_print(0, "set_tweet_key : posting is busy");
  return 1;
}

int cmd_get_tweet_key(EngineContext& ctx) {
  const int32_t key = vm_pop(ctx);
  const uint32_t reference = static_cast<uint32_t>(vm_pop(ctx));
  char* out = vm_string_destination(ctx, reference, "get_tweet_key");
  if (!out) return 1;
  const std::string value = posting_get_key(key);
  if (value.size() > kStringVariableSize - 1) {
    vm_print(0, "get_tweet_key : the value does not fit a string variable");
    vm_string_set(out, "");
  } else {
    vm_string_set(out, value.c_str(), value.size());
  }
  trace_key("get_tweet_key", key, value);
  return 1;
}

int cmd_tweet_authorize(EngineContext& ctx) {
  vm_print(10, "tweet_authorize");
  if (!posting_start_authorize(ctx.data.save_folder)) vm_print(0, "tweet_authorize : posting is busy");
  return 1;
}

int cmd_twitter(EngineContext& ctx) {
  const uint32_t image = static_cast<uint32_t>(vm_pop(ctx));
  const uint32_t status = static_cast<uint32_t>(vm_pop(ctx));
  const std::string path = text_of(ctx, image, 260);
  const std::string text = text_of(ctx, status, 512);
  vm_print(10, "twitter %s, %s", path.c_str(), text.c_str());
  if (posting_busy()) {
    vm_print(0, "twitter : posting is busy");
    return 1;
  }
  PostInput input;
  // Only what the game wrote itself may leave the machine: the save folder
  // or the private temporary folder.
  std::string native;
  if (path.empty() || !script_write_path(ctx, path.c_str(), "twitter", &native)) native.clear();
  input.media.push_back(native);
  std::string utf8;
  if (!cp932_to_utf8(text, &utf8)) utf8.clear();
  input.status = utf8_prefix(utf8, kStatusLimit);
  input.sensitive = ctx.saves.mosaic != 0;
  posting_start_post(input, ctx.data.save_folder);
  return 1;
}

}  // namespace rovel
