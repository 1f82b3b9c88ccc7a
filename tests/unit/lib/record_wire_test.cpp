// The records made from their field lists answer the pages exactly what the
// hand-written builders they replace did: the same keys in the same order,
// null for an absent value. The expected texts are those builders' output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/drive/task_runner.hpp"
#include "agent/memory.hpp"
#include "agent/skills/skills.hpp"
#include "backend/chat.hpp"
#include "backend/history.hpp"
#include "bridge/link_commands.hpp"
#include "commands/mentions/mentions.hpp"
#include "dispatch/record.hpp"
#include "documents/docx_render.hpp"
#include "documents/slides.hpp"
#include "documents/workbook.hpp"
#include "hover/cursor_context.hpp"
#include "kaggle_model/research_commands.hpp"
#include "kaggle_model/run_state.hpp"
#include "link/link_tasks.hpp"
#include "meeting/state.hpp"
#include "workspace/fs_read.hpp"

namespace trovik {
namespace {

struct WireCase {
  std::string what;
  std::string json;
  const char* expected;
};

TEST(RecordWire, FieldListsWriteWhatTheOldBuildersWrote) {
  link::LinkTask queued;
  queued.id = "t1";
  queued.direction = "to_browser";
  queued.title = "Open the page";
  queued.status = "queued";
  queued.started_ms = 10;
  queued.updated_ms = 11;
  queued.queue_position = 2;
  queued.last_status_request_ms = 99;
  link::LinkTask failed = queued;
  failed.status = "failed";
  failed.queue_position.reset();
  failed.error = "It went away";
  failed.result = "";
  failed.steps = {{"click", "Pressed \"Go\"", 12}, {"read", "", -1}};

  meeting::MeetingStatus idle;
  meeting::MeetingStatus live{true, "interview", true, false, 1700000000000, "No microphone", true, false};

  backend::HistoryConversation untitled{"c1", std::nullopt, "2026-01-01", "2026-01-02", std::nullopt, std::nullopt, std::nullopt};
  backend::HistoryConversation titled{"c2", "Plans", "a", "b", 4, "Firefox", "chat"};

  const WireCase cases[] = {
      {"conversations", dispatch::records_json(std::vector{untitled, titled}).dump(),
       R"([{"id":"c1","title":null,"created_at":"2026-01-01","updated_at":"2026-01-02","message_count":null,"app":null,"kind":null},)"
       R"({"id":"c2","title":"Plans","created_at":"a","updated_at":"b","message_count":4,"app":"Firefox","kind":"chat"}])"},
      {"messages", dispatch::records_json(std::vector<backend::HistoryMessage>{{"m1", "user", "Hi", "t"}}).dump(),
       R"([{"id":"m1","role":"user","content":"Hi","created_at":"t"}])"},
      {"changes", dispatch::record_json(backend::HistoryChanges{"now", {titled}, {"c9"}}).dump(),
       R"({"now":"now","conversations":[{"id":"c2","title":"Plans","created_at":"a","updated_at":"b","message_count":4,"app":"Firefox","kind":"chat"}],"deleted":["c9"]})"},
      {"starting run", dispatch::record_json(kaggle_model::ResearchProgress{"starting", "Booting", {"a", "b"}, 42, std::nullopt, std::nullopt, true}).dump(),
       R"({"state":"starting","message":"Booting","log":["a","b"],"elapsed_secs":42,"latency_ms":null,"model":null,"configured":true})"},
      {"ready run", dispatch::record_json(kaggle_model::ResearchProgress{"ready", "", {}, 0, 380, "gemma", false}).dump(),
       R"({"state":"ready","message":"","log":[],"elapsed_secs":0,"latency_ms":380,"model":"gemma","configured":false})"},
      {"text mention", dispatch::record_json(mentions::MentionAttachment{"file", "notes.md", "# Notes", std::nullopt}).dump(),
       R"({"kind":"file","label":"notes.md","text":"# Notes","image_data_url":null})"},
      {"empty mention", dispatch::record_json(mentions::MentionAttachment{}).dump(),
       R"({"kind":"","label":"","text":null,"image_data_url":null})"},
      {"unlinked", dispatch::record_json(bridge::LinkInfo{false, false, 0, "AB12-CD34-EF56", true, std::nullopt, 0, std::nullopt}).dump(),
       R"({"connected":false,"paired":false,"port":0,"pair_code":"AB12-CD34-EF56","accept_tasks":true,"via":null,"browsers":0,"port_held_by_other_user":null})"},
      {"linked", dispatch::record_json(bridge::LinkInfo{true, true, 17346, "", false, "Firefox", 2, 47821}).dump(),
       R"({"connected":true,"paired":true,"port":17346,"pair_code":"","accept_tasks":false,"via":"Firefox","browsers":2,"port_held_by_other_user":47821})"},
      {"no changes", dispatch::record_json(backend::HistoryChanges{}).dump(), R"({"now":"","conversations":[],"deleted":[]})"},
      {"file info", dispatch::record_json(workspace::FileInfo{12, "text", true, -5, 3}).dump(),
       R"({"size":12,"kind":"text","crlf":true,"modified_ms":-5,"invalid_utf8_bytes":3})"},
      {"empty file info", dispatch::record_json(workspace::FileInfo{}).dump(),
       R"({"size":0,"kind":"","crlf":false,"modified_ms":0,"invalid_utf8_bytes":0})"},
      {"transcript entry", dispatch::record_json(meeting::TranscriptEntry{7, "them", "Hi \u00e9", 1234}).dump(),
       R"({"id":7,"speaker":"them","text":"Hi é","at_ms":1234})"},
      {"idle status", dispatch::record_json(idle).dump(),
       R"({"live":false,"mode":"","mic":false,"system":false,"started_at_ms":null,"warning":null,"streaming":false,"resumable":false})"},
      {"live status", dispatch::record_json(live).dump(),
       R"({"live":true,"mode":"interview","mic":true,"system":false,"started_at_ms":1700000000000,"warning":"No microphone","streaming":true,"resumable":false})"},
      {"queued task", dispatch::record_json(queued).dump(),
       R"({"id":"t1","direction":"to_browser","title":"Open the page","status":"queued","steps":[],"started_ms":10,"updated_ms":11,"result":null,"error":null,"queue_position":2})"},
      {"task list", dispatch::records_json(std::vector<link::LinkTask>{failed}).dump(),
       R"([{"id":"t1","direction":"to_browser","title":"Open the page","status":"failed","steps":[{"kind":"click","message":"Pressed \"Go\"","at_ms":12},{"kind":"read","message":"","at_ms":-1}],"started_ms":10,"updated_ms":11,"result":"","error":"It went away","queue_position":null}])"},
      {"no tasks", dispatch::records_json(std::vector<link::LinkTask>{}).dump(), "[]"},
      {"skills", dispatch::records_json(std::vector<agent::Skill>{{"Tidy", "Sorts", "1. Look", true}}).dump(),
       R"([{"name":"Tidy","description":"Sorts","body":"1. Look","user":true}])"},
      {"memory entry", dispatch::record_json(agent::MemoryEntry{"m1", "global", "fact", "Uses tabs", 3, -1, 1700000000}).dump(),
       R"({"id":"m1","scope":"global","kind":"fact","text":"Uses tabs","uses":3,"created":-1,"updated":1700000000})"},
      {"unlogged reply", dispatch::record_json(backend::ChatReply{"Hi", std::nullopt}).dump(),
       R"({"text":"Hi","conversation_id":null})"},
      {"logged reply", dispatch::record_json(backend::ChatReply{"", "c7"}).dump(), R"({"text":"","conversation_id":"c7"})"},
      {"steered run",
       dispatch::record_json(agent::AgentReply{"Done", "c1", agent::RunEnd::Incomplete, {{"First", "and more"}}}).dump(),
       R"({"text":"Done","conversation_id":"c1","status":"incomplete","earlier_answers":[{"text":"First","updates":"and more"}]})"},
      {"plain run", dispatch::record_json(agent::AgentReply{"Ok", std::nullopt, agent::RunEnd::Done, {}}).dump(),
       R"({"text":"Ok","conversation_id":null,"status":"done","earlier_answers":[]})"},
      {"cursor context", dispatch::record_json(hover::CursorContext{"Inbox", "thunderbird", "", -3, 4}).dump(),
       R"({"x":-3,"y":4,"window_title":"Inbox","process_name":"thunderbird","class_name":""})"},
      {"docx", dispatch::record_json(documents::DocxPreview{"<p>a</p>", 1, true}).dump(),
       R"({"html":"<p>a</p>","words":1,"truncated":true})"},
      {"slides",
       dispatch::records_json(std::vector<documents::SlidePreview>{{1, std::nullopt, {{"Point", 1}}, "Say it", 2}}).dump(),
       R"([{"number":1,"title":null,"lines":[{"text":"Point","level":1}],"notes":"Say it","images":2}])"},
      {"sheet", dispatch::record_json(documents::SheetPreview{{"A", "B"}, "B", {{"x", ""}}, 2, 3, 40, 5, false}).dump(),
       R"({"sheets":["A","B"],"sheet":"B","rows":[["x",""]],"first_row":2,"first_col":3,"total_rows":40,"total_cols":5,"truncated":false})"},
      {"untested research", dispatch::record_json(kaggle_model::ResearchTest{}).dump(),
       R"({"token_ok":false,"username":null,"kernel_status":null,"server_ok":false,"message":""})"},
      {"research chat", dispatch::record_json(kaggle_model::ResearchChatReply{std::nullopt, 12, 0, true}).dump(),
       R"({"seconds":null,"tokens":12,"reasoning_chars":0,"thinking":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, c.expected) << c.what;
}

}  // namespace
}  // namespace trovik
