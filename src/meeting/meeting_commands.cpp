#include "meeting/meeting_commands.hpp"

#include "dispatch/app_state.hpp"
#include "dispatch/events.hpp"
#include "util/text.hpp"
#include "dispatch/command.hpp"
#include "dispatch/slots.hpp"
#include "meeting/copilot_answer.hpp"
#include "meeting/meeting_control.hpp"
#include "meeting/notes.hpp"
#include "meeting/profile.hpp"
#include "meeting/research.hpp"
#include "meeting/session_restore.hpp"

namespace trovik::dispatch {
template <>
meeting::MeetingProfile read_value<meeting::MeetingProfile>(const nlohmann::json& v);
}  // namespace trovik::dispatch

namespace trovik::meeting {

using nlohmann::ordered_json;

MeetingServices services_for(platform::App& app) {
  MeetingServices services;
  services.emit = [&app](const std::string& event, const ordered_json& payload) { app.emit(event, payload); };
  services.emit_to_shown = [&app](const std::string& event, const ordered_json& payload) {
    app.emit_to_shown(event, payload);
  };
  services.backend = *app.state<AppState>()->backend;
  services.show_bar = [&app] {
    if (auto show = slots::get().show_copilot_bar) show(app);
  };
  return services;
}

namespace {

using dispatch::Invocation;
using dispatch::Thread;

std::string trimmed(const std::string& text) { return std::string(util::trim_unicode(util::lossy_utf8(text))); }

ordered_json append_to_profile(const Emit& emit, const std::string& field, const std::string& text) {
  std::string addition = trimmed(text);
  if (addition.empty()) throw CommandError("Nothing to add.");
  auto saved = update_meeting_profile([&](MeetingProfile& profile) {
    std::string& target = field == "projects" ? profile.projects
                          : field == "research" ? profile.research
                          : field == "about"    ? profile.about
                                                : profile.session_context;
    if (!trimmed(target).empty()) target += "\n\n";
    target += addition;
  });
  if (!saved) throw CommandError(saved.error().message);
  emit_meeting_profile(emit, *saved);
  return to_json(*saved);
}

}  // namespace

void register_meeting_commands() {
  dispatch::register_records({dispatch::shape_of<MeetingStatus>(), dispatch::shape_of<TranscriptEntry>(),
                              dispatch::shape_of<MeetingProfile>(), dispatch::shape_of<SourceNote>()});
  dispatch::register_events({
      {"meeting-status", "MeetingStatus"},
      {"meeting-transcript", "TranscriptEntry"},
      {"meeting-transcript-partial", "{ speaker: string; text: string }"},
      {"meeting-transcribing", "boolean"},
      {"meeting-level", "{ mic: number; system: number }"},
      {"meeting-answer-delta", "{ id: string; delta: string }"},
      {"meeting-profile", "MeetingProfile"},
      {"meeting-research-progress", "string"},
  });
  dispatch::register_commands({
      {"meeting_start", Thread::Blocking, dispatch::keys("mode: text, captureMic: boolean, captureSystem: boolean, showBar?: boolean, resume?: boolean"), "MeetingStatus",
       [](Invocation& inv) -> ordered_json {
         StartRequest request;
         request.mode = inv.arg<std::string>("mode");
         request.capture_mic = inv.arg<bool>("captureMic");
         request.capture_system = inv.arg<bool>("captureSystem");
         request.show_bar = inv.opt<bool>("showBar").value_or(true);
         request.resume = inv.opt<bool>("resume").value_or(false);
         return dispatch::record_json(dispatch::value_or_fail(start_meeting(services_for(inv.app()), request)));
       }},
      {"meeting_stop", Thread::Blocking, {}, "MeetingStatus",
       [](Invocation& inv) -> ordered_json { return dispatch::record_json(stop_meeting(services_for(inv.app()))); }},
      {"meeting_status", Thread::Gui, {}, "MeetingStatus",
       [](Invocation&) -> ordered_json { return dispatch::record_json(meeting_status_snapshot(std::nullopt)); }},
      {"meeting_transcript", Thread::Gui, {}, "TranscriptEntry[]",
       [](Invocation&) -> ordered_json {
         ordered_json entries = ordered_json::array();
         for (const auto& e : clone_transcript()) entries.push_back(dispatch::record_json(e));
         return entries;
       }},
      {"meeting_add_entry", dispatch::serial_on("meeting"), dispatch::keys("speaker: text, text: text"), "TranscriptEntry",
       [](Invocation& inv) -> ordered_json {
         std::string speaker = inv.arg<std::string>("speaker");
         std::string text = trimmed(inv.arg<std::string>("text"));
         if (text.empty()) throw CommandError("Nothing to add.");
         if (speaker != "me" && speaker != "them" && speaker != "note") speaker = "note";
         return dispatch::record_json(append_transcript_entry(services_for(inv.app()).emit, speaker, text));
       }},
      {"meeting_clear", dispatch::serial_on("meeting"), {}, "null",
       [](Invocation& inv) -> ordered_json {
         clear_meeting(services_for(inv.app()).emit);
         return nullptr;
       }},
      {"meeting_restore", dispatch::serial_on("meeting"), dispatch::keys("id: text"), "{ status: MeetingStatus; session: SessionRecord }",
       [](Invocation& inv) -> ordered_json {
         auto id = inv.arg<std::string>("id");
         return dispatch::value_or_fail(restore_session(services_for(inv.app()).emit, id));
       }},
      {"meeting_assist", Thread::Blocking, dispatch::keys("action: text, question?: text, includeScreen?: boolean, requestId?: text"), "{ text: string; screen: string | null }",
       [](Invocation& inv) -> ordered_json {
         CopilotRequest request;
         request.action = inv.arg<std::string>("action");
         request.question = inv.opt<std::string>("question");
         request.include_screen = inv.opt<bool>("includeScreen").value_or(false);
         request.request_id = inv.opt<std::string>("requestId");
         auto answer = dispatch::value_or_fail(answer_copilot_request(services_for(inv.app()), request));
         ordered_json reply;
         reply["text"] = answer.text;
         reply["screen"] = answer.screen ? ordered_json(*answer.screen) : ordered_json(nullptr);
         return reply;
       }},
      {"meeting_save_notes", Thread::Blocking, dispatch::keys("notes: text, includeTranscript: boolean"), "string",
       [](Invocation& inv) -> ordered_json {
         auto notes = inv.arg<std::string>("notes");
         bool include = inv.arg<bool>("includeTranscript");
         return dispatch::value_or_fail(save_meeting_notes(services_for(inv.app()), notes, include));
       }},
      {"meeting_research", Thread::Blocking, dispatch::keys("urls: text[]"), "MeetingProfile",
       [](Invocation& inv) -> ordered_json {
         auto urls = inv.arg<std::vector<std::string>>("urls");
         return to_json(dispatch::value_or_fail(meeting_research(services_for(inv.app()), urls)));
       }},
      {"meeting_get_profile", dispatch::serial_on("meeting_profile"), {}, "MeetingProfile", [](Invocation&) -> ordered_json { return to_json(load_meeting_profile()); }},
      {"meeting_set_profile", dispatch::serial_on("meeting_profile"), dispatch::keys("profile: MeetingProfile"), "null",
       [](Invocation& inv) -> ordered_json {
         auto profile = inv.arg<MeetingProfile>("profile");
         if (auto saved = save_meeting_profile(profile); !saved) throw CommandError(saved.error().message);
         emit_meeting_profile(services_for(inv.app()).emit, profile);
         return nullptr;
       }},
      {"meeting_context_append", dispatch::serial_on("meeting_profile"), dispatch::keys("field: text, text: text"), "MeetingProfile",
       [](Invocation& inv) -> ordered_json {
         auto field = inv.arg<std::string>("field");
         auto text = inv.arg<std::string>("text");
         return append_to_profile(services_for(inv.app()).emit, field, text);
       }},
  });
}

}  // namespace trovik::meeting
