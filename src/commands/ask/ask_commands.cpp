#include "commands/ask/ask_commands.hpp"

#include "dispatch/app_state.hpp"
#include "backend/chat.hpp"
#include "capture/screen_capture.hpp"
#include "commands/ask/ask_prompts.hpp"
#include "hover/cursor_context.hpp"
#include "input/pointer.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"

namespace trovik::ask {
namespace {

using dispatch::Invocation;
using Json = nlohmann::ordered_json;

// A capture job, run here (the commands are already on the blocking pool):
// its value, or its error text unchanged as the call's failure; any other
// failure of the job is "Task failed: ...".
template <class F>
auto await_job(F&& job) {
  try {
    return dispatch::value_or_fail(std::forward<F>(job)());
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  } catch (const std::exception& e) {
    throw CommandError(std::string("Task failed: ") + e.what());
  }
}

std::optional<FolderListing> folder_at(std::int32_t x, std::int32_t y) {
  try {
    return probe_folder_at(x, y);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

backend::ChatResponse ask_backend(AppState& state, std::string prompt, std::optional<std::string> picture,
                                  bool web_search, const std::optional<std::string>& conversation) {
  backend::ChatRequest request;
  request.user_text = std::move(prompt);
  request.model = backend::chat_model_name();
  request.image_data_url = std::move(picture);
  request.web_search_needed = web_search;
  request.conversation_id = conversation;
  return backend::chat(*state.backend, request);
}

Json reply(const backend::ChatResponse& answer) {
  return dispatch::record_json(backend::ChatReply{answer.text.value_or(""), answer.conversation_id});
}

Json ask_about_hover(Invocation& inv) {
  HoverQuestion q;
  q.x = inv.arg<std::int32_t>("x");
  q.y = inv.arg<std::int32_t>("y");
  q.question = inv.opt<std::string>("question");
  q.app_name = inv.opt<std::string>("appName").value_or("");
  q.window_title = inv.opt<std::string>("windowTitle").value_or("");
  q.element_text = inv.opt<std::string>("elementText");
  q.extra_context = inv.opt<std::string>("extraContext");
  bool web_search = inv.opt<bool>("webSearch").value_or(false);
  auto picture = inv.opt<std::string>("imageDataUrl");
  auto window = inv.opt<std::int64_t>("targetHwnd").value_or(0);

  if (!picture || picture->empty()) {
    // Without a picture the question still goes.
    if (auto shot = capture::capture_window_or_area(window, q.x, q.y)) picture = std::move(*shot);
  }
  auto folder = folder_at(q.x, q.y);
  auto& state = *inv.app().state<AppState>();
  auto sent = state.conversation_id.get();
  auto answer = ask_backend(state, hover_prompt(q, folder), picture, web_search, sent);
  if (answer.conversation_id)
    state.conversation_id.update([&](std::optional<std::string>& stored) {
      if (stored == sent) stored = answer.conversation_id;
    });
  return reply(answer);
}

Json analyze_at_cursor(Invocation& inv) {
  auto radius = inv.opt<std::uint32_t>("radius").value_or(300);
  AnalysisInput in;
  in.user_question = inv.opt<std::string>("userQuestion");
  std::tie(in.x, in.y) = input::get_cursor_position();
  auto window = capture::active_window_info();
  in.process = window.process;
  in.title = window.title;
  auto shot = await_job([x = in.x, y = in.y, radius] { return capture::capture_for_analysis_task(x, y, radius); });
  auto element = hover::element_at(in.x, in.y);
  in.element_role = element.role;
  in.element_name = element.name;
  in.element_value = element.value;
  auto folder = folder_at(in.x, in.y);
  auto& state = *inv.app().state<AppState>();
  auto answer = ask_backend(state, analysis_prompt(in, folder), shot, true, state.conversation_id.get());
  if (answer.conversation_id) state.conversation_id.set(answer.conversation_id);
  return reply(answer);
}

Json capture_at_cursor(Invocation& inv) {
  auto radius = inv.opt<std::uint32_t>("radius").value_or(200);
  auto [x, y] = input::get_cursor_position();
  auto window = capture::active_window_info();
  auto shot = await_job([x, y, radius] { return capture::capture_for_analysis_task(x, y, radius); });
  Json out = Json::object();
  out["image_data_url"] = shot;
  out["cursor_context"] = dispatch::record_json(hover::CursorContext{window.title, window.process, "", x, y});
  return out;
}

}  // namespace

void register_ask_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      {"ask_about_hover", Thread::Blocking, dispatch::keys("question?: text, x: i32, y: i32, appName?: text, windowTitle?: text, elementText?: text, webSearch?: boolean, extraContext?: text, imageDataUrl?: text, targetHwnd?: i64"), "ChatReply", ask_about_hover},
      {"analyze_at_cursor", Thread::Blocking, dispatch::keys("userQuestion?: text, radius?: u32"), "ChatReply", analyze_at_cursor},
      {"capture_at_cursor", Thread::Blocking, dispatch::keys("radius?: u32"), "{ image_data_url: string; cursor_context: CursorContext }", capture_at_cursor},
      {"capture_region", Thread::Blocking, dispatch::keys("x: i32, y: i32, width: u32, height: u32"), "string",
       [](Invocation& inv) -> Json {
         auto x = inv.arg<std::int32_t>("x");
         auto y = inv.arg<std::int32_t>("y");
         auto width = inv.arg<std::uint32_t>("width");
         auto height = inv.arg<std::uint32_t>("height");
         return await_job([=] { return capture::capture_rect_png(x, y, width, height); });
       }},
      {"capture_screen", Thread::Blocking, {}, "string",
       [](Invocation&) -> Json { return await_job([] { return capture::capture_cursor_screen(); }); }},
  });
}

}  // namespace trovik::ask
