// Filling the model server script: one pass, Python literals that read back.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>

#include "kaggle_model/server_script.hpp"

namespace trovik::kaggle_model {
namespace {

// Runs python3 on `program` with `input` on its standard input; its output.
std::string run_python(const std::string& program, const std::string& input) {
  // mkstemp writes the chosen name into this array, so it must be a writable array and not a
  // pointer to a literal.
  char in_path[] = "/tmp/trovik-script-in-XXXXXX";
  int fd = mkstemp(in_path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // Written through the path, since the descriptor was only needed to create the file. The stream
  // closes at the end of the statement, so python3 finds the whole text.
  std::ofstream(in_path) << input;
  char prog_path[] = "/tmp/trovik-script-prog-XXXXXX";
  fd = mkstemp(prog_path);
  ::close(fd);
  std::ofstream(prog_path) << program;
  std::string out;
  // The input comes from a file because popen opens one direction only; feeding a large script
  // through a second pipe could also block both sides.
  FILE* p = popen(("python3 " + std::string(prog_path) + " < " + in_path).c_str(), "r");
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  std::remove(in_path);
  std::remove(prog_path);
  return out;
}

// The script's top-level assignments: literal values as they read back, any
// other expression as its syntax tree's dump.
nlohmann::json assignments(const std::string& script) {
  // The script is only parsed, never run, so the test starts no server. literal_eval raises
  // ValueError for anything beyond a plain literal, such as a call to int, and the tree's dump is
  // kept instead. If a name is assigned twice, the later value stays.
  const std::string reader = R"(import ast, json, sys
values = {}
for node in ast.parse(sys.stdin.read()).body:
    if isinstance(node, ast.Assign) and isinstance(node.targets[0], ast.Name):
        try:
            values[node.targets[0].id] = ast.literal_eval(node.value)
        except ValueError:
            values[node.targets[0].id] = ast.dump(node.value)
print(json.dumps(values))
)";
  // If python3 fails, its output is empty and parse throws, which fails the test.
  return nlohmann::json::parse(run_python(reader, script));
}

TEST(ServerScript, FilledValuesReadBackUnchanged) {
  ScriptValues v;
  v.topic = "nrm-0123";
  // Both kinds of quote and a backslash at the end, each of which could end or break a Python
  // literal that isn't escaped.
  v.api_key = "k\"ey'\\";
  // Some values contain placeholders themselves. Filling must go over the template once: a second
  // pass would replace this __IDLE__ with 45 and damage the token.
  v.hf_token = "x__IDLE__y";
  v.model_repo = "hf.co/a/b\n__API_KEY__";
  v.tag_2gpu = "\t\x01\u00e9";
  v.tag_1gpu = "__CTX__";
  v.idle_minutes = 45;
  v.max_minutes = 240;
  v.context_tokens = 0;
  v.topic_service = "http://127.0.0.1:47911";
  v.ollama_sha256 = std::string(64, 'a');
  std::string script = fill_server_script(model_server_template(), v);
  EXPECT_EQ(script.find("__TOPIC__"), std::string::npos);
  // The bare placeholder can't be searched for, because the token above rightly still contains it;
  // the template's own use of it stands inside int().
  EXPECT_EQ(script.find("int(__IDLE__)"), std::string::npos);

  auto values = assignments(script);
  EXPECT_EQ(values["TOPIC"], v.topic);
  EXPECT_EQ(values["API_KEY"], v.api_key);
  EXPECT_EQ(values["HF_TOKEN"], v.hf_token);
  EXPECT_EQ(values["MODEL_REPO"], v.model_repo);
  EXPECT_EQ(values["TAG_2GPU"], v.tag_2gpu);
  EXPECT_EQ(values["TAG_1GPU"], v.tag_1gpu);
  EXPECT_EQ(values["TOPIC_SERVICE"], v.topic_service);
  EXPECT_EQ(values["PROXY_SOURCE"], std::string(proxy_source()));
  EXPECT_EQ(values["OLLAMA_SHA256"], v.ollama_sha256);
  EXPECT_EQ(values["CLOUDFLARED_SHA256"], "");
  // This setting is an expression and not a literal, so it reads back as a syntax tree dump in
  // which the number appears as "value=45".
  EXPECT_NE(values["IDLE_MIN"].get<std::string>().find("value=45"), std::string::npos);
}

TEST(ServerScript, DefaultPlacesAreTheNotebooks) {
  std::string script = fill_server_script(model_server_template(), ScriptValues{});
  // No default value contains a placeholder, so here, unlike in the test above, any match is one
  // that wasn't filled.
  EXPECT_FALSE(std::regex_search(script, std::regex("__[A-Z0-9_]+__"))) << "a placeholder is left";
  auto values = assignments(script);
  const std::pair<const char*, const char*> literals[] = {
      {"OLLAMA_RELEASES", "https://github.com/ollama/ollama/releases/download"},
      {"CLOUDFLARED_RELEASES", "https://github.com/cloudflare/cloudflared/releases/download"},
      {"MODEL_HUB", "https://huggingface.co"},
      {"WORK_DIR", "/tmp"},
      {"INSTALL_DIR", "/usr"},
      {"MODEL_DIR", "/kaggle/temp"},
      {"SELF_TEST_BASE", ""},
  };
  for (const auto& [name, value] : literals) EXPECT_EQ(values[name], value) << name;
  // These are expressions in the script, so the number is looked for in the dump of their syntax
  // tree.
  const std::pair<const char*, const char*> numbers[] = {
      {"OLLAMA_PORT", "value=11434"}, {"PROXY_PORT", "value=8000"}, {"MINUTE", "value=60"},
      {"WATCH_SECONDS", "value=30"}};
  for (const auto& [name, value] : numbers)
    EXPECT_NE(values[name].get<std::string>().find(value), std::string::npos) << name << ": " << values[name];
}

TEST(ServerScript, HandEditedSettingsAreCheckedAgain) {
  KaggleModelConfig config;
  // A quote isn't among the characters a token may have, so script_values refuses the settings
  // instead of escaping it.
  config.hf_token = "hf_\"quoted";
  auto refused = script_values(config, "nrm-x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Your model settings are not valid: That does not look like a Hugging Face token (letters, digits, - _ . "
            "only).");
  config.hf_token = "hf_ok";
  // Numbers out of range are moved to the nearest limit instead of being refused: 1 idle minute
  // becomes 5, 9999 minutes become 720, and a context of 10 tokens becomes 2048.
  config.idle_minutes = 1;
  config.max_minutes = 9999;
  config.context_tokens = 10;
  auto values = script_values(config, "nrm-x");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->idle_minutes, 5u);
  EXPECT_EQ(values->max_minutes, 720u);
  EXPECT_EQ(values->context_tokens, 2048u);
}

}  // namespace
}  // namespace trovik::kaggle_model
