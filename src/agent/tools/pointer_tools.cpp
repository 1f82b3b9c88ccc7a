// The mouse and keyboard tools: click, double_click, scroll, type_text,
// press_key and wait.
#include <chrono>
#include <cstdio>
#include <thread>

#include "agent/exec/app_consent.hpp"
#include "agent/exec/app_kind.hpp"
#include "agent/exec/computer.hpp"
#include "agent/exec/text_format.hpp"
#include "agent/tool_base/args.hpp"
#include "agent/tools/tool_family.hpp"
#include "input/actions.hpp"
#include "input/keys.hpp"
#include "input/paste.hpp"
#include "input/window_probe.hpp"
#include "shield/banner.hpp"
#include "util/text.hpp"

namespace trovik::agent {
namespace {

// Turns the model's tool calls into mouse and keyboard input, and pauses on request. Pointer tools
// first map the 0-1000 point to the screen, using the geometry kept in ctx.run, and then ask
// consent for the window under it; keyboard tools ask consent for the focused window. Input is
// sent only after that gate has passed. The input calls report failure through an InputError,
// which becomes an error outcome, and success text is returned only without one. pointer_tools()
// ties each handler to the declaration the model sees.
constexpr std::uint32_t kEscapeKeysym = 0xff1b;

using nlohmann::json;

std::string ascii_lower(std::string s) {
  // Only the bytes A to Z change, so UTF-8 text passes through intact and the locale plays no
  // part.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string at(ScreenPoint p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// What a pointer action needs before it may send anything (the step loop has
// taken the input hold): the mapped point and the consent for the
// application under the point.
struct PointerGate {
  // Meant for use only while refusal is empty. After a mapping error it is just a default value,
  // not a place on the screen.
  ScreenPoint point;
  // When set, the caller must return it as the tool's result and send no input.
  std::optional<ToolOutcome> refusal;
};

PointerGate gate_pointer(ToolContext& ctx, const json& args) {
  // Without a run there is no remembered screenshot geometry, and the mapper is told so with
  // nullopt. Its result holds either a point or an error text.
  auto mapped = map_model_point(args, ctx.run ? ctx.run->screen_geometry : std::nullopt);
  if (auto* error = std::get_if<std::string>(&mapped)) return {{}, outcome_error(*error)};
  ScreenPoint point = std::get<ScreenPoint>(mapped);
  // Consent depends on which window lies under the mapped point, so the mapping has to come first.
  if (auto consent = consent_for_window(ctx, input::client_window_at(point.x, point.y)); !consent)
    return {point, outcome_error(consent.error().message)};
  return {point, std::nullopt};
}

// The keyboard tools act on the focused window.
std::optional<ToolOutcome> gate_keyboard(ToolContext& ctx, std::optional<input::ClientWindow>& focused) {
  // The window is handed back through the parameter so that run_type_text can judge the
  // application from the same window that consent was asked for, without a second lookup that
  // might find another one.
  focused = input::focused_client_window();
  if (auto consent = consent_for_window(ctx, focused); !consent) return outcome_error(consent.error().message);
  return std::nullopt;
}

// A set InputError means the input failed. Callers build the success outcome beforehand, and it is
// dropped in that case.
ToolOutcome finished(const input::InputError& failure, ToolOutcome success) {
  if (failure) return outcome_error(*failure);
  return success;
}

ToolOutcome run_click(ToolContext& ctx, const json& args) {
  auto gate = gate_pointer(ctx, args);
  if (gate.refusal) return *gate.refusal;
  auto button = string_arg(args, "button");
  // Anything but "right", in any capitals, is a left click; that includes a missing button and a
  // word such as "middle".
  bool right = button && ascii_lower(*button) == "right";
  auto failure = input::click_at(gate.point.x, gate.point.y, right);
  return finished(failure,
                  outcome_result(std::string("Clicked ") + (right ? "right" : "left") + " at " + at(gate.point) + "."));
}

ToolOutcome run_double_click(ToolContext& ctx, const json& args) {
  auto gate = gate_pointer(ctx, args);
  if (gate.refusal) return *gate.refusal;
  auto failure = input::double_click_at(gate.point.x, gate.point.y);
  return finished(failure, outcome_result("Double-clicked " + at(gate.point) + "."));
}

ToolOutcome run_scroll(ToolContext& ctx, const json& args) {
  // The key is tested before it is read because operator[] on a const json object must not be used
  // with a missing key.
  const json* amount = args.is_object() && args.contains("amount") ? &args["amount"] : nullptr;
  // The JSON library holds large positive integers as unsigned, and one above INT64_MAX would turn
  // negative when read as int64, reversing the scroll. So 3 and -3 pass, while 3.0, "3" and
  // 9223372036854775808 are refused. The check comes before the gate, so a bad amount never leads
  // to a consent request.
  bool fits = amount &&
              (amount->is_number_integer() && (!amount->is_number_unsigned() ||
                                               amount->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)));
  if (!fits) return outcome_error("scroll requires an integer amount");
  std::int64_t asked = amount->get<std::int64_t>();
  auto gate = gate_pointer(ctx, args);
  if (gate.refusal) return *gate.refusal;
  std::int32_t notches = scroll_notches(asked);
  auto failure = input::scroll_at(gate.point.x, gate.point.y, notches);
  // A difference between notches and asked means that scroll_notches changed the amount. The text
  // then gives both numbers, so the model knows it may have to scroll again.
  std::string text = notches == asked ? "Scrolled " + std::to_string(asked) + " at " + at(gate.point) + "."
                                      : "Scrolled " + std::to_string(notches) + " at " + at(gate.point) +
                                            " (capped from " + std::to_string(asked) + ").";
  return finished(failure, outcome_result(text));
}

constexpr const char* kFormattedNote =
    "Markdown was converted to plain text for this app (pass format=\"raw\" to type it verbatim).";
constexpr const char* kNotVerifiedNote =
    "The typed text was not found in the app's accessible content - check the screenshot before relying on it "
    "(some apps do not expose their text).";

// The first non-empty line, trimmed, at most 40 characters.
std::string read_back_probe(std::string_view text) {
  auto lines = split_list(text, '\n');
  if (lines.empty()) return "";
  std::string probe;
  std::size_t count = 0;
  // Counting goes by character rather than byte, so the cut at 40 cannot split a multi-byte
  // character.
  util::for_each_char(lines.front(), [&](char32_t, std::string_view bytes) {
    if (count++ < 40) probe += bytes;
  });
  return probe;
}

// Works in a fixed order: consent, kind of application, Markdown conversion, choice of method,
// input, report. Later steps use what earlier ones found, so they cannot be swapped freely.
ToolOutcome run_type_text(ToolContext& ctx, const json& args) {
  auto given = string_arg(args, "text");
  if (!given || given->empty()) return outcome_error("no text provided");
  std::string mode = ascii_lower(string_arg(args, "mode").value_or("auto"));
  std::optional<input::ClientWindow> focused;
  if (auto refusal = gate_keyboard(ctx, focused)) return *refusal;
  // With no focused window, or none reported, the classifier gets an empty process name.
  std::string kind = classify_app_kind(focused ? focused->process : "");
  std::string text = *given;
  bool formatted = false;
  // Text that looks like code skips the conversion, since characters that mean formatting in
  // Markdown can be part of the code. When format_for_app returns nothing, the text stays as given
  // and no note is added.
  if (string_arg(args, "format") != "raw" && !looks_like_code(text))
    if (auto plain = format_for_app(text, kind, focused ? focused->title : "")) {
      text = *plain;
      formatted = true;
    }
  // The choice is made on the converted text, because that is what will be typed and its length or
  // line breaks may differ from the original.
  std::string method = choose_typing_method(mode, kind, text);
  input::InputError failure;
  try {
    // paste_text returns an error when it fails. Renaming the method then makes the next test
    // true, so the text is typed with keys instead, and the new name tells the model about the
    // fallback.
    if (method == "paste" && input::paste_text(text)) method = "keystrokes (clipboard unavailable)";
    if (method != "paste") failure = input::type_text_keys(text);
  } catch (const std::exception& e) {
    return outcome_error(std::string("typing task failed: ") + e.what());
  }
  if (failure) return outcome_error(*failure);

  // Counts the text as sent, not as given: if "**ok**" was converted to "ok", the result says 2
  // characters.
  std::size_t chars = util::char_count(text);
  json value = {{"result", "Typed " + std::to_string(chars) + " characters via " + method + "."}, {"mode", method}};
  if (formatted) value["formatted"] = kFormattedNote;
  // Nothing on this desktop exposes an application's text, so a probe long
  // enough to check is never found.
  if ((kind == "editor" || kind == "office" || kind == "browser") && read_back_probe(text).size() > 2) {
    // The probe must be longer than 2 bytes, so "ok" adds no note while "yes" does. For other
    // kinds of application the key is left out, and its absence means that nothing was checked.
    value["verified"] = false;
    value["note"] = kNotVerifiedNote;
  }
  ToolOutcome out;
  out.text = "typed " + std::to_string(chars) + " chars via " + method;
  out.value = std::move(value);
  return out;
}

// The banner's Escape grab would catch our own Escape and stop the run.
input::InputError press_combo(std::string_view combo) {
  auto parsed = input::parse_key_combo(combo);
  // Only the last key decides, so a combo such as ctrl plus Escape takes the release path too. The
  // empty test must come first because back() on an empty list is undefined; an empty parse goes
  // on to press_key_combo.
  if (parsed.keys.empty() || parsed.keys.back().keysym != kEscapeKeysym) return input::press_key_combo(combo);
  input::InputError failure;
  // The callback's result comes back through the captured variable, so the combo is pressed inside
  // the span in which the grab is released.
  shield::with_escape_released([&] { failure = input::press_key_combo(combo); });
  return failure;
}

ToolOutcome run_press_key(ToolContext& ctx, const json& args) {
  auto keys = string_arg(args, "keys");
  if (!keys || keys->empty()) return outcome_error("no keys provided");
  std::optional<input::ClientWindow> focused;
  if (auto refusal = gate_keyboard(ctx, focused)) return *refusal;
  input::InputError failure;
  try {
    bool first = true;
    for (const auto& combo : split_list(*keys, ',')) {
      // The pause separates one combo from the next, and the first is sent without delay. "ctrl+a,
      // delete" becomes ctrl+a, 30 ms, delete.
      if (!first) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      first = false;
      // The assignment inside the condition is intended: it keeps the error for the report below
      // and stops the sequence. If ctrl+a fails, delete is not sent, but combos already pressed
      // are not undone.
      if ((failure = press_combo(combo))) break;
    }
  } catch (const std::exception& e) {
    return outcome_error(std::string("key task failed: ") + e.what());
  }
  return finished(failure, outcome_result("Pressed " + *keys + "."));
}

ToolOutcome run_wait(ToolContext&, const json& args) {
  double seconds = wait_seconds(args);
  // Seconds become whole milliseconds, with any fraction cut off: 1.5 sleeps for 1500.
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)));
  char shown[32];
  // One decimal keeps the message short: 1.5 reads "1.5s", where std::to_string would give
  // "1.500000".
  std::snprintf(shown, sizeof shown, "%.1f", seconds);
  return outcome_result(std::string("Waited ") + shown + "s.");
}

}  // namespace

// The schemas guide the model but do not replace the checks in the handlers, which still refuse an
// empty text or a non-integer amount. A new tool needs both its declaration and a handler that
// passes the matching gate before sending input.
std::vector<ToolEntry> pointer_tools() {
  std::vector<ToolEntry> out;
  out.push_back(
      {tool_declaration(
           "click",
           "Move the mouse to a point and click. x/y are normalized 0-1000 relative to the most recent screenshot's "
           "width/height (0,0=top-left, 1000,1000=bottom-right) - always base these on the LATEST screenshot. The "
           "result automatically includes a fresh after-screenshot: inspect it to verify the click did what you "
           "intended.",
           {{"x", tool_prop("integer", "Horizontal position, 0-1000, normalized to screenshot width.")},
            {"y", tool_prop("integer", "Vertical position, 0-1000, normalized to screenshot height.")},
            {"button", tool_enum_prop({"left", "right"})}},
           json::array({"x", "y"})),
       run_click});
  out.push_back({tool_declaration("double_click",
                                  "Double-click the left mouse button at a point (e.g. to open an item). x/y are "
                                  "normalized 0-1000 relative to the most recent screenshot, same as click.",
                                  {{"x", tool_prop("integer", "0-1000, normalized to screenshot width.")},
                                   {"y", tool_prop("integer", "0-1000, normalized to screenshot height.")}},
                                  json::array({"x", "y"})),
                 run_double_click});
  out.push_back(
      {tool_declaration(
           "scroll",
           "Scroll the mouse wheel at a point. x/y are normalized 0-1000 relative to the most recent screenshot, same "
           "as click. Positive amount scrolls up, negative scrolls down (a few notches per call). The result includes "
           "an after-screenshot showing what's now visible.",
           {{"x", tool_prop("integer", "0-1000, normalized to screenshot width.")},
            {"y", tool_prop("integer", "0-1000, normalized to screenshot height.")},
            {"amount", tool_prop("integer", "Notches; negative = down.")}},
           json::array({"x", "y", "amount"})),
       run_scroll});
  out.push_back(
      {tool_declaration(
           "type_text",
           "Type the given text at the current focus (e.g. into a focused form field). mode=auto (default) pastes "
           "multi-line, long or code text through the clipboard (restored afterwards) so editors do not auto-indent "
           "or auto-close it, and types short text with keystrokes; mode=type forces keystrokes (terminals, apps that "
           "intercept Ctrl+V; a newline presses Enter); mode=paste forces the clipboard. The result says which mode "
           "ran, includes verified=true/false where the app exposes its text, and a fresh after-screenshot: confirm "
           "YOUR text appeared in the RIGHT field before moving on.",
           {{"text", tool_prop("string")},
            {"mode", tool_enum_prop({"auto", "type", "paste"}, "auto | type | paste")},
            {"format", tool_enum_prop({"auto", "raw"},
                                      "auto (default): Markdown is typed as plain text (no #, **, ---) except in code "
                                      "editors, terminals and Markdown sites; raw: type the text exactly as given.")}},
           json::array({"text"})),
       run_type_text});
  out.push_back(
      {tool_declaration(
           "press_key",
           "Press a key or combo, e.g. 'enter', 'tab', 'ctrl+c', 'ctrl+shift+t', 'alt+tab', 'f5', 'space', "
           "'pagedown' - or a comma-separated sequence like 'ctrl+a, delete'. The result automatically includes a "
           "fresh after-screenshot - verify the effect from it.",
           {{"keys", tool_prop("string")}}, json::array({"keys"})),
       run_press_key});
  out.push_back({tool_declaration("wait",
                                  "Pause briefly to let an app or web page finish loading. The result includes a "
                                  "fresh screenshot taken after the wait, so you can see the new state without a "
                                  "separate capture_screen call.",
                                  {{"seconds", tool_prop("number")}}, json::array({"seconds"})),
                 run_wait});
  return out;
}

}  // namespace trovik::agent
