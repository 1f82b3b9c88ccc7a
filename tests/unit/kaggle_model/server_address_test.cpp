// Taking the model server's address only with this start's signature.
#include <gtest/gtest.h>

#include "kaggle_model/notebook.hpp"
#include "kaggle_model/server_address.hpp"

namespace trovik::kaggle_model {
namespace {

TEST(ServerAddress, SignatureAndDomain) {
  const std::string key(64, 'a'), topic = "nrm-00112233445566778899aabbccddeeff";
  // Builds the message as the server would announce it: the address, a space, then a signature
  // over topic and address made with key `k`. Passing another key gives a message that is well
  // formed but must be refused.
  auto signed_message = [&](const std::string& address, const std::string& k) {
    return address + " " + address_signature(topic, address, k);
  };
  // `taken` is the address the check must return, or nullopt where it must refuse the message.
  struct Case {
    const char* name;
    std::string message;
    std::optional<std::string> taken;
  };
  // The rows with a wrong domain, path, user, query or scheme are signed correctly, so only the
  // rules on the address can refuse them. The look-alike ends in the right letters but has no dot
  // before them. The last row signs the address with a trailing slash and sends it without one,
  // which shows that the signature holds for the exact text only.
  const Case cases[] = {
      {"signed, in the domain", signed_message("https://a-b.trycloudflare.com", key), "https://a-b.trycloudflare.com"},
      {"the domain itself with a port", signed_message("https://trycloudflare.com:8443", key),
       "https://trycloudflare.com:8443"},
      {"unsigned", "https://a-b.trycloudflare.com", std::nullopt},
      {"another key", signed_message("https://a-b.trycloudflare.com", std::string(64, 'b')), std::nullopt},
      {"outside the domain", signed_message("https://localhost:4443", key), std::nullopt},
      {"a look-alike domain", signed_message("https://eviltrycloudflare.com", key), std::nullopt},
      {"a path", signed_message("https://a.trycloudflare.com/x", key), std::nullopt},
      {"a user", signed_message("https://u@a.trycloudflare.com", key), std::nullopt},
      {"a query", signed_message("https://a.trycloudflare.com?x", key), std::nullopt},
      {"plain http", signed_message("http://a.trycloudflare.com", key), std::nullopt},
      {"signature of a longer address", "https://a.trycloudflare.com " + address_signature(topic, "https://a.trycloudflare.com/", key),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verified_server_address(c.message, topic, key, "trycloudflare.com"), c.taken);
  }
  // Signing doesn't judge the address: one outside the domain gets a signature of the usual 64
  // characters, and refusing it is left to verified_server_address.
  EXPECT_EQ(address_signature(topic, "https://x", key).size(), 64u);
}

TEST(ProgressTopic, RandomHex) {
  auto a = new_progress_topic(), b = new_progress_topic();
  // The 4 characters of "nrm-" and 32 hex digits; the search below starts at position 4 because
  // the prefix is not hex.
  EXPECT_EQ(a.size(), 36u);
  EXPECT_TRUE(a.starts_with("nrm-"));
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(TopicEvents, OnlyMessagesWithIdAndText) {
  // Of the six lines two remain. "open" and "keepalive" are not messages, "not json" is skipped
  // without ending the parse, and the id 2 is a number where a string is needed. The last line
  // counts although no newline follows it.
  auto events = parse_topic_event(
      "{\"event\":\"open\",\"id\":\"o\"}\nnot json\n{\"event\":\"message\",\"id\":\"1\",\"message\":\"LOG: a\"}\n"
      "{\"event\":\"keepalive\",\"id\":\"k\"}\n{\"event\":\"message\",\"id\":2,\"message\":\"x\"}\n"
      "{\"event\":\"message\",\"id\":\"3\",\"message\":\"b\"}");
  // Stops the test on a wrong count, since the lines below index into the list.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"1", "LOG: a"}));
  EXPECT_EQ(events[1].first, "3");
}

TEST(NotebookErrors, OneSentencePerStatus) {
  EXPECT_EQ(kaggle_error_text(403, ""),
            "Kaggle rejected the token. Create a new one at http://127.0.0.1:47910 -> Settings -> API -> Create new "
            "token, and paste it here.");
  // A 404 gives a fixed word whatever the body says, not a sentence to show.
  EXPECT_EQ(kaggle_error_text(404, "x"), "not_found");
  EXPECT_EQ(kaggle_error_text(500, R"({"message":"boom"})"), "Kaggle answered HTTP 500: boom");
  // A message of blanks only says nothing, so the raw body is quoted instead. The 250 letters of
  // the next case are cut to 200.
  EXPECT_EQ(kaggle_error_text(500, R"({"message":"  "})"), R"(Kaggle answered HTTP 500: {"message":"  "})");
  EXPECT_EQ(kaggle_error_text(502, std::string(250, 'z')), "Kaggle answered HTTP 502: " + std::string(200, 'z'));
}

}  // namespace
}  // namespace trovik::kaggle_model
