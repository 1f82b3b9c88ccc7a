// Every registered command against the command table in command_keys.txt:
// called with no arguments, a command names the first required key of its
// row, whatever its handler does with the keys afterwards.
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "../backend/temp_config.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/contract_ts.hpp"
#include "dispatch/dispatch.hpp"
#include "dispatch/typed_command.hpp"
#include "lib/commands.hpp"
#include "platform/app.hpp"
#include "terminal/pty_state.hpp"

namespace trovik {
namespace {

using Keys = std::vector<std::string>;  // in reading order; "?" ends an optional key

std::map<std::string, Keys> table_rows() {
  std::ifstream in(COMMAND_KEYS_FILE);
  std::map<std::string, Keys> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string name, key;
    words >> name;
    Keys& keys = rows[name];
    while (words >> key) keys.push_back(key);
  }
  return rows;
}

std::optional<std::string> first_required(const Keys& keys) {
  for (const auto& k : keys)
    if (k.back() != '?') return k;
  return std::nullopt;
}

// The answer text of one call with an empty object, waiting for async ones.
std::string call_empty(platform::App& app, const std::string& name) {
  struct Slot {
    std::mutex m;
    std::optional<std::string> text;
  };
  auto slot = std::make_shared<Slot>();
  platform::InvokeCall c;
  c.command = name;
  c.payload = nlohmann::json::object();
  c.window_label = "main";
  c.responder = std::make_shared<platform::Responder>([slot](std::string t) {
    std::lock_guard l(slot->m);
    slot->text = std::move(t);
  });
  if (!dispatch::dispatch_command(app, c)) return "not handled";
  c.responder.reset();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard l(slot->m);
      if (slot->text) return *slot->text;
    }
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return "no answer";
}

class CommandTable : public trovik::testing::TempConfig {};

TEST_F(CommandTable, EveryCommandNamesTheFirstRequiredKeyOfItsRow) {
  register_all_commands();
  platform::Builder builder;
  builder.manage(std::make_shared<AppState>());
  builder.manage(std::make_shared<PtyState>());
  builder.invoke_handler(dispatch::dispatch_command);
  auto app = builder.build(platform::Context{}, {});

  const auto rows = table_rows();
  ASSERT_FALSE(rows.empty()) << COMMAND_KEYS_FILE;
  auto names = dispatch::registered_commands();
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    auto row = rows.find(name);
    if (row == rows.end()) {
      ADD_FAILURE() << name << " is registered but has no row";
      continue;
    }
    auto key = first_required(row->second);
    if (!key) continue;  // nothing to miss; calling it would do its work
    EXPECT_EQ(call_empty(*app, name), nlohmann::json({{"err", "invalid args `" + *key + "` for command `" + name +
                                                                   "`: command " + name + " missing required key " +
                                                                   *key}})
                                          .dump())
        << name;
  }
}

// Where the declared rows and the table differ: a command on one side only,
// or other keys (or another order, or another optional mark) than its row.
std::vector<std::string> differences(const std::vector<dispatch::CommandRow>& declared,
                                     std::map<std::string, Keys> rows) {
  std::vector<std::string> out;
  for (const auto& row : declared) {
    auto listed = rows.find(row.name);
    if (listed == rows.end()) {
      out.push_back(row.name + " is declared but is not in the table");
      continue;
    }
    Keys keys;
    for (const auto& a : row.args) keys.push_back(a.key + (a.optional ? "?" : ""));
    auto text = [](const Keys& k) {
      std::string t;
      for (const auto& key : k) t += " " + key;
      return t;
    };
    if (keys != listed->second)
      out.push_back(row.name + " reads" + text(keys) + " where the table has" + text(listed->second));
    if (row.result.empty()) out.push_back(row.name + " declares no result");
    rows.erase(listed);
  }
  for (const auto& [name, keys] : rows) out.push_back(name + " is in the table but not declared");
  return out;
}

// Each side names the same commands, with the same keys in the same order.
TEST(CommandContract, TheDeclarationsAreTheTable) {
  register_all_commands();
  EXPECT_EQ(differences(dispatch::declared_commands(), table_rows()), std::vector<std::string>{});
}

struct RepoArgs {
  std::string repo_path;
  std::optional<std::uint32_t> limit;
};
const dispatch::Fields<RepoArgs>& record_fields(const RepoArgs*) {
  static const dispatch::Fields<RepoArgs> fields{"RepoArgs",
                                                 {{"repoPth", &RepoArgs::repo_path}, {"limit", &RepoArgs::limit}}};
  return fields;
}

// An argument struct whose list misspells a key the page sends is caught
// here, before any call reads it.
TEST(CommandContract, AMisspeltArgumentKeyIsADifference) {
  auto row = dispatch::command("t_repo", dispatch::Thread::Gui, [](const RepoArgs&) {});
  EXPECT_EQ(differences({row}, {{"t_repo", {"repoPath", "limit?"}}}),
            std::vector<std::string>{"t_repo reads repoPth limit? where the table has repoPath limit?"});
}

std::string file_text(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(CommandContract, TheBindingsContractFileIsCurrent) {
  register_all_commands();
  EXPECT_TRUE(file_text(CONTRACT_FILE) == dispatch::typescript_contract())
      << CONTRACT_FILE << " differs from the command and event declarations: regenerate with `make contract`";
  EXPECT_TRUE(file_text(RECORDS_FILE) == dispatch::typescript_records())
      << RECORDS_FILE << " differs from the described records: regenerate with `make contract`";
}

}  // namespace
}  // namespace trovik
