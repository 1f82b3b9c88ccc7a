/*
 * Names the fields of the session records and registers the four commands that list, read, save
 * and delete sessions. The handlers hold no logic of their own: they pass the id and value to the
 * session store, whose results they return. All four share one serial_on("sessions") choice.
 */
#include "dispatch/typed_command.hpp"
#include "sessions/session_store.hpp"

namespace trovik::sessions {

// list_sessions returns plain JSON, not this struct, so the names here must be kept equal to the
// keys session_summary writes.
const dispatch::Fields<SessionSummary>& record_fields(const SessionSummary*) {
  using S = SessionSummary;
  static const dispatch::Fields<S> fields{
      "SessionSummary",
      {{"id", &S::id},
       {"title", &S::title},
       {"mode", &S::mode},
       {"started_ms", &S::started_ms, {.note = "The file's member as it stands (normally a number), null when missing."}},
       {"updated_ms", &S::updated_ms, {.note = "The file's member as it stands (normally a number), 0 when missing."}},
       {"lines", &S::lines},
       {"answers", &S::answers},
       {"preview", &S::preview},
       {"ended", &S::ended}},
      "A saved call as the list shows it."};
  return fields;
}

namespace {

// The session a command names: session_get and session_delete.
struct SessionIdArgs {
  // Taken as it came; the store checks it before it builds a path.
  std::string id;
};
const dispatch::Fields<SessionIdArgs>& record_fields(const SessionIdArgs*) {
  static const dispatch::Fields<SessionIdArgs> fields{"SessionIdArgs", {{"id", &SessionIdArgs::id}}};
  return fields;
}

struct SessionSaveArgs {
  std::string id;
  // Any JSON value, written as given. The file is named by the id beside it, not by an "id" inside
  // this value.
  nlohmann::json session;
};
const dispatch::Fields<SessionSaveArgs>& record_fields(const SessionSaveArgs*) {
  static const dispatch::Fields<SessionSaveArgs> fields{
      "SessionSaveArgs", {{"id", &SessionSaveArgs::id}, {"session", &SessionSaveArgs::session}}};
  return fields;
}

}  // namespace

void register_session_commands() {
  const auto sessions = dispatch::serial_on("sessions");
  dispatch::register_commands({
      dispatch::command("session_list", sessions, [] { return list_sessions(); }),
      // The file's value as it stands: the page narrows it.
      dispatch::command("session_get", sessions, [](const SessionIdArgs& a) { return read_session(a.id); }),
      dispatch::command("session_save", sessions,
                        [](const SessionSaveArgs& a) {
                          // Taken here because write_session_file does not lock for itself. It is
                          // held until the write and the pruning after it are done.
                          std::lock_guard lock(session_save_lock());
                          return write_session_file(a.id, a.session);
                        }),
      dispatch::command("session_delete", sessions, [](const SessionIdArgs& a) { return delete_session_file(a.id); }),
  });
}

}  // namespace trovik::sessions
