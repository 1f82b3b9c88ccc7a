// The source tree's imports run one way: no cycle between modules, the
// agent's folders include only the layers below their own, nothing reaches
// into the composition root, and the dispatcher core and the modules below it
// know no feature.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Include {
  std::string from_file, to_file;
};

std::vector<std::string> parts_of(const std::string& rel) {
  std::vector<std::string> parts;
  for (const auto& p : fs::path(rel)) parts.push_back(p.string());
  return parts;
}

// A module is a folder under src/; the agent and the command bodies are a
// module per sub-folder.
std::string module_of(const std::string& rel) {
  auto p = parts_of(rel);
  if (p.size() < 2) return p[0];
  if (p[0] == "agent") {
    if (p.size() == 2) return "agent";
    return "agent/" + p[1];
  }
  if (p[0] == "commands" && p.size() > 2) return "commands/" + p[1];
  return p[0];
}

std::vector<Include> project_includes(const fs::path& root) {
  static const std::regex line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    std::string text;
    while (std::getline(in, text)) {
      std::smatch m;
      if (std::regex_search(text, m, line) && fs::exists(root / m[1].str()))
        out.push_back({fs::relative(entry.path(), root).string(), m[1].str()});
    }
  }
  return out;
}

using Graph = std::map<std::string, std::map<std::string, Include>>;  // from -> to -> one example

// One cycle as "a -> b -> a", or nothing.
std::string find_cycle(const Graph& g) {
  std::map<std::string, int> state;  // 1 on the path, 2 done
  std::vector<std::string> path;
  std::string found;
  std::function<bool(const std::string&)> visit = [&](const std::string& m) {
    state[m] = 1;
    path.push_back(m);
    if (auto it = g.find(m); it != g.end()) {
      for (const auto& [to, example] : it->second) {
        if (state[to] == 1) {
          auto start = std::find(path.begin(), path.end(), to);
          for (auto p = start; p != path.end(); ++p) found += *p + " -> ";
          found += to + " (" + example.from_file + " includes " + example.to_file + ")";
          return true;
        }
        if (state[to] == 0 && visit(to)) return true;
      }
    }
    path.pop_back();
    state[m] = 2;
    return false;
  };
  for (const auto& [m, _] : g)
    if (state[m] == 0 && visit(m)) break;
  return found;
}

TEST(IncludeGraph, ModulesFormNoCycle) {
  Graph g;
  for (const auto& inc : project_includes(SOURCE_TREE)) {
    auto from = module_of(inc.from_file), to = module_of(inc.to_file);
    if (from != to) g[from].emplace(to, inc);
  }
  EXPECT_EQ(find_cycle(g), "");
}

// The agent's folders, top layer first. A folder includes its own files and
// folders of the layers below, never a folder of its own layer or above.
const std::vector<std::vector<std::string>>& agent_layers() {
  static const std::vector<std::vector<std::string>> layers = {
      {"agent/drive"},      // the run and its loop
      {"agent/own_model"},  // the step on the user's own model
      {"agent/tools"},      // catalogue, coercion, dispatch by family
      {"agent/jobs", "agent/screen", "agent/skills", "agent/undo", "agent/workspace"},
      {"agent/exec"},       // the executors behind the tools
      {"agent/guard"},      // the user's guard rules and hooks
      {"agent/tool_base"},  // outcome, arguments, tool context, path checks
      {"agent"},            // what every part of a run shares
      {"agent/cmdsafety", "agent/process"},
  };
  return layers;
}

// The layer of an agent module, 0 at the top; -1 for a folder with no layer.
int agent_layer(const std::string& module) {
  const auto& layers = agent_layers();
  for (size_t i = 0; i < layers.size(); ++i)
    if (std::find(layers[i].begin(), layers[i].end(), module) != layers[i].end()) return static_cast<int>(i);
  return -1;
}

TEST(IncludeGraph, AgentFoldersIncludeOnlyLowerLayers) {
  auto in_agent = [](const std::string& file) { return parts_of(file)[0] == "agent"; };
  for (const auto& inc : project_includes(SOURCE_TREE)) {
    if (!in_agent(inc.from_file) || !in_agent(inc.to_file)) continue;
    auto from = module_of(inc.from_file), to = module_of(inc.to_file);
    int from_layer = agent_layer(from), to_layer = agent_layer(to);
    EXPECT_NE(from_layer, -1) << from << " has no layer in agent_layers()";
    EXPECT_NE(to_layer, -1) << to << " has no layer in agent_layers()";
    if (from == to || from_layer == -1 || to_layer == -1) continue;
    EXPECT_GT(to_layer, from_layer) << inc.from_file << " includes " << inc.to_file << ": " << from
                                    << " may not include " << to;
  }
}

TEST(IncludeGraph, LayersIncludeOnlyDownward) {
  auto starts = [](const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; };
  for (const auto& inc : project_includes(SOURCE_TREE)) {
    const auto& from = inc.from_file;
    const auto& to = inc.to_file;
    if (!starts(from, "lib/") && starts(to, "lib/")) {
      EXPECT_TRUE(starts(to, "dispatch/")) << from << " includes " << to;
    }
    // The dispatcher core and the modules under it know no feature.
    auto rank = [&](const std::string& file) {
      static const std::set<std::string> base = {"platform", "net", "store", "util", "runtime", "context"};
      auto top = parts_of(file)[0];
      if (base.count(top)) return 0;
      if (top == "dispatch") return 1;
      return 2;
    };
    if (rank(from) < 2) {
      EXPECT_LE(rank(to), rank(from)) << from << " includes " << to;
    }
  }
}

}  // namespace
