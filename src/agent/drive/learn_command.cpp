#include "agent/drive/learn_command.hpp"

#include <algorithm>

#include "agent/memory.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/args.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/log.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

const char* const kPrefixes[] = {
    "npm run build", "npm run test", "npm test", "npm run lint", "npm run typecheck", "npm run check", "npm run dev",
    "npm start", "pnpm build", "pnpm test", "pnpm lint", "pnpm typecheck", "pnpm dev", "pnpm run", "yarn build",
    "yarn test", "yarn lint", "bun run", "bun test", "cargo build", "cargo test", "cargo check", "cargo clippy",
    "cargo run", "pytest", "python -m pytest", "go build", "go test", "go vet", "dotnet build", "dotnet test", "make",
    "tsc", "npx tsc", "npx vitest", "npx jest", "npx eslint", "gradle", "mvn "};

bool inside(const std::filesystem::path& p, const std::filesystem::path& dir) {
  auto rel = p.lexically_normal().lexically_relative(dir.lexically_normal());
  return !rel.empty() && *rel.begin() != "..";
}

// A working folder that does not resolve leaves the scope to the project.
std::optional<std::filesystem::path> resolved_cwd(const std::string& cwd) {
  try {
    return resolve_agent_path(cwd);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Learning never fails the call that taught it: a fact the store cannot
// take is only not learned.
void learn(const std::string& scope, const std::string& kind, const std::string& text) {
  try {
    upsert_memory(scope, kind, text);
  } catch (const std::exception& e) {
    util::log_warn("agent", std::string("could not learn a fact: ") + e.what());
  }
}

}  // namespace

void learn_from_command(const std::optional<std::string>& project_folder, const std::string& tool, const json& args,
                        const json& result) {
  // Only these two teach anything; the rest skip the path work below.
  if (tool != "run_command" && tool != "job_start") return;
  std::optional<std::filesystem::path> cwd;
  if (std::string c = text_arg(args, "cwd"); !util::trim_unicode(c).empty()) {
    cwd = resolved_cwd(c);
    if (cwd && inside(*cwd, scratch_dir())) return;
  }
  std::string scope;
  if (project_folder)
    scope = project_key(*project_folder);
  else if (cwd)
    scope = project_key(cwd->string());
  else
    return;
  std::string w = cwd ? cwd->string() : "";
  std::string command(util::trim_unicode(text_arg(args, "command")));
  if (command.empty() || command.size() > 160) return;
  if (tool == "run_command") {
    std::string low = command;
    for (auto& ch : low)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (std::none_of(std::begin(kPrefixes), std::end(kPrefixes), [&](const char* p) { return low.rfind(p, 0) == 0; }))
      return;
    if (w.empty() || !result.is_object()) return;
    std::uint64_t ms = 0;
    if (auto it = result.find("duration_ms"); it != result.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0)
      ms = it->get<std::uint64_t>();
    std::uint64_t secs = ms / 1000;
    if (bool_arg(result, "timed_out")) {
      learn(scope, "gotcha",
            "`" + command + "` (cwd " + w + ") timed out - give it a bigger timeout_seconds or run it with job_start");
    } else if (bool_arg(result, "ok")) {
      std::string suffix = ms >= 20000 ? ", took " + std::to_string(secs) + "s - pass timeout_seconds >= " +
                                             std::to_string(std::min<std::uint64_t>(2 * secs, 300))
                                       : "";
      learn(scope, "command", "`" + command + "` works (cwd " + w + ", exit 0" + suffix + ")");
    }
  } else if (tool == "job_start" && result.is_object() && bool_arg(result, "matched")) {
    learn(scope, "command",
          "`" + command + "` (cwd " + w + ") starts a long-running process; it is ready when the output shows \"" +
              util::truncate_chars(text_arg(args, "ready_when"), 60) + "\" - use job_start with ready_when");
  }
}

}  // namespace trovik::agent
