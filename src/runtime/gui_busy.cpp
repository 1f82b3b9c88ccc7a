#include "runtime/gui_busy.hpp"

#include <utility>

#include "runtime/runtime.hpp"

namespace trovik::runtime {
namespace {

// Touched on the GUI thread only.
struct Record {
  bool on = false;
  std::string longest_what;
  std::chrono::steady_clock::duration longest{};
};

Record& record() {
  static Record r;
  return r;
}

}  // namespace

GuiBusy::GuiBusy(std::string_view what) : what_(what), start_(std::chrono::steady_clock::now()) {}

GuiBusy::~GuiBusy() {
  if (!is_gui_thread()) return;
  auto& r = record();
  if (!r.on) return;
  auto took = std::chrono::steady_clock::now() - start_;
  if (took <= r.longest) return;
  r.longest = took;
  r.longest_what = std::string(what_);
}

void record_gui_busy() { record().on = true; }

std::string take_longest_gui_busy() {
  auto& r = record();
  r.longest = {};
  return std::exchange(r.longest_what, {});
}

}  // namespace trovik::runtime
