#include "agent/exec/file_exec.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "agent/cmdsafety/classify.hpp"
#include "agent/exec/file_text.hpp"
#include "agent/paths.hpp"
#include "agent/tool_base/path_checks.hpp"
#include "documents/extract_text.hpp"
#include "util/error.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace trovik::agent {
namespace {

// read_file names a folder for what it is; the other tools report the system's text.
std::string read_error_text(const std::string& path, const ReadError& e, bool name_folders = true) {
  switch (e.kind) {
    case ReadFailure::Folder:
      if (!name_folders) return "could not read " + path + ": " + std::strerror(EISDIR);
      return path + " is a folder - use list_directory.";
    case ReadFailure::NotRegular:
      return path + " is not a regular file.";
    case ReadFailure::TooLarge:
      return path + " is " + std::to_string(e.size / 1048576) +
             " MB - too large to read whole; use search_in_files or a command (Select-String / Get-Content "
             "-TotalCount).";
    case ReadFailure::Os:
      break;
  }
  return "could not read " + path + ": " + e.message;
}

// The old text of a file about to change, when it is a readable regular file.
std::optional<std::string> old_text_of(const std::string& path, bool utf8_only) {
  auto bytes = read_regular_file(path, kReadFileCap);
  auto* text = std::get_if<std::string>(&bytes);
  if (!text) return std::nullopt;
  if (utf8_only) {
    if (!util::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
  }
  return decode_text_file(*text);
}

bool exists_not_regular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

util::Result<> write_to(int fd, std::string_view text);

// A regular file with other names (hard links, which may be anywhere, such
// as ~/.bashrc) is changed under this name only: the new text goes into a
// new file that is renamed over this name, and the other names keep theirs.
std::optional<util::Result<>> replace_linked_file(const std::string& path, std::string_view text, bool append) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink < 2) return std::nullopt;
  std::error_code ec;
  const fs::path target = fs::canonical(path, ec);
  if (ec) return util::fail(ec.message());
  std::string whole;
  if (append) {
    auto bytes = read_regular_file(target.string(), std::numeric_limits<std::size_t>::max());
    auto* old = std::get_if<std::string>(&bytes);
    if (!old) return util::fail(std::strerror(EIO));
    whole = std::move(*old);
  }
  whole.append(text);
  std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return util::fail(std::strerror(errno));
  ::fchmod(fd, st.st_mode & 07777);
  auto written = write_to(fd, whole);
  if (written && ::rename(temp.c_str(), target.c_str()) != 0) written = util::fail(std::strerror(errno));
  if (!written) ::unlink(temp.c_str());
  return written;
}

// Writes the whole text and closes the descriptor.
util::Result<> write_to(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string e = std::strerror(errno);
      ::close(fd);
      return util::fail(std::move(e));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return util::fail(std::strerror(errno));
  return {};
}

// Writes the whole text; O_NONBLOCK so a FIFO swapped in never blocks us.
util::Result<> write_text(const std::string& path, std::string_view text, bool append) {
  if (auto replaced = replace_linked_file(path, text, append)) return *replaced;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : O_TRUNC);
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return util::fail(std::strerror(errno));
  return write_to(fd, text);
}

std::string with_marker(std::string text, std::string_view old_text, std::string_view new_text) {
  if (auto d = line_diff(old_text, new_text)) text += diff_marker(d->first, d->second);
  return text;
}

std::string join_lines(const std::vector<std::string_view>& lines, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += '\n';
    out.append(lines[i]);
  }
  return out;
}

// Word, PowerPoint and spreadsheet files are read through their text.
bool is_office_document(const std::string& path) {
  static const char* kinds[] = {"docx", "docm", "pptx", "xlsx", "xlsm", "xls", "ods"};
  std::string name = fs::path(path).filename().string();
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = lower_text(utf8_lossy(name.substr(dot + 1)));
  return std::any_of(std::begin(kinds), std::end(kinds), [&](const char* k) { return ext == k; });
}

}  // namespace

std::optional<std::uint64_t> arg_count(const json& args, const char* key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) {
    auto v = it->get<std::int64_t>();
    return v >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(v)) : std::nullopt;
  }
  if (it->is_number_float()) {
    double d = it->get<double>();
    if (d >= 0 && std::floor(d) == d && d < 1.8e19) return static_cast<std::uint64_t>(d);
  }
  return std::nullopt;
}

ToolOutcome exec_read_file(const json& args) {
  std::string raw = text_arg(args, "path");
  if (raw.empty()) return outcome_error("no path provided");
  std::string path = resolve_agent_path(raw).string();
  std::string text;
  if (is_office_document(path)) {
    auto extracted = documents::extract_text(path);
    if (!extracted) return outcome_error("could not read " + path + ": " + extracted.error().message);
    text = std::move(*extracted);
  } else {
    auto bytes = read_regular_file(path, kReadFileCap);
    if (auto* e = std::get_if<ReadError>(&bytes)) return outcome_error(read_error_text(path, *e));
    const std::string& b = std::get<std::string>(bytes);
    std::string_view head(b.data(), std::min<std::size_t>(b.size(), 8192));
    if (head.find('\0') != std::string_view::npos && !looks_like_utf16(b))
      return outcome_error(path + " is a binary file (no text to read).");
    text = decode_text_file(b);
  }

  auto lines = split_lines(text);
  std::size_t n = lines.size();
  std::uint64_t offset = arg_count(args, "offset").value_or(0);
  auto limit = arg_count(args, "limit");
  std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, n));
  bool ranged = limit || offset != 0;
  std::string selection;
  if (limit) {
    std::uint64_t to = std::min<std::uint64_t>(n, offset > UINT64_MAX - *limit ? UINT64_MAX : offset + *limit);
    selection = join_lines(lines, from, std::max<std::size_t>(from, static_cast<std::size_t>(to)));
  } else if (offset == 0) {
    selection = text;
  } else {
    selection = join_lines(lines, from, n);
  }

  json value = {{"path", path}, {"content", truncate_with_total(selection, 20000)}, {"total_lines", n}};
  if (ranged) value["start_line"] = offset == UINT64_MAX ? offset : offset + 1;
  if (util::char_count(selection) > 20000) value["note"] = "Content was cut. Read the rest with offset/limit (line numbers).";
  return {"Read " + path + " (" + std::to_string(n) + " lines)", std::nullopt, std::move(value)};
}

ToolOutcome exec_write_file(const json& args) {
  std::string raw = text_arg(args, "path");
  if (raw.empty()) return outcome_error("no path provided");
  std::string content = text_arg(args, "content");
  bool append = bool_arg(args, "append");
  fs::path target = resolve_agent_path(raw);
  std::string path = target.string();
  if (exists_not_regular(path)) return outcome_error(path + " is not a regular file.");

  struct stat st {};
  bool created = ::stat(path.c_str(), &st) != 0;
  std::optional<std::string> old_text = created ? std::nullopt : old_text_of(path, false);

  std::optional<fs::path> made_folder;
  fs::path parent = target.parent_path();
  if (!parent.empty() && ::stat(parent.c_str(), &st) != 0) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return outcome_error("could not create folder " + parent.string() + ": " + ec.message());
    made_folder = parent;
  }
  if (auto written = write_text(path, content, append); !written)
    return outcome_error("could not write " + path + ": " + written.error().message);

  std::uint64_t bytes = ::stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  const char* verb = append ? "Appended to" : created ? "Created" : "Overwrote";
  std::string result = std::string(verb) + " " + path + " - now " + std::to_string(bytes) + " bytes on disk.";
  if (made_folder) result += " (Created the folder " + made_folder->string() + ".)";
  if (is_under_dir(target, scratch_dir()))
    result += " This is your private scratch folder (deleted after the run) - write to an absolute path the user can "
              "see if they should keep it.";
  else
    result += " Tell the user this exact path.";

  std::string text = std::string(verb) + " " + path + " (" + std::to_string(bytes) + " bytes)";
  // An existing file we could not read has no known line count to compare.
  if (created || old_text) {
    std::string before = old_text.value_or("");
    text = with_marker(std::move(text), before, append ? before + content : content);
  }
  return {std::move(text), std::nullopt, {{"result", result}, {"path", path}, {"bytes", bytes}, {"created", created}}};
}

ToolOutcome exec_edit_file(const json& args) {
  std::string raw = text_arg(args, "path");
  std::string old_snippet = text_arg(args, "old_text");
  if (raw.empty() || old_snippet.empty()) return outcome_error("edit_file needs 'path' and a non-empty 'old_text'");
  std::string new_snippet = text_arg(args, "new_text");
  bool replace_all = bool_arg(args, "replace_all");
  std::string path = resolve_agent_path(raw).string();

  auto bytes = read_regular_file(path, kReadFileCap);
  if (auto* e = std::get_if<ReadError>(&bytes)) return outcome_error(read_error_text(path, *e, false));
  std::string file = std::move(std::get<std::string>(bytes));
  if (!util::is_valid_utf8(file)) return outcome_error("could not read " + path + ": stream did not contain valid UTF-8");

  if (file.find("\r\n") != std::string::npos && old_snippet.find("\r\n") == std::string::npos) {
    auto to_crlf = [](const std::string& s) {
      std::string out;
      for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
      }
      return out;
    };
    old_snippet = to_crlf(old_snippet);
    new_snippet = to_crlf(new_snippet);
  }

  std::vector<std::size_t> hits;
  for (std::size_t at = file.find(old_snippet); at != std::string::npos; at = file.find(old_snippet, at + old_snippet.size()))
    hits.push_back(at);
  if (hits.empty())
    return outcome_error("old_text was not found in " + path +
                         " - read_file it again and copy the snippet exactly (whitespace matters).");
  if (hits.size() > 1 && !replace_all)
    return outcome_error("old_text appears " + std::to_string(hits.size()) + " times in " + path +
                         " - include more surrounding lines to make it unique, or set replace_all.");

  std::string updated;
  std::size_t from = 0;
  for (std::size_t at : hits) {
    updated.append(file, from, at - from);
    updated += new_snippet;
    from = at + old_snippet.size();
  }
  updated.append(file, from, std::string::npos);
  if (auto written = write_text(path, updated, false); !written)
    return outcome_error("could not write " + path + ": " + written.error().message);

  std::size_t count = replace_all ? hits.size() : 1;
  std::string message = "Edited " + path + " (" + std::to_string(count) + " replacement" +
                        (replace_all && hits.size() > 1 ? "s" : "") + ").";
  return {with_marker(message, file, updated), std::nullopt, {{"result", message}}};
}

ToolOutcome exec_delete_file(const json& args) {
  std::string raw = text_arg(args, "path");
  if (raw.empty()) return outcome_error("no path provided");
  std::string path = resolve_agent_path(raw).string();
  auto old_text = old_text_of(path, true);
  if (::unlink(path.c_str()) != 0) return outcome_error("could not delete " + path + ": " + std::strerror(errno));
  std::string message = "Deleted " + path + ".";
  std::string text = message;
  if (old_text) text += diff_marker(0, static_cast<std::uint32_t>(split_lines(*old_text).size()));
  return {std::move(text), std::nullopt, {{"result", message}}};
}

ToolOutcome exec_list_directory(const json& args) {
  std::string raw = text_arg(args, "path");
  if (raw.empty()) return outcome_error("no path provided");
  std::string path = resolve_agent_path(raw).string();
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return outcome_error("could not list " + path + ": " + std::strerror(errno));
  std::vector<std::string> entries;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    bool folder = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      folder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back(utf8_lossy(name) + (folder ? "/" : ""));
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end());
  std::size_t count = entries.size();
  return {std::to_string(count) + " items in " + path, std::nullopt, {{"entries", entries}, {"count", count}}};
}

}  // namespace trovik::agent
