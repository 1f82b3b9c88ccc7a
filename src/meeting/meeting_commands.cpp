/*
 * Connects the meeting commands to the functions that do their work. Each command with arguments
 * has a struct and a field table that maps wire names such as "captureMic" to C++ members; the
 * dispatch layer hands the filled struct to a lambda, which builds fresh services for the call
 * where it needs them and passes the values on. Commands that edit the session share the "meeting"
 * serial key and those that touch the profile share "meeting_profile", while starts, stops and
 * model work run on blocking threads. Input is normalised here, before the meeting functions see
 * it.
 */
#include "meeting/meeting_commands.hpp"

#include "dispatch/app_state.hpp"
#include "dispatch/slots.hpp"
#include "dispatch/typed_command.hpp"
#include "meeting/copilot_answer.hpp"
#include "meeting/meeting_control.hpp"
#include "meeting/notes.hpp"
#include "meeting/profile.hpp"
#include "meeting/research.hpp"
#include "meeting/session_restore.hpp"
#include "util/text.hpp"

namespace trovik::meeting {

using nlohmann::ordered_json;

// The callbacks hold `app` by reference and copies of them live on, for example in the live
// transcription's hooks after a start has returned. The app must therefore outlive every capture
// started with these services.
MeetingServices services_for(platform::App& app) {
  MeetingServices services;
  services.emit = [&app](const std::string& event, const ordered_json& payload) { app.emit(event, payload); };
  services.emit_to_shown = [&app](const std::string& event, const ordered_json& payload) {
    app.emit_to_shown(event, payload);
  };
  // Both the app state and its backend are dereferenced here, so they must be in place before a
  // meeting command runs.
  services.backend = *app.state<AppState>()->backend;
  // The slot is looked up when the bar is to be shown, not when the services are built, so a slot
  // filled later still counts. With an empty slot the call does nothing.
  services.show_bar = [&app] {
    if (auto show = slots::get().show_copilot_bar) show(app);
  };
  return services;
}

// The pointer only selects the overload for the record type and is not read. The table is built on
// the first call and shared afterwards, so the returned reference stays valid.
const dispatch::Fields<CopilotAnswer>& record_fields(const CopilotAnswer*) {
  static const dispatch::Fields<CopilotAnswer> fields{
      "CopilotAnswer", {{"text", &CopilotAnswer::text}, {"screen", &CopilotAnswer::screen}}};
  return fields;
}

const dispatch::Fields<RestoredSession>& record_fields(const RestoredSession*) {
  static const dispatch::Fields<RestoredSession> fields{
      "RestoredSession",
      {{"status", &RestoredSession::status},
       {"session", &RestoredSession::session, {.note = "The file's value as it stands, normally a SessionRecord."}}}};
  return fields;
}

namespace {

using dispatch::Invocation;
using dispatch::Thread;

// The two optionals keep "not sent" apart from false: the start command reads a missing showBar as
// true and a missing resume as false.
struct MeetingStartArgs {
  std::string mode;
  bool capture_mic = false;
  bool capture_system = false;
  std::optional<bool> show_bar;
  std::optional<bool> resume;
};
const dispatch::Fields<MeetingStartArgs>& record_fields(const MeetingStartArgs*) {
  using A = MeetingStartArgs;
  // The quoted names are what the caller sends, so renaming a member is harmless but changing a
  // string breaks the callers.
  static const dispatch::Fields<A> fields{"MeetingStartArgs",
                                          {{"mode", &A::mode},
                                           {"captureMic", &A::capture_mic},
                                           {"captureSystem", &A::capture_system},
                                           {"showBar", &A::show_bar},
                                           {"resume", &A::resume}}};
  return fields;
}

// The speaker is free text at this point; the command narrows it to "me", "them" or "note" before
// it reaches the transcript.
struct MeetingAddEntryArgs {
  std::string speaker;
  std::string text;
};
const dispatch::Fields<MeetingAddEntryArgs>& record_fields(const MeetingAddEntryArgs*) {
  static const dispatch::Fields<MeetingAddEntryArgs> fields{
      "MeetingAddEntryArgs", {{"speaker", &MeetingAddEntryArgs::speaker}, {"text", &MeetingAddEntryArgs::text}}};
  return fields;
}

struct MeetingRestoreArgs {
  std::string id;
};
const dispatch::Fields<MeetingRestoreArgs>& record_fields(const MeetingRestoreArgs*) {
  static const dispatch::Fields<MeetingRestoreArgs> fields{"MeetingRestoreArgs", {{"id", &MeetingRestoreArgs::id}}};
  return fields;
}

// Only `action` is a plain value. A missing includeScreen becomes false in the command, while
// `question` and `request_id` are handed on still optional, so the answering code can tell a
// missing one from an empty one.
struct MeetingAssistArgs {
  std::string action;
  std::optional<std::string> question;
  std::optional<bool> include_screen;
  std::optional<std::string> request_id;
};
const dispatch::Fields<MeetingAssistArgs>& record_fields(const MeetingAssistArgs*) {
  using A = MeetingAssistArgs;
  static const dispatch::Fields<A> fields{"MeetingAssistArgs",
                                          {{"action", &A::action},
                                           {"question", &A::question},
                                           {"includeScreen", &A::include_screen},
                                           {"requestId", &A::request_id}}};
  return fields;
}

struct MeetingSaveNotesArgs {
  std::string notes;
  bool include_transcript = false;
};
const dispatch::Fields<MeetingSaveNotesArgs>& record_fields(const MeetingSaveNotesArgs*) {
  static const dispatch::Fields<MeetingSaveNotesArgs> fields{
      "MeetingSaveNotesArgs",
      {{"notes", &MeetingSaveNotesArgs::notes}, {"includeTranscript", &MeetingSaveNotesArgs::include_transcript}}};
  return fields;
}

struct MeetingResearchArgs {
  std::vector<std::string> urls;
};
const dispatch::Fields<MeetingResearchArgs>& record_fields(const MeetingResearchArgs*) {
  static const dispatch::Fields<MeetingResearchArgs> fields{"MeetingResearchArgs",
                                                            {{"urls", &MeetingResearchArgs::urls}}};
  return fields;
}

// Carries a whole profile, not a change to one: the command overwrites everything stored with it,
// so a caller has to send the fields it wants to keep as well.
struct MeetingSetProfileArgs {
  MeetingProfile profile;
};
const dispatch::Fields<MeetingSetProfileArgs>& record_fields(const MeetingSetProfileArgs*) {
  static const dispatch::Fields<MeetingSetProfileArgs> fields{"MeetingSetProfileArgs",
                                                              {{"profile", &MeetingSetProfileArgs::profile}}};
  return fields;
}

// `field` names the profile text to extend; append_to_profile decides what an unknown name means.
struct MeetingContextAppendArgs {
  std::string field;
  std::string text;
};
const dispatch::Fields<MeetingContextAppendArgs>& record_fields(const MeetingContextAppendArgs*) {
  static const dispatch::Fields<MeetingContextAppendArgs> fields{
      "MeetingContextAppendArgs",
      {{"field", &MeetingContextAppendArgs::field}, {"text", &MeetingContextAppendArgs::text}}};
  return fields;
}

// Invalid UTF-8 is replaced before trimming, so the trim works on well-formed text.
std::string trimmed(const std::string& text) { return std::string(util::trim_unicode(util::lossy_utf8(text))); }

// Adds a paragraph to one text of the stored profile, tells the pages and answers the whole
// profile as saved. The edit runs inside the store's update, on the profile handed to it there, so
// the other fields are carried over.
MeetingProfile append_to_profile(const Emit& emit, const std::string& field, const std::string& text) {
  std::string addition = trimmed(text);
  // Checked before the update, so a blank addition neither writes the profile nor sends an event.
  if (addition.empty()) throw CommandError("Nothing to add.");
  auto saved = dispatch::value_or_fail(update_meeting_profile([&](MeetingProfile& profile) {
    // Any name other than these three, "style" included, lands in the session context instead of
    // failing.
    std::string& target = field == "projects" ? profile.projects
                          : field == "research" ? profile.research
                          : field == "about"    ? profile.about
                                                : profile.session_context;
    // A blank line separates the old text from the new: "A" plus "B" gives "A\n\nB". A target
    // holding only white space counts as empty, so no separator is added to it.
    if (!trimmed(target).empty()) target += "\n\n";
    target += addition;
  }));
  // Reached only when the update succeeded, so the pages are not told of text that was not saved.
  emit_meeting_profile(emit, saved);
  return saved;
}

}  // namespace

void register_meeting_commands() {
  dispatch::register_commands({
      dispatch::command("meeting_start", Thread::Blocking,
                        [](Invocation& inv, const MeetingStartArgs& a) {
                          // The values fill StartRequest by position: mode, microphone, system
                          // audio, bar, resume. Reordering that struct's members would silently
                          // swap the booleans here.
                          return start_meeting(services_for(inv.app()),
                                               {a.mode, a.capture_mic, a.capture_system, a.show_bar.value_or(true),
                                                a.resume.value_or(false)});
                        }),
      dispatch::command("meeting_stop", Thread::Blocking,
                        [](Invocation& inv) { return stop_meeting(services_for(inv.app())); }),
      dispatch::command("meeting_status", Thread::Gui, [] { return meeting_status_snapshot(std::nullopt); }),
      dispatch::command("meeting_transcript", Thread::Gui, [] { return clone_transcript(); }),
      dispatch::command("meeting_add_entry", dispatch::serial_on("meeting"),
                        [](Invocation& inv, const MeetingAddEntryArgs& a) {
                          std::string text = trimmed(a.text);
                          // Tested after trimming, so an entry of spaces or line breaks is refused
                          // too.
                          if (text.empty()) throw CommandError("Nothing to add.");
                          // The comparison is exact: "me" and "them" stay as they are, while "Me",
                          // an empty name or a person's name becomes "note".
                          std::string speaker = a.speaker == "me" || a.speaker == "them" ? a.speaker : "note";
                          return append_transcript_entry(services_for(inv.app()).emit, speaker, text);
                        }),
      dispatch::command("meeting_clear", dispatch::serial_on("meeting"),
                        [](Invocation& inv) { clear_meeting(services_for(inv.app()).emit); }),
      dispatch::command("meeting_restore", dispatch::serial_on("meeting"),
                        [](Invocation& inv, const MeetingRestoreArgs& a) {
                          return restore_session(services_for(inv.app()).emit, a.id);
                        }),
      dispatch::command("meeting_assist", Thread::Blocking,
                        [](Invocation& inv, const MeetingAssistArgs& a) {
                          // Also filled by position, in the order action, question, screen,
                          // request id.
                          return answer_copilot_request(
                              services_for(inv.app()),
                              {a.action, a.question, a.include_screen.value_or(false), a.request_id});
                        }),
      dispatch::command("meeting_save_notes", Thread::Blocking,
                        [](Invocation& inv, const MeetingSaveNotesArgs& a) {
                          return save_meeting_notes(services_for(inv.app()), a.notes, a.include_transcript);
                        }),
      dispatch::command("meeting_research", Thread::Blocking,
                        [](Invocation& inv, const MeetingResearchArgs& a) {
                          return meeting_research(services_for(inv.app()), a.urls);
                        }),
      dispatch::command("meeting_get_profile", dispatch::serial_on("meeting_profile"),
                        [] { return load_meeting_profile(); }),
      dispatch::command("meeting_set_profile", dispatch::serial_on("meeting_profile"),
                        [](Invocation& inv, const MeetingSetProfileArgs& a) {
                          // Saving comes first and a failure ends the command here, so the event
                          // below announces a profile that has been stored.
                          dispatch::value_or_fail(save_meeting_profile(a.profile));
                          emit_meeting_profile(services_for(inv.app()).emit, a.profile);
                        }),
      dispatch::command("meeting_context_append", dispatch::serial_on("meeting_profile"),
                        [](Invocation& inv, const MeetingContextAppendArgs& a) {
                          return append_to_profile(services_for(inv.app()).emit, a.field, a.text);
                        }),
  });
}

}  // namespace trovik::meeting
