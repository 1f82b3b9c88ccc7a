// Checking, completing and writing the own model's settings, and the view
// of them the pages get.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "kaggle_model/config_update.hpp"
#include "kaggle_model/gate.hpp"
#include "kaggle_model/kaggle_model_config.hpp"
#include "kaggle_model/model_presets.hpp"

namespace trovik::kaggle_model {
namespace {

ConfigUpdate update_of(const char* json_text) { return dispatch::read_record<ConfigUpdate>(nlohmann::json::parse(json_text)); }

TEST(ConfigUpdate, ChecksClampsAndCleans) {
  struct Case {
    const char* name;
    const char* update;
    const char* error;  // nullptr: accepted
    std::function<void(const KaggleModelConfig&)> check;
  };
  const std::string can_only = "The Kaggle username can only contain letters, digits, - and _ (it is the name in your profile URL).";
  const std::string kernel = "The kernel name must be 3-50 characters: lowercase letters, digits and dashes.";
  std::string long61(61, 'a'), long51(51, 'a');
  const Case cases[] = {
      {"spaces clear the username", R"({"kaggle_username":"   "})", nullptr,
       [](auto& c) { EXPECT_EQ(c.kaggle_username, ""); }},
      {"mixed case stored as typed", R"({"kaggle_username":" Ada_Lov-3 "})", nullptr,
       [](auto& c) { EXPECT_EQ(c.kaggle_username, "Ada_Lov-3"); }},
      {"full stop", R"({"kaggle_username":"a.b"})", can_only.c_str(), nullptr},
      {"one character", R"({"kaggle_username":"a"})", can_only.c_str(), nullptr},
      {"61 characters", nullptr, can_only.c_str(), nullptr},
      {"kernel lower-cased", R"({"kernel_slug":"My-Kernel"})", nullptr,
       [](auto& c) { EXPECT_EQ(c.kernel_slug, "my-kernel"); }},
      {"kernel of two", R"({"kernel_slug":"ab"})", kernel.c_str(), nullptr},
      {"kernel underscore", R"({"kernel_slug":"a_b_c"})", kernel.c_str(), nullptr},
      {"kernel of 51", nullptr, kernel.c_str(), nullptr},
      {"preset case counts", R"({"preset":"Quality"})", "Unknown model preset.", nullptr},
      {"preset fast", R"({"preset":"fast"})", nullptr, [](auto& c) { EXPECT_EQ(c.preset, "fast"); }},
      {"minutes low", R"({"idle_minutes":0,"max_minutes":5})", nullptr,
       [](auto& c) { EXPECT_EQ(c.idle_minutes, 5u); EXPECT_EQ(c.max_minutes, 15u); }},
      {"minutes high", R"({"idle_minutes":1000,"max_minutes":1000})", nullptr,
       [](auto& c) { EXPECT_EQ(c.idle_minutes, 240u); EXPECT_EQ(c.max_minutes, 720u); }},
      {"tokens low", R"({"max_answer_tokens":10,"context_tokens":1000})", nullptr,
       [](auto& c) { EXPECT_EQ(c.max_answer_tokens, 64u); EXPECT_EQ(c.context_tokens, 2048u); }},
      {"tokens high", R"({"max_answer_tokens":100000,"context_tokens":100000})", nullptr,
       [](auto& c) { EXPECT_EQ(c.max_answer_tokens, 16384u); EXPECT_EQ(c.context_tokens, 32768u); }},
      {"tokens zero", R"({"max_answer_tokens":0,"context_tokens":0})", nullptr,
       [](auto& c) { EXPECT_EQ(c.max_answer_tokens, 0u); EXPECT_EQ(c.context_tokens, 0u); }},
      {"sampling low", R"({"temperature":-1,"top_p":0})", nullptr,
       [](auto& c) { EXPECT_EQ(c.temperature, 0.0f); EXPECT_EQ(c.top_p, 0.05f); }},
      {"sampling high", R"({"temperature":5,"top_p":2})", nullptr,
       [](auto& c) { EXPECT_EQ(c.temperature, 2.0f); EXPECT_EQ(c.top_p, 1.0f); }},
      {"temperature beyond a float", R"({"temperature":1e300})", "Temperature must be a number.", nullptr},
      {"top-p beyond a float", R"({"top_p":-1e300})", "Top-p must be a number.", nullptr},
      {"pasted assignment and quotes", R"({"kaggle_token":" KAGGLE_KEY='abc123' ","hf_token":"\"hf_x.y-z\""})",
       nullptr, [](auto& c) { EXPECT_EQ(c.kaggle_token, "abc123"); EXPECT_EQ(c.hf_token, "hf_x.y-z"); }},
      {"hub token with a blank", R"({"hf_token":"hf x"})",
       "That does not look like a Hugging Face token (letters, digits, - _ . only).", nullptr},
      {"token and my_ai together", R"({"kaggle_token":"k","chat_model":"my_ai"})", nullptr,
       [](auto& c) { EXPECT_EQ(c.chat_model, "my_ai"); }},
      {"my_ai without a token", R"({"chat_model":"my_ai"})",
       "Add your Kaggle token first (Settings -> My AI model), then choose My AI.", nullptr},
      {"unknown choice", R"({"chat_model":"gpt"})", "Unknown model choice.", nullptr},
      {"system prompt trimmed and cut", nullptr, nullptr, nullptr},
      {"nulls change nothing", R"({"kaggle_username":null,"idle_minutes":null})", nullptr,
       [](auto& c) { EXPECT_EQ(c.idle_minutes, 45u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigUpdate u;
    std::string name = c.name;
    if (name == "61 characters") u.kaggle_username = long61;
    else if (name == "kernel of 51") u.kernel_slug = long51;
    else if (name == "system prompt trimmed and cut") u.system_prompt = "  " + std::string(4100, 'x') + "  ";
    else u = update_of(c.update);
    KaggleModelConfig config;
    auto result = validate_kaggle_model_config(config, u);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error().message;
    if (c.check) c.check(config);
    if (name == "system prompt trimmed and cut") {
      EXPECT_EQ(config.system_prompt, std::string(4000, 'x'));
    }
    EXPECT_EQ(config.access_key.size(), 64u);
  }
}

TEST(ConfigUpdate, CompletionKeepsAKeyAndDropsMyAiWithoutToken) {
  KaggleModelConfig config;
  ASSERT_TRUE(validate_kaggle_model_config(config, update_of(R"({"kaggle_token":"k","chat_model":"my_ai"})")));
  std::string key = config.access_key;
  ASSERT_TRUE(validate_kaggle_model_config(config, update_of(R"({"kaggle_token":""})")));
  EXPECT_EQ(config.chat_model, "gemini");
  EXPECT_EQ(config.access_key, key);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ConfigUpdate, IllTypedMembersAreRefused) {
  EXPECT_THROW(update_of(R"({"idle_minutes":"5"})"), std::runtime_error);
  EXPECT_THROW(update_of(R"({"idle_minutes":-1})"), std::runtime_error);
  EXPECT_THROW(update_of(R"([1])"), std::runtime_error);
  EXPECT_NO_THROW(update_of(R"({"temperature":1,"zzz":[]})"));
}

TEST(SettingsView, HintAndNoSecrets) {
  struct Case {
    std::string token, hint;
  };
  const Case cases[] = {{"", ""}, {"abcde", "\u2026"}, {"abcdefghijklmnopqrst", "\u2026qrst"}, {"1234567", "\u2026"},
                        {"12345678", "\u20265678"}};
  for (const auto& c : cases) {
    EXPECT_EQ(token_hint(c.token), c.hint) << c.token;
  }

  KaggleModelConfig config;
  config.kaggle_token = "kaggle-secret-token";
  config.hf_token = "hf-secret-token";
  config.access_key = "access-secret";
  config.last_url = "https://x.example";
  std::string view = dispatch::record_json(config).dump();
  for (const char* secret : {"kaggle-secret-token", "hf-secret-token", "access-secret", "x.example"})
    EXPECT_EQ(view.find(secret), std::string::npos) << secret;
  EXPECT_EQ(view,
            R"({"kaggle_username":"","has_kaggle_token":true,"kaggle_token_hint":"…oken","has_hf_token":true,)"
            R"("kernel_slug":"nolari-research-model","preset":"quality","idle_minutes":45,"max_minutes":240,)"
            R"("auto_start":true,"thinking":false,"chat_model":"gemini","enabled":true,"agent_tool":true,)"
            R"("temperature":0.7,"top_p":0.9,"max_answer_tokens":0,"system_prompt":"","context_tokens":0,)"
            R"("has_server":true})");
}

TEST(SettingsFile, FieldsInOrderAndShortFloats) {
  KaggleModelConfig config;
  config.temperature = 2.0f;
  config.top_p = 0.05f;
  std::string text = kaggle_model_config_text(config);
  EXPECT_NE(text.find("\"temperature\": 2.0,\n  \"top_p\": 0.05,"), std::string::npos) << text;
  EXPECT_EQ(text.find("\"kaggle_username\""), 4u);
  EXPECT_LT(text.find("\"access_key\""), text.find("\"server_ctx\""));
  EXPECT_EQ(parse_kaggle_model_config(text).top_p, 0.05f);
  auto overflowing = parse_kaggle_model_config(R"({"kaggle_username":"ann","temperature":1e39})");
  EXPECT_EQ(overflowing.kaggle_username, "") << "a float past its range is a malformed file";
  EXPECT_EQ(overflowing.temperature, 0.7f);
  EXPECT_TRUE(float_json(std::numeric_limits<float>::infinity()).is_null());
  EXPECT_EQ(float_json(0.7f).dump(), "0.7");
}

TEST(SettingsFile, AFailedSaveGivesTheSystemsReasonOnly) {
  char tmpl[] = "/tmp/trovik-settings-XXXXXX";
  std::filesystem::path root = ::mkdtemp(tmpl);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
  // The settings file's name is taken by a folder: the rename cannot replace it.
  std::filesystem::create_directories(root / "trovik" / "kaggle_model.json");
  auto result = save_kaggle_model_config(default_kaggle_model_config());
  if (before) ::setenv("XDG_CONFIG_HOME", before->c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  std::filesystem::remove_all(root);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Could not save the settings: could not read kaggle_model.json: Is a directory (os error 21)");
}

TEST(ModelPresets, LookupAndLabel) {
  EXPECT_EQ(find_model_preset("fast").name, "fast");
  EXPECT_EQ(find_model_preset("hand-edited").name, "quality");
  KaggleModelConfig config;
  std::string label = own_model_label(config);
  EXPECT_TRUE(label.ends_with(" (quality)")) << label;
  EXPECT_EQ(label.find("GGUF"), std::string::npos);
  EXPECT_EQ(label.find('/'), std::string::npos);
}

}  // namespace
}  // namespace trovik::kaggle_model
