// The file tools: reading, writing, editing, finding and downloading files.
#include "agent/exec/download.hpp"
#include "agent/exec/file_exec.hpp"
#include "agent/exec/file_search.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/tool_family.hpp"

namespace trovik::agent {

using nlohmann::json;

std::vector<ToolEntry> file_tools() {
  const char* user_path = "Absolute path, or Zuvavez\\\u2026, Documents\\\u2026, Downloads\\\u2026, ~\\\u2026 for the user's real folders";
  std::vector<ToolEntry> out;
  out.push_back(
      {tool_declaration(
           "read_file",
           "Read a file and return its text: plain text/code (UTF-8 or UTF-16), and Word/PowerPoint/Excel documents. "
           "Long files: page through them with offset/limit (line numbers). Paths: absolute, or Zuvavez\\\u2026, "
           "Documents\\\u2026, Downloads\\\u2026, ~\\\u2026 for the user's real folders; any other relative path is your "
           "private scratch folder.",
           {{"path", tool_prop("string")},
            {"offset", tool_prop("integer", "First line to return (0-based)")},
            {"limit", tool_prop("integer", "How many lines to return")}},
           json::array({"path"})),
       [](ToolContext&, const json& args) { return exec_read_file(args); }});
  out.push_back(
      {tool_declaration(
           "write_file",
           "Create or overwrite a text file on disk. Only use this when the task genuinely needs a persisted file - "
           "never as a substitute for a tool that already exists (e.g. don't write a script to do what "
           "web_search/web_fetch/run_command can do directly). A relative path resolves inside your private scratch "
           "folder (fine for your own working files - delete_file it once you're done, unless the user actually wants "
           "it kept); pass an absolute path - the user's project, Zuvavez, wherever they mean - for anything they "
           "should end up seeing.",
           {{"path", tool_prop("string", user_path)},
            {"content", tool_prop("string")},
            {"append", tool_prop("boolean", "Add to the end instead of replacing - write a long file in several parts")}},
           json::array({"path", "content"})),
       [](ToolContext&, const json& args) { return exec_write_file(args); }});
  out.push_back(
      {tool_declaration("delete_file",
                        "Delete a file. Use this to clean up your own scratch files once you've used them and no "
                        "longer need them - never on a file you haven't verified is your own throwaway work.",
                        {{"path", tool_prop("string")}}, json::array({"path"})),
       [](ToolContext&, const json& args) { return exec_delete_file(args); }});
  out.push_back({tool_declaration("list_directory",
                                  "List the files and folders in a directory. A relative path resolves inside your "
                                  "private scratch folder.",
                                  {{"path", tool_prop("string")}}, json::array({"path"})),
                 [](ToolContext&, const json& args) { return exec_list_directory(args); }});
  out.push_back(
      {tool_declaration("find_files",
                        "Search the PC for files/folders whose name contains a substring (case-insensitive), under a "
                        "root directory. Use this to locate a file when you don't know its full path.",
                        {{"name_contains", tool_prop("string", "Substring to match in file/folder names.")},
                         {"root", tool_prop("string", "Directory to search under. Defaults to the user's home folder.")}},
                        json::array({"name_contains"})),
       [](ToolContext&, const json& args) { return tool_find_files(args); }});
  out.push_back(
      {tool_declaration(
           "edit_file",
           "Change part of an existing text file by replacing an exact snippet - much faster and safer than rewriting "
           "the whole file with write_file. old_text must match the file exactly (including indentation) and be "
           "unique unless replace_all is true. Read the file first.",
           {{"path", tool_prop("string")},
            {"old_text", tool_prop("string", "Exact text currently in the file.")},
            {"new_text", tool_prop("string", "Replacement text.")},
            {"replace_all", tool_prop("boolean", "Replace every occurrence instead of requiring a unique match.")}},
           json::array({"path", "old_text", "new_text"})),
       [](ToolContext&, const json& args) { return exec_edit_file(args); }});
  out.push_back(
      {tool_declaration(
           "search_in_files",
           "Search the CONTENTS of text files under a folder (like grep): returns matching lines as path:line: text. "
           "Skips node_modules, .git, target, dist and large/binary files. Use it to find where something is defined "
           "or used in a project.",
           {{"folder", tool_prop("string", "Absolute folder to search.")},
            {"query", tool_prop("string", "Text to find (case-insensitive).")},
            {"extension", tool_prop("string", "Optional file extension filter, e.g. 'ts' or 'py'.")}},
           json::array({"folder", "query"})),
       [](ToolContext&, const json& args) { return tool_search_in_files(args); }});
  out.push_back(
      {tool_declaration("download_file",
                        "Download a URL straight to a file on disk (images, PDFs, datasets\u2026). Faster and more "
                        "reliable than doing it through a browser.",
                        {{"url", tool_prop("string")}, {"path", tool_prop("string", "Absolute destination file path.")}},
                        json::array({"url", "path"})),
       [](ToolContext& ctx, const json& args) {
         return tool_download_file(args, [&ctx] { return is_cancelled(ctx.source); });
       }});
  return out;
}

}  // namespace trovik::agent
