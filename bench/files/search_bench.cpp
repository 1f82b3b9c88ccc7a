// search_in_files and find_files over a generated tree, beside ripgrep doing
// the same walk (one thread, nothing ignored but the same folders) in the
// same run. Prints each figure with the ratio; asserts nothing.
//
//   trovik-bench-files [--files 15000] [--rounds 7]
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "agent/exec/file_search.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The folders each walk leaves out.
const char* kSearchSkips =
    "-g '!node_modules/' -g '!.git/' -g '!target/' -g '!dist/' -g '!build/' -g '!.next/' -g '!__pycache__/' "
    "-g '!.venv/'";
const char* kFindSkips = "-g '!node_modules/' -g '!.git/' -g '!target/' -g '!windows/' -g '!$recycle.bin/'";

// Folders of 100 files of source-like text; a few lines hold the query, a
// few names hold the name query, and the skipped folders hold more of both.
void generate(const fs::path& root, int files) {
  std::mt19937 rng(42);
  const char* words[] = {"const", "return", "value", "index", "handler", "result", "string", "number", "export",
                         "import", "function", "await", "props", "state", "render", "update"};
  int made = 0, folder = 0;
  while (made < files) {
    fs::path dir = root / ("pkg" + std::to_string(folder / 10)) / ("mod" + std::to_string(folder));
    fs::create_directories(dir);
    for (int i = 0; i < 100 && made < files; ++i, ++made) {
      std::string name = "file" + std::to_string(i) + (made % 700 == 0 ? "_Widget" : "") + (i % 3 ? ".ts" : ".js");
      std::ofstream out(dir / name);
      int lines = 20 + static_cast<int>(rng() % 60);
      for (int l = 0; l < lines; ++l) {
        for (int w = 0; w < 8; ++w) out << words[rng() % 16] << ' ';
        if (made % 400 == 0 && l == 3) out << "TODO_Marker here";
        out << '\n';
      }
    }
    ++folder;
  }
  for (const char* skipped : {"node_modules", ".git", "dist"}) {
    fs::path dir = root / "pkg0" / skipped;
    fs::create_directories(dir);
    // find_files enters dist, so only the folders both walks skip hold names it would match.
    std::string tag = std::string(skipped) == "dist" ? "_bundle" : "_widget";
    for (int i = 0; i < 200; ++i) std::ofstream(dir / ("x" + std::to_string(i) + tag + ".js")) << "todo_marker\n";
  }
}

double time_ms(const std::function<void()>& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void run_shell(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc == -1 || (WIFEXITED(rc) && WEXITSTATUS(rc) > 1)) {
    std::cerr << "failed: " << command << "\n";
    std::exit(1);
  }
}

void compare(const std::string& name, int rounds, const std::function<std::size_t()>& ours,
             const std::string& rg_command) {
  std::size_t found = ours();  // warm the page cache for both
  run_shell(rg_command);
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(time_ms([&] { ours(); }));
    b.push_back(time_ms([&] { run_shell(rg_command); }));
  }
  double ours_ms = median(a), rg_ms = median(b);
  std::printf("%s: ours %.1f ms, rg -j1 %.1f ms, ratio %.2f (goal <= 1.50; %zu results)\n", name.c_str(), ours_ms,
              rg_ms, ours_ms / rg_ms, found);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 15000, rounds = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--files") files = std::atoi(argv[i + 1]);
    if (a == "--rounds") rounds = std::atoi(argv[i + 1]);
  }
  if (std::system("command -v rg >/dev/null") != 0) {
    std::cerr << "rg (ripgrep) is not installed\n";
    return 1;
  }
  const char* tmp = std::getenv("TMPDIR");
  fs::path root = fs::path(tmp && *tmp ? tmp : "/tmp") / ("trovik-bench-files-" + std::to_string(::getpid()));
  generate(root, files);
  std::string r = "'" + root.string() + "'";
  std::string rg = "rg -j1 --no-ignore --hidden --no-messages ";

  compare("search_in_files", rounds,
          [&] { return trovik::agent::search_in_files_task(root.string(), "todo_marker", std::nullopt).lines.size(); },
          rg + kSearchSkips + " --max-filesize 1500000 -i -F -n todo_marker " + r + " >/dev/null");
  compare("find_files", rounds, [&] { return trovik::agent::find_files_task(root.string(), "_widget").size(); },
          rg + kFindSkips + " --files --glob-case-insensitive -g '*_widget*' " + r + " >/dev/null");
  fs::remove_all(root);
  return 0;
}
