// Runs scenario programs in-process: a .rvs source is assembled with the
// project's assembler and executed by the real VM on an engine context, with
// the platform library bound the way the game binds it. No window is needed.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "format/scramble.h"
#include "context.h"
#include "data/data.h"
#include "host/kiv_binding.h"
#include "support/game_files.h"
#include "vm/vm.h"

namespace rovel_test {

// Source text for the assembler, which reads UTF-8 (narrow literals in the
// tests are Shift-JIS).
inline std::string utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

struct Printed {
  int key;
  std::string text;
};

class VmHarness {
 public:
  static bool bind() {
    static const bool bound = [] {
      void* library = dlopen(KIV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
      return library && rovel::kiv_bind(library);
    }();
    return bound;
  }

  VmHarness() : ctx_(new rovel::EngineContext()), previous_(current()) {
    current() = this;
    saved_ = rovel::vm_platform();
    rovel::VmPlatform& p = rovel::vm_platform();
    p.sink = [](int key, const char* text) { current()->printed_.push_back({key, text}); };
    p.end = [] { ++current()->ends_; };
  }
  ~VmHarness() {
    rovel::vm_release(*ctx_);
    rovel::free_table(&ctx_->data.files);
    rovel::free_table(&ctx_->data.texts);
    rovel::free_table(&ctx_->data.memory);
    rovel::free_table(&ctx_->data.points);
    rovel::vm_platform() = saved_;
    current() = previous_;
  }

  // Assembles and loads a program; false (with the assembler's errors added
  // as test failures) when it does not assemble. Without `reset` the
  // subsystems keep their state, as if the program went on where the last
  // one ended (a scene told step by step).
  bool load(const std::string& source, bool reset = true) {
    rovel::assembler::Program program;
    std::vector<rovel::assembler::Error> errors;
    if (!rovel::assembler::assemble(source, "test.rvs", &program, &errors)) {
      for (const auto& e : errors) ADD_FAILURE() << e.text();
      return false;
    }
    program_ = program;
    load_files(program.script, program.file_table, program.text_table, program.mem_table, program.point_table,
               reset);
    return true;
  }

  // The engine's own order: tables, reset all, the return list.
  void load_files(const std::string& script, const std::string& files, const std::string& texts,
                  const std::string& mem, const std::string& points, bool reset = true) {
    rovel::vm_release(*ctx_);
    put_game_files(*ctx_, script, files, texts, mem, points);
    rovel::VmRegion& vm = ctx_->vm;
    vm.code_size = ctx_->script.code.size;
    vm.start = 0;
    for (int i = 0; i < 4 && script.size() >= 12; ++i)
      vm.start |= static_cast<uint32_t>(static_cast<unsigned char>(script[8 + i])) << (8 * i);
    vm.counter = vm.start;
    if (reset) rovel::vm_reset_all(*ctx_);
    ASSERT_TRUE(rovel::vm_create_return_list(*ctx_));
  }

  // Slices until the code ends (or `limit` slices have run).
  int run(int limit = 1000) {
    int slices = 0;
    while (ctx_->vm.counter < ctx_->vm.code_size && slices < limit) {
      rovel::vm_run_slice(*ctx_);
      ++slices;
    }
    return slices;
  }

  rovel::EngineContext& ctx() { return *ctx_; }
  rovel::VmRegion& vm() { return ctx_->vm; }
  rovel::EngineContext& context() const { return *ctx_; }
  int32_t user(int k) const { return ctx_->vm.user_memory[k]; }
  const std::vector<Printed>& printed() const { return printed_; }
  int count(const std::string& text) const {
    int n = 0;
    for (const auto& p : printed_) n += p.text == text;
    return n;
  }
  int ends() const { return ends_; }
  const rovel::assembler::Program& program() const { return program_; }
  // The code offset of a label, from the map the assembler wrote.
  uint32_t label_offset(const std::string& name) const {
    const std::string& m = program_.map;
    size_t at = 0;
    while ((at = m.find("label ", at)) != std::string::npos) {
      const size_t end = m.find('\n', at);
      const std::string line = m.substr(at, end - at);
      char label[128] = {};
      unsigned number = 0, offset = 0;
      if (std::sscanf(line.c_str(), "label %u %u %127s", &number, &offset, label) == 3 && name == label)
        return offset;
      at = end;
    }
    ADD_FAILURE() << "no label " << name;
    return 0;
  }

  static VmHarness*& current() {
    static VmHarness* h = nullptr;
    return h;
  }

 private:
  std::unique_ptr<rovel::EngineContext> ctx_;
  VmHarness* previous_;
  rovel::VmPlatform saved_{};
  std::vector<Printed> printed_;
  int ends_ = 0;
  rovel::assembler::Program program_;
};

}  // namespace rovel_test
