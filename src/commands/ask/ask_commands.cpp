/*
 * Answers questions about what lies under the pointer and serves the screen capture commands, all
 * registered for the blocking pool. A question collects its context step by step, has it worded by
 * the functions of ask_prompts and goes out through ask_backend. The conversation id in AppState
 * is the shared state: it is read before the backend call and written after it, so that a later
 * question continues the same conversation. The record_fields overloads tie the argument and
 * result structs to their JSON names for the typed dispatch.
 */
#include "commands/ask/ask_commands.hpp"

#include "dispatch/app_state.hpp"
#include "backend/chat.hpp"
#include "capture/screen_capture.hpp"
#include "commands/ask/ask_prompts.hpp"
#include "hover/cursor_context.hpp"
#include "input/pointer.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"

namespace trovik::ask {
namespace {

using dispatch::Invocation;

struct AskAboutHoverArgs {
  std::optional<std::string> question;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::optional<std::string> app_name;
  std::optional<std::string> window_title;
  std::optional<std::string> element_text;
  std::optional<bool> web_search;
  std::optional<std::string> extra_context;
  std::optional<std::string> image_data_url;
  std::optional<std::int64_t> target_hwnd;
};
// The pointer is unnamed and never read; its type alone selects the overload. The strings are the
// names callers use, so renaming a member is harmless while changing a string breaks them.
const dispatch::Fields<AskAboutHoverArgs>& record_fields(const AskAboutHoverArgs*) {
  using A = AskAboutHoverArgs;
  static const dispatch::Fields<A> fields{"AskAboutHoverArgs",
                                          {{"question", &A::question},
                                           {"x", &A::x},
                                           {"y", &A::y},
                                           {"appName", &A::app_name},
                                           {"windowTitle", &A::window_title},
                                           {"elementText", &A::element_text},
                                           {"webSearch", &A::web_search},
                                           {"extraContext", &A::extra_context},
                                           {"imageDataUrl", &A::image_data_url},
                                           {"targetHwnd", &A::target_hwnd}}};
  return fields;
}

struct AnalyzeAtCursorArgs {
  std::optional<std::string> user_question;
  // Absent means 300 in analyze_at_cursor.
  std::optional<std::uint32_t> radius;
};
const dispatch::Fields<AnalyzeAtCursorArgs>& record_fields(const AnalyzeAtCursorArgs*) {
  using A = AnalyzeAtCursorArgs;
  static const dispatch::Fields<A> fields{"AnalyzeAtCursorArgs",
                                          {{"userQuestion", &A::user_question}, {"radius", &A::radius}}};
  return fields;
}

struct CaptureAtCursorArgs {
  // Absent means 200 in capture_at_cursor, a smaller default than for an analysis.
  std::optional<std::uint32_t> radius;
};
const dispatch::Fields<CaptureAtCursorArgs>& record_fields(const CaptureAtCursorArgs*) {
  static const dispatch::Fields<CaptureAtCursorArgs> fields{"CaptureAtCursorArgs",
                                                            {{"radius", &CaptureAtCursorArgs::radius}}};
  return fields;
}

struct CaptureRegionArgs {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
const dispatch::Fields<CaptureRegionArgs>& record_fields(const CaptureRegionArgs*) {
  using A = CaptureRegionArgs;
  static const dispatch::Fields<A> fields{
      "CaptureRegionArgs", {{"x", &A::x}, {"y", &A::y}, {"width", &A::width}, {"height", &A::height}}};
  return fields;
}

// The picture around the pointer and where it was taken.
struct CursorCapture {
  std::string image_data_url;
  hover::CursorContext cursor_context;
};
// The result's keys are written in snake_case, unlike the camelCase keys of the arguments above.
const dispatch::Fields<CursorCapture>& record_fields(const CursorCapture*) {
  using C = CursorCapture;
  static const dispatch::Fields<C> fields{
      "CursorCapture", {{"image_data_url", &C::image_data_url}, {"cursor_context", &C::cursor_context}}};
  return fields;
}

// A capture job, run here (the commands are already on the blocking pool):
// its value, or its error text unchanged as the call's failure; any other
// failure of the job is "Task failed: ...".
template <class F>
auto await_job(F&& job) {
  // runtime_error derives from exception, so its handler has to come first; in the other order
  // every failure would get the prefix. A runtime_error "no screen" arrives as "no screen", a
  // logic_error "bad size" as "Task failed: bad size".
  try {
    return dispatch::value_or_fail(std::forward<F>(job)());
  } catch (const std::runtime_error& e) {
    throw CommandError(e.what());
  } catch (const std::exception& e) {
    throw CommandError(std::string("Task failed: ") + e.what());
  }
}

// The listing is an extra: a failing probe leaves the prompt without it and does not fail the
// question.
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

// An answer without text becomes an empty string, while a missing conversation id stays missing.
backend::ChatReply reply(const backend::ChatResponse& answer) {
  return {answer.text.value_or(""), answer.conversation_id};
}

// The arguments are moved out member by member, so `a` must not be read again for a text already
// taken.
backend::ChatReply ask_about_hover(Invocation& inv, AskAboutHoverArgs&& a) {
  HoverQuestion q;
  q.x = a.x;
  q.y = a.y;
  q.question = std::move(a.question);
  q.app_name = a.app_name.value_or("");
  q.window_title = a.window_title.value_or("");
  q.element_text = std::move(a.element_text);
  q.extra_context = std::move(a.extra_context);
  bool web_search = a.web_search.value_or(false);
  auto picture = std::move(a.image_data_url);
  auto window = a.target_hwnd.value_or(0);

  // An empty string counts as no picture, and only then is a capture made. When that yields
  // nothing either, `picture` stays as it was.
  if (!picture || picture->empty()) {
    // Without a picture the question still goes.
    if (auto shot = capture::capture_window_or_area(window, q.x, q.y)) picture = std::move(*shot);
  }
  auto folder = folder_at(q.x, q.y);
  auto& state = *inv.app().state<AppState>();
  // Kept for the comparison after the answer, since the stored id can change while the backend is
  // working.
  auto sent = state.conversation_id.get();
  auto answer = ask_backend(state, hover_prompt(q, folder), picture, web_search, sent);
  if (answer.conversation_id)
    state.conversation_id.update([&](std::optional<std::string>& stored) {
      // The new id is stored only if nobody switched conversations meanwhile. With "a" sent and
      // "a2" returned, a stored "a" becomes "a2"; if the user has opened "b" by then, "b" stays.
      if (stored == sent) stored = answer.conversation_id;
    });
  return reply(answer);
}

backend::ChatReply analyze_at_cursor(Invocation& inv, const AnalyzeAtCursorArgs& a) {
  auto radius = a.radius.value_or(300);
  AnalysisInput in;
  in.user_question = a.user_question;
  // The position is read once and used for the picture, the element and the folder, so all three
  // describe the same spot even if the pointer moves on.
  std::tie(in.x, in.y) = input::get_cursor_position();
  auto window = capture::active_window_info();
  in.process = window.process;
  in.title = window.title;
  // Here the picture is required: a failed capture ends the command through await_job, whereas
  // ask_about_hover goes on without one.
  auto shot = await_job([x = in.x, y = in.y, radius] { return capture::capture_for_analysis_task(x, y, radius); });
  auto element = hover::element_at(in.x, in.y);
  in.element_role = element.role;
  in.element_name = element.name;
  in.element_value = element.value;
  auto folder = folder_at(in.x, in.y);
  auto& state = *inv.app().state<AppState>();
  // `true` requests web search for each analysis; in ask_about_hover the caller decides and the
  // default is off.
  auto answer = ask_backend(state, analysis_prompt(in, folder), shot, true, state.conversation_id.get());
  if (answer.conversation_id) state.conversation_id.set(answer.conversation_id);
  return reply(answer);
}

CursorCapture capture_at_cursor(const CaptureAtCursorArgs& a) {
  auto radius = a.radius.value_or(200);
  auto [x, y] = input::get_cursor_position();
  auto window = capture::active_window_info();
  auto shot = await_job([x, y, radius] { return capture::capture_for_analysis_task(x, y, radius); });
  // The context is filled by position, so this order must follow the members of CursorContext. Its
  // third member is left empty, as no element is looked up here.
  return {std::move(shot), {window.title, window.process, "", x, y}};
}

}  // namespace

void register_ask_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("ask_about_hover", Thread::Blocking, ask_about_hover),
      dispatch::command("analyze_at_cursor", Thread::Blocking, analyze_at_cursor),
      dispatch::command("capture_at_cursor", Thread::Blocking, capture_at_cursor),
      dispatch::command("capture_region", Thread::Blocking,
                        [](const CaptureRegionArgs& a) {
                          // The job takes its own copy of the arguments.
                          return await_job([a] { return capture::capture_rect_png(a.x, a.y, a.width, a.height); });
                        }),
      dispatch::command("capture_screen", Thread::Blocking,
                        [] { return await_job([] { return capture::capture_cursor_screen(); }); }),
  });
}

}  // namespace trovik::ask
