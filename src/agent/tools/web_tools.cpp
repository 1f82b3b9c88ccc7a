// The web tools: search, fetch, video, and the multi-query research pair.
#include <stdexcept>

#include "agent/exec/video_exec.hpp"
#include "agent/exec/web_exec.hpp"
#include "agent/tools/tool_family.hpp"
#include "backend/backend_client.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

const backend::BackendClient& backend_of(const ToolContext& ctx) {
  if (!ctx.backend) throw std::logic_error("no backend client for this run");
  return *ctx.backend;
}

json string_array_prop(const char* description) {
  json p = tool_prop("array", description);
  p["items"] = {{"type", "string"}};
  return p;
}

}  // namespace

std::vector<ToolEntry> web_tools() {
  std::vector<ToolEntry> out;
  out.push_back({tool_declaration("web_search", "Search the web and return titles, snippets, and URLs.",
                                  {{"query", tool_prop("string")}}, json::array({"query"})),
                 [](ToolContext& ctx, const json& args) {
                   const auto& backend = backend_of(ctx);
                   return retry_transient([&] { return exec_web_search(backend, args); });
                 }});
  out.push_back({tool_declaration("web_fetch", "Fetch a URL and return its readable text content.",
                                  {{"url", tool_prop("string")}}, json::array({"url"})),
                 [](ToolContext& ctx, const json& args) {
                   const auto& backend = backend_of(ctx);
                   return retry_transient([&] { return exec_web_fetch(backend, args); });
                 }});
  out.push_back(
      {tool_declaration(
           "watch_video",
           "Have the model WATCH a public YouTube video (audio and frames) and return complete timestamped notes, a "
           "transcript, or the answer to a question - with MM:SS timestamps. This is the only way to know what a "
           "video says; never download a video, scrub through it or screenshot frames. Takes 20-90 seconds. The URL "
           "of the active browser tab is in its address bar (read_app_content / find_elements on the browser "
           "window).",
           {{"url", tool_prop("string", "The YouTube URL (watch?v=, youtu.be, shorts).")},
            {"mode", tool_enum_prop({"notes", "transcript", "answer"},
                                    "notes = complete timestamped notes (default); transcript = the spoken words; "
                                    "answer = answer the question.")},
            {"question", tool_prop("string", "What to look for or answer (optional for notes/transcript).")},
            {"start_sec", tool_prop("number", "Optional clip start, in seconds.")},
            {"end_sec", tool_prop("number", "Optional clip end, in seconds.")}},
           json::array({"url"})),
       [](ToolContext& ctx, const json& args) {
         return exec_watch_video(ctx.app, ctx.source, backend_of(ctx), args);
       }});
  out.push_back(
      {tool_declaration(
           "web_search_many",
           "Run 2-6 web searches AT ONCE and get one merged, de-duplicated list. Use it for any research question "
           "that has several angles: give different phrasings and sub-questions (\"X pricing 2026\", \"X vs Y\", \"X "
           "known problems\"). Pages that several of your queries returned rank first (found_by). Then read the best "
           "3-6 pages in one call with web_fetch_many. Much faster than web_search one query at a time.",
           {{"queries", string_array_prop("2-6 different search queries.")}}, json::array({"queries"})),
       [](ToolContext& ctx, const json& args) { return exec_web_search_many(backend_of(ctx), args); }});
  out.push_back(
      {tool_declaration(
           "web_fetch_many",
           "Read 1-6 web pages AT ONCE. Each comes back as a readable excerpt plus, for longer pages, the path of a "
           "file with the full text (read_file it with offset/limit, or search_in_files it, to quote exact numbers "
           "and dates). Use it right after web_search_many.",
           {{"urls", string_array_prop("1-6 page URLs.")}}, json::array({"urls"})),
       [](ToolContext& ctx, const json& args) { return exec_web_fetch_many(backend_of(ctx), args); }});
  return out;
}

}  // namespace trovik::agent
