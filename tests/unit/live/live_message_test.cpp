// The realtime message format: what goes out and what is read back.
#include <gtest/gtest.h>

#include "live/live_message.hpp"
#include "util/base64.hpp"

namespace trovik::live {
namespace {

using nlohmann::json;

// Builds one setup message per row and checks the parts that stay the same along with those that
// depend on the model name, the handle and the voice flag.
TEST(LiveSetup, ModelNameHandleAndVoice) {
  struct Case {
    std::string model, want_model;
    std::optional<std::string> handle;
    bool voice;
  };
  // A bare model name gains the "models/" prefix, a name that already has it is not prefixed
  // twice, and an empty name leaves just the prefix.
  for (const auto& c : std::vector<Case>{{"gemini-live", "models/gemini-live", std::nullopt, false},
                                         {"models/gemini-live", "models/gemini-live", "h-1", true},
                                         {"", "models/", std::nullopt, true}}) {
    json decls = json::array({{{"name", "click"}}});
    json setup = live_setup_message(c.model, "be brief", decls, c.voice, c.handle)["setup"];
    EXPECT_EQ(setup["model"], c.want_model);
    EXPECT_EQ(setup["generationConfig"], json({{"responseModalities", {"AUDIO"}}}));
    EXPECT_EQ(setup["systemInstruction"]["parts"][0]["text"], "be brief");
    EXPECT_EQ(setup["tools"][0]["functionDeclarations"], decls);
    EXPECT_EQ(setup["outputAudioTranscription"], json::object());
    EXPECT_EQ(setup["contextWindowCompression"], json({{"slidingWindow", json::object()}}));
    // Without a handle the sessionResumption key is still expected, as an empty object. With "h-1"
    // it carries that handle.
    json want_resumption = c.handle ? json{{"handle", *c.handle}} : json::object();
    EXPECT_EQ(setup["sessionResumption"], want_resumption);
    // Transcription of the user's speech is requested just for voice sessions, while transcription
    // of the model's speech is expected in each row above.
    EXPECT_EQ(setup.contains("inputAudioTranscription"), c.voice) << c.model;
  }
}

TEST(LiveOutgoing, FrameAudioAndTextTurn) {
  EXPECT_EQ(*live_frame_message("data:image/jpeg;base64,AAAA"),
            json::parse(R"({"realtimeInput":{"video":{"data":"AAAA","mimeType":"image/jpeg"}}})"));
  // A PNG data URL yields no message at all rather than one with another mimeType, so callers have
  // to test the optional before using it.
  EXPECT_FALSE(live_frame_message("data:image/png;base64,AAAA"));
  // The length 2 is passed explicitly because building a string from the bare literal would stop
  // at the zero byte and keep one byte. The bytes 01 00 become "AQA=" in base64.
  EXPECT_EQ(live_audio_message(std::string("\x01\x00", 2)),
            json::parse(R"({"realtimeInput":{"audio":{"data":"AQA=","mimeType":"audio/pcm;rate=16000"}}})"));
  EXPECT_EQ(live_text_turn("hi"),
            json::parse(R"({"clientContent":{"turns":[{"role":"user","parts":[{"text":"hi"}]}],"turnComplete":true}})"));
}

TEST(LiveToolResponse, WrapsAndClipsLongResults) {
  LiveFunctionCall call{"c1", "web_fetch", json::object()};
  // A plain string result is wrapped as {"result": "ok"}. A result that is already an object, as
  // in the next check, goes out with its keys unchanged.
  EXPECT_EQ(live_tool_response(call, "ok"), json::parse(R"({"id":"c1","name":"web_fetch","response":{"result":"ok"}})"));
  EXPECT_EQ(live_tool_response(call, {{"result", "fine"}, {"extra", 1}})["response"], json({{"result", "fine"}, {"extra", 1}}));

  const std::string tail = "\n[... clipped for the live session]";
  std::string long_text(9000, 'x');
  // Of the 9,000 characters 7,800 are kept and the tail is appended after them, so the clipped
  // text is longer than 7,800. The "error" key beside it must survive the cut.
  json clipped = live_tool_response(call, {{"result", long_text}, {"error", "boom"}})["response"];
  EXPECT_TRUE(clipped["result"] == std::string(7800, 'x') + tail);
  EXPECT_EQ(clipped["error"], "boom");
  EXPECT_EQ(clipped.size(), 2u);
  // Characters are counted, not bytes: 3,000 three-byte letters fit.
  std::string wide;
  // The euro sign takes three bytes in UTF-8, so this text is 9,000 bytes long but 3,000
  // characters, below the 7,800 limit. A limit on bytes would cut it.
  for (int i = 0; i < 3000; ++i) wide += "\u20ac";
  EXPECT_TRUE(live_tool_response(call, {{"result", wide}})["response"]["result"] == wide);
  // Without a text "result", the JSON text itself is cut.
  json other = live_tool_response(call, {{"items", std::vector<int>(5000, 7)}})["response"];
  // The object's text is 10,011 characters: 10 for the opening, 9,999 for the sevens and commas, 2
  // to close. It is cut like any long text and replaces the object, so "result" is the one key
  // left and "items" survives just as part of that string.
  EXPECT_EQ(other.size(), 1u);
  std::string cut = other["result"];
  EXPECT_TRUE(cut.starts_with("{\"items\":[7,7"));
  EXPECT_EQ(cut.size(), 7800 + tail.size());
}

// Flattens events into tagged strings so that one vector comparison checks their kind, payload and
// order together.
std::vector<std::string> kinds(const std::vector<LiveEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events)
    out.push_back(std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          // The branches need if constexpr: the lambda is instantiated for each event type, and a
          // plain if would also compile v.bytes or v.text for types without such a field. The
          // final else reads v.handle, so a new event type without that field fails to compile
          // until it gets its own branch.
          if constexpr (std::is_same_v<T, event::SetupComplete>) return "setup";
          else if constexpr (std::is_same_v<T, event::Audio>) return "audio:" + util::base64_encode(v.bytes);
          else if constexpr (std::is_same_v<T, event::ModelText>) return "model:" + v.text;
          else if constexpr (std::is_same_v<T, event::UserText>) return "user:" + v.text;
          else if constexpr (std::is_same_v<T, event::Interrupted>) return "interrupted";
          else if constexpr (std::is_same_v<T, event::TurnComplete>) return "turn";
          else if constexpr (std::is_same_v<T, event::FunctionCalls>) {
            // The calls of one message stay in one event. A call without id or args shows up as
            // ":/wait/{}", with an empty id and an empty object.
            std::string s = "calls";
            for (const auto& c : v.calls) s += ":" + c.id + "/" + c.name + "/" + c.args.dump();
            return s;
          } else if constexpr (std::is_same_v<T, event::GoAway>) return "goaway";
          else return "handle:" + v.handle;
        },
        e));
  return out;
}

// One server message can yield several events or none. The expected lists fix their order, which
// callers see as the order of the vector.
TEST(LiveParse, EventsInOrder) {
  struct Case {
    const char* message;
    std::vector<std::string> want;
  };
  // In the long message a part with both audio and text gives the audio first. A missing or empty
  // mimeType still counts as audio, image/png does not, and a part marked as thought is dropped.
  // Transcripts follow the model's parts, then the interruption, then the end of the turn. That
  // order comes from the parser, since nlohmann::json sorts object keys by default. Invalid base64
  // and flags set to false yield no event.
  const std::vector<Case> cases = {
      {R"({"setupComplete":{}})", {"setup"}},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"AQI=","mimeType":"audio/pcm;rate=24000"},"text":"hi"},
          {"inlineData":{"data":"AQI="}},{"inlineData":{"data":"AQI=","mimeType":"image/png"}},{"inlineData":{"data":"AQI=","mimeType":""}},
          {"text":"secret","thought":true},{"text":"ok","thought":false}]},
          "outputTranscription":{"text":"spoken"},"inputTranscription":{"text":"heard"},"interrupted":true,"turnComplete":true}})",
       {"audio:AQI=", "model:hi", "audio:AQI=", "audio:AQI=", "model:ok", "model:spoken", "user:heard", "interrupted", "turn"}},
      {R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"data":"not base64!"}}]},"turnComplete":false,"interrupted":false}})", {}},
      {R"({"serverContent":"text","toolCall":{"functionCalls":[{"name":"click","id":"1","args":{"x":1}},{"id":"2"},{"name":""},{"name":"wait"}]}})",
       {"calls:1/click/{\"x\":1}:/wait/{}"}},
      {R"({"toolCall":{"functionCalls":[{"id":"2"},{"name":7}]}})", {}},
      {R"({"goAway":{"timeLeft":"5s"}})", {"goaway"}},
      {R"({"sessionResumptionUpdate":{"newHandle":"h1","resumable":true}})", {"handle:h1"}},
      {R"({"sessionResumptionUpdate":{"newHandle":"h1"}})", {"handle:h1"}},
      {R"({"sessionResumptionUpdate":{"newHandle":"h1","resumable":false}})", {}},
      {R"({"sessionResumptionUpdate":{"newHandle":""}})", {}},
      {R"([1,2])", {}},
  };
  // The remaining rows cover partial input. Calls whose name is missing, empty or not a string are
  // dropped, and if none is left there is no event. A resumption handle counts when "resumable" is
  // missing, but not when it is false or when the handle is empty. A message that is an array
  // gives an empty list.
  for (const auto& c : cases) EXPECT_EQ(kinds(parse_live_server_message(json::parse(c.message))), c.want) << c.message;
}

TEST(LiveParse, WebSocketPayloadsAndCloseText) {
  EXPECT_EQ(*ws_message_json({net::WsKind::Binary, R"({"a":1})"}), json({{"a", 1}}));
  // Text that does not parse gives an empty optional instead of an exception.
  EXPECT_FALSE(ws_message_json({net::WsKind::Text, "not json"}));
  EXPECT_EQ(close_text_or_default({true, "bye", 1008}), "1008 bye");
  // With the first field false the text "End of file" is not shown and the default "closed" is
  // used. With it true, the code and the reason are joined as "1008 bye".
  EXPECT_EQ(close_text_or_default({false, "End of file", 0}), "closed");
}

}  // namespace
}  // namespace trovik::live
