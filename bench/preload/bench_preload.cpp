// Preloaded into a program under test (by bench/launch.sh), so the program's
// own code stays as users get it.
//
// TROVIK_BENCH_STAMPS=FILE: notes the monotonic time of every script-message
// reply, and of every message read, into FILE, which the bench maps too.
// Sequential calls make the gap between two replies one full round trip,
// timed in nanoseconds. Layout: u64 reply count, u64 read count, then kSlots
// reply stamps, then kSlots read stamps (CLOCK_MONOTONIC ns).
//
// TROVIK_BENCH_HW_ACCEL=never|always: every WebKitSettings the program makes
// gets that hardware acceleration policy, to measure a policy change before
// anyone makes it.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint64_t kSlots = 1 << 18;
constexpr std::size_t kBytes = (2 + 2 * kSlots) * sizeof(std::uint64_t);

std::uint64_t* g_map = nullptr;

std::uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

__attribute__((constructor)) void open_map() {
  const char* path = std::getenv("TROVIK_BENCH_STAMPS");
  if (!path || !*path) return;
  // Only the first process that opens the file records: the program, not the
  // helpers it starts, which inherit the preload.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return;
  if (ftruncate(fd, static_cast<off_t>(kBytes)) == 0) {
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) g_map = static_cast<std::uint64_t*>(p);
  }
  close(fd);
}

void note(int which) {
  if (!g_map) return;
  std::uint64_t t = now_ns();
  auto* count = reinterpret_cast<std::atomic<std::uint64_t>*>(&g_map[which]);
  std::uint64_t i = count->load(std::memory_order_relaxed);
  if (i >= kSlots) return;
  g_map[2 + which * kSlots + i] = t;
  count->store(i + 1, std::memory_order_release);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

struct _WebKitScriptMessageReply;
struct _JSCValue;
struct _WebKitSettings;

void webkit_script_message_reply_return_value(_WebKitScriptMessageReply* reply, _JSCValue* value) {
  using Fn = void (*)(_WebKitScriptMessageReply*, _JSCValue*);
  static Fn next = real<Fn>("webkit_script_message_reply_return_value");
  note(0);
  next(reply, value);
}

// The app answers with the reply's message text (see the webview's reply_text).
void webkit_script_message_reply_return_error_message(_WebKitScriptMessageReply* reply, const char* message) {
  using Fn = void (*)(_WebKitScriptMessageReply*, const char*);
  static Fn next = real<Fn>("webkit_script_message_reply_return_error_message");
  note(0);
  next(reply, message);
}

char* jsc_value_to_string(_JSCValue* value) {
  using Fn = char* (*)(_JSCValue*);
  static Fn next = real<Fn>("jsc_value_to_string");
  note(1);
  return next(value);
}

_WebKitSettings* webkit_settings_new() {
  using Fn = _WebKitSettings* (*)();
  using SetPolicy = void (*)(_WebKitSettings*, int);
  static Fn next = real<Fn>("webkit_settings_new");
  static SetPolicy set_policy = real<SetPolicy>("webkit_settings_set_hardware_acceleration_policy");
  _WebKitSettings* settings = next();
  const char* policy = std::getenv("TROVIK_BENCH_HW_ACCEL");
  // WebKitHardwareAccelerationPolicy: ON_DEMAND 0, ALWAYS 1, NEVER 2.
  if (policy && set_policy) {
    if (std::strcmp(policy, "never") == 0) set_policy(settings, 2);
    if (std::strcmp(policy, "always") == 0) set_policy(settings, 1);
  }
  return settings;
}

}  // extern "C"
