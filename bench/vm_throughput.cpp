// VM throughput: instructions per second on an arithmetic loop and on loops
// of command calls, against a plain C++ loop doing the same arithmetic.
// Runs in-process on an engine context (the platform library is bound as the
// game binds it; no window). Times are this thread's CPU time, the fastest
// of three runs each, so that other work on a shared machine inflates them
// less than it would wall time; the load average is printed with them.
//
//   build/bench/vm_throughput [ITERATIONS]
#include <dlfcn.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asm/assembler.h"
#include "context.h"
#include "data/data.h"
#include "format/scramble.h"
#include "host/kiv_binding.h"
#include "vm/catalogue.h"
#include "vm/vm.h"

namespace {

constexpr int kRepeats = 3;
constexpr double kGoalRatio = 20;  // the VM's arithmetic against plain C++

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string load_average() {
  char text[64] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (!std::fgets(text, sizeof(text), f)) text[0] = 0;
    std::fclose(f);
  }
  std::string s = text;
  // The 1, 5 and 15 minute figures.
  size_t at = 0;
  for (int k = 0; k < 3 && at != std::string::npos; ++k) at = s.find(' ', at + 1);
  return at == std::string::npos ? s : s.substr(0, at);
}

void put(const std::string& bytes, rovel::Table* table) {
  table->data = static_cast<uint8_t*>(KivMemoryAlloc(static_cast<int>(bytes.size()), 0));
  table->size = static_cast<uint32_t>(bytes.size());
  std::memcpy(table->data, bytes.data(), bytes.size());
}

struct Run {
  double seconds;
  int32_t check;
};

// Assembles and runs a program to its end in one slice.
Run run_once(const std::string& source) {
  rovel::assembler::Program p;
  std::vector<rovel::assembler::Error> errors;
  rovel::assembler::Options options;
  options.plain = true;
  if (!rovel::assembler::assemble(source, "bench.rvs", &p, &errors, options)) {
    std::fprintf(stderr, "%s\n", errors[0].text().c_str());
    std::exit(1);
  }
  auto ctx = std::make_unique<rovel::EngineContext>();
  put(p.script, &ctx->script.code);
  put(p.file_table, &ctx->data.files);
  put(p.text_table, &ctx->data.texts);
  put(p.mem_table, &ctx->data.memory);
  put(p.point_table, &ctx->data.points);
  rovel::VmRegion& vm = ctx->vm;
  vm.code_size = ctx->script.code.size;
  vm.start = 12;
  vm.counter = 12;
  rovel::vm_reset_all(*ctx);
  rovel::vm_create_return_list(*ctx);
  const double start = cpu_seconds();
  while (vm.counter < vm.code_size) rovel::vm_run_slice(*ctx);
  const double seconds = cpu_seconds() - start;
  const int32_t check = vm.user_memory[0];
  rovel::vm_release(*ctx);
  for (rovel::Table* t : {&ctx->data.files, &ctx->data.texts, &ctx->data.memory, &ctx->data.points})
    rovel::free_table(t);
  return {seconds, check};
}

Run run_program(const std::string& source) {
  Run best = run_once(source);
  for (int k = 1; k < kRepeats; ++k) {
    const Run r = run_once(source);
    if (r.check != best.check) {
      std::fprintf(stderr, "two runs of one program disagree\n");
      std::exit(1);
    }
    best.seconds = std::min(best.seconds, r.seconds);
  }
  return best;
}

// The arithmetic of one iteration, as the script does it.
__attribute__((noinline)) uint32_t native_loop(uint32_t n) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    sum += i;
    sum ^= 0x55;
    sum *= 3;
    asm volatile("" : "+r"(sum));  // keep the loop a loop
  }
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const uint32_t n = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 5000000u;
  void* library = dlopen(KIV_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!library || !rovel::kiv_bind(library)) {
    std::fprintf(stderr, "cannot bind %s\n", KIV_LIBRARY_PATH);
    return 1;
  }
  const std::string count = std::to_string(n);
  // 8 instructions per iteration.
  const Run arithmetic = run_program(R"(
        mov R1, 0
        mov R2, 0
loop:   add R2, R1
        xor R2, 0x55
        mul R2, 3
        add R1, 1
        mov R3, R1
        lt R3, )" + count + R"(
        jz done, R3
        jmp loop
done:   mov U[0], R2
)");
  // 7 instructions and one built command per iteration.
  const Run commands = run_program(R"(
        mov R1, 0
loop:   abs R1 -> R2
        add R1, 1
        mov R3, R1
        lt R3, )" + count + R"(
        jz done, R3
        jmp loop
done:   mov U[0], R2
)");
  // The same with a command whose subsystem is not built yet: it pops its
  // arguments and traces them.
  const rovel::CommandInfo* unbuilt_command = nullptr;
  for (const rovel::CommandInfo& c : rovel::command_catalogue())
    if (!c.handler && c.arity() == 2) {
      unbuilt_command = &c;
      break;
    }
  const uint32_t unbuilt_n = n / 10;
  Run unbuilt{0, 0};
  if (unbuilt_command) {
    unbuilt = run_program(R"(
        mov R1, 0
loop:   push 2
        push R1
        call )" + std::string(unbuilt_command->name) +
                          R"(, R0
        add R1, 1
        mov R3, R1
        lt R3, )" + std::to_string(unbuilt_n) +
                          R"(
        jz done, R3
        jmp loop
done:   mov U[0], R1
)");
  }
  uint32_t native = 0;
  double native_seconds = 0;
  for (int k = 0; k < kRepeats; ++k) {
    const double start = cpu_seconds();
    native = native_loop(n);
    const double seconds = cpu_seconds() - start;
    native_seconds = k == 0 ? seconds : std::min(native_seconds, seconds);
  }

  if (static_cast<uint32_t>(arithmetic.check) != native) {
    std::fprintf(stderr, "the script and the C++ loop disagree: %u != %u\n", arithmetic.check, native);
    return 1;
  }
  const double arithmetic_ips = 8.0 * n / arithmetic.seconds;
  const double command_ips = 7.0 * n / commands.seconds;
  std::printf(
      "vm_throughput (%u iterations; build/bench/vm_throughput %u; thread CPU time, fastest of %d runs; "
      "load average %s)\n",
      n, n, kRepeats, load_average().c_str());
  std::printf("  arithmetic loop: %.1f M instructions/s, %.2f ns per iteration of 8 instructions\n",
              arithmetic_ips / 1e6, arithmetic.seconds * 1e9 / n);
  std::printf("  plain C++ loop:  %.2f ns per iteration (the VM takes %.0fx as long)\n",
              native_seconds * 1e9 / n, arithmetic.seconds / native_seconds);
  std::printf("  command loop:    %.1f M instructions/s, %.1f M built command calls/s (abs)\n",
              command_ips / 1e6, n / commands.seconds / 1e6);
  if (unbuilt_command)
    std::printf("  unbuilt command: %.1f M calls/s of %s (pops, traces, returns)\n",
                unbuilt_n / unbuilt.seconds / 1e6, unbuilt_command->name);
  const double ratio = arithmetic.seconds / native_seconds;
  std::printf("  goal: the arithmetic loop within %.0fx of plain C++: %s (%.1fx)\n", kGoalRatio,
              ratio <= kGoalRatio ? "met" : "NOT met", ratio);
  return 0;
}
