#pragma once
// The check of automation runs that blocking work (a child process, a
// store's file, a document reader) stays off the GUI thread and off the task
// threads that serve the sockets. Once armed, such a call made there prints
// "[blocking-call] {what} on the {gui|io} thread".
#include <string_view>

namespace trovik::util {

enum class ThreadKind { other, gui, io };

// Called by the thread itself: the runtime marks its task threads and the
// GUI thread; every other thread is `other`.
void mark_this_thread(ThreadKind kind);
ThreadKind this_thread_kind();

// From now on blocking calls on the GUI or task threads are reported
// (automation runs, once set-up has returned).
void arm_blocking_call_check();

// Reports `action` on `subject` (e.g. "spawn_process", "xdotool") when the
// check is armed and the caller is on one of those threads.
void note_blocking_call(std::string_view action, std::string_view subject);

}  // namespace trovik::util
