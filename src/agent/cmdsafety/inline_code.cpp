/*
 * Scans a Python, Node, Perl, Ruby, PHP or awk snippet without running it, and reports whether it
 * deletes or overwrites, reaches the network, writes files it names, or does something the scan
 * cannot follow. The entry function at the end picks one reader per language. Each reader starts
 * from a fresh CodeReading and only raises flags or appends writes, so a later check never takes
 * back a finding. Python and Node are read mostly as tokens, tracking names from import to use;
 * the others lean on searches of the raw text. Only Python, Node and awk fill the list of written
 * files.
 */
#include "agent/cmdsafety/inline_code.hpp"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace trovik::agent {
namespace {

// Bytes from 0x80 up count as identifier characters, so a UTF-8 letter never looks like the end of
// a word. "$" does not count: in $x the sign is one token and x another.
bool ident_char(char c) {
  return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool one_of(std::string_view s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

// `name` as a whole identifier anywhere in the text, strings included: a
// call by a computed name can hide in any of them.
bool names_word(std::string_view code, std::string_view name) {
  // A failed hit moves on by one character and tries again: in "evaluate eval" the hit at 0 is
  // followed by "u" and fails, the one at 9 stands alone and matches.
  for (std::size_t at = code.find(name); at != std::string_view::npos; at = code.find(name, at + 1)) {
    bool starts = at == 0 || !ident_char(code[at - 1]);
    bool stops = at + name.size() >= code.size() || !ident_char(code[at + name.size()]);
    if (starts && stops) return true;
  }
  return false;
}

bool names_any(std::string_view code, std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return names_word(code, n); });
}

// The kind is kept beside the text so that a string whose content is "(" or "import" is not taken
// for punctuation or a keyword.
struct Token {
  enum Kind { Ident, String, Number, Punct } kind;
  std::string text;  // a string's content without its quotes
};

// Identifiers (dotted names split at the dots), string contents, numbers and
// single punctuation; comments left out.
std::vector<Token> tokens(std::string_view s, bool hash_comments) {
  std::vector<Token> out;
  // The loop header does not advance i; each branch must move it forward, or the scan would never
  // end.
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if ((c == '#' && hash_comments) || (c == '/' && i + 1 < s.size() && s[i + 1] == '/' && !hash_comments)) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*' && !hash_comments) {
      auto end = s.find("*/", i + 2);
      // An unclosed block comment swallows the rest of the text.
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      bool triple = hash_comments && s.substr(i, 3) == std::string(3, c);
      std::size_t k = i + (triple ? 3 : 1);
      std::string text;
      while (k < s.size()) {
        // The escaped character is kept without its backslash and is not decoded; what matters is
        // that an escaped quote does not end the string: 'it\'s' gives it's.
        if (s[k] == '\\' && k + 1 < s.size()) {
          text.push_back(s[k + 1]);
          k += 2;
          continue;
        }
        if (triple ? s.substr(k, 3) == std::string(3, c) : s[k] == c) break;
        text.push_back(s[k++]);
      }
      out.push_back({Token::String, text});
      // An unclosed string still yields a token with all the text that is left. There k already
      // equals the size, so adding the quote length would step past the end without the min.
      i = std::min(s.size(), k + (triple ? 3 : 1));
    } else if (c >= '0' && c <= '9') {
      // Digits are tested before identifiers because ident_char accepts them too. Taking letters
      // and dots along keeps 0x1F, 1e5 and 5.010 each in one token.
      std::size_t k = i;
      while (k < s.size() && (ident_char(s[k]) || s[k] == '.')) ++k;
      out.push_back({Token::Number, std::string(s.substr(i, k - i))});
      i = k;
    } else if (ident_char(c)) {
      std::size_t k = i;
      while (k < s.size() && ident_char(s[k])) ++k;
      // String prefixes: r'..', b"..", f'..'.
      if (hash_comments && k < s.size() && (s[k] == '\'' || s[k] == '"') && k - i <= 2) {
        // The prefix leaves no token; the next turn reads the quote as an ordinary string. A file
        // name written r'x' is thus a single String token, which the argument checks need to
        // accept it as a literal.
        i = k;
        continue;
      }
      out.push_back({Token::Ident, std::string(s.substr(i, k - i))});
      i = k;
    } else {
      out.push_back({Token::Punct, std::string(1, c)});
      ++i;
    }
  }
  return out;
}

// False for any index outside the list, so callers may look ahead freely. Looking back is covered
// too: k - 2 with k at 1 wraps to a huge number and fails the size test. An empty `text` matches
// any token of that kind.
bool is(const std::vector<Token>& t, std::size_t k, Token::Kind kind, std::string_view text = {}) {
  return k < t.size() && t[k].kind == kind && (text.empty() || t[k].text == text);
}

// The arguments of the call whose "(" is at `open`, split at top-level commas.
std::vector<std::vector<Token>> call_arguments(const std::vector<Token>& t, std::size_t open, std::size_t& close) {
  // Starts with one empty argument and drops the last one if it stays empty: () gives none, (a,)
  // gives one, and (a, [b, c]) gives two, as the inner comma sits at depth 1. `close` ends on the
  // closing bracket, or at the end of the tokens if the call is never closed.
  std::vector<std::vector<Token>> args(1);
  int depth = 0;
  for (close = open + 1; close < t.size(); ++close) {
    const Token& x = t[close];
    if (x.kind == Token::Punct && (x.text == "(" || x.text == "[" || x.text == "{")) ++depth;
    if (x.kind == Token::Punct && (x.text == ")" || x.text == "]" || x.text == "}")) {
      // At depth 0 a closing bracket belongs to the call itself, so it must end the loop before
      // the depth is lowered.
      if (depth == 0) break;
      --depth;
    }
    if (depth == 0 && x.kind == Token::Punct && x.text == ",") {
      args.emplace_back();
      continue;
    }
    args.back().push_back(x);
  }
  if (args.back().empty()) args.pop_back();
  return args;
}

// Judges the spelling only, without asking the file system. A ".." part is refused wherever it
// stands, even in a/../b, which would stay inside; a name that merely contains two dots, such as
// a..b, passes.
bool relative_inside(std::string_view path) {
  if (path.empty() || path[0] == '/' || path[0] == '~' || path.find('$') != std::string_view::npos) return false;
  std::size_t from = 0;
  while (from <= path.size()) {
    auto slash = path.find('/', from);
    auto part = path.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return true;
}

// What one function of a modelled module does.
enum class Use { Reads, Destroys, Unmodelled };

// A module's functions: those that only read or make things, those that
// delete or overwrite; the rest the check does not model.
struct ModuleModel {
  // Both lists are views: copying the model does not copy the names, so it must not outlive the
  // arrays they were written in.
  std::initializer_list<std::string_view> reads;
  std::initializer_list<std::string_view> destroys;
  // A member in neither list becomes Unmodelled, which apply turns into unreadable. Forgetting a
  // function therefore leads to a question rather than silence; os.system and os.popen are caught
  // just by being absent.
  Use of(std::string_view member) const {
    if (one_of(member, reads)) return Use::Reads;
    if (one_of(member, destroys)) return Use::Destroys;
    return Use::Unmodelled;
  }
};

// Reads changes nothing, so one harmless call cannot clear what another has raised.
void apply(CodeReading& r, Use use) {
  if (use == Use::Destroys) r.destroys = true;
  if (use == Use::Unmodelled) r.unreadable = true;
}

// Only the first member after the module is looked up, so "path" lets all of os.path through.
// Making a folder is listed with the reads because it replaces nothing.
const ModuleModel kPythonOs = {
    {"path", "getcwd", "listdir", "environ", "getenv", "sep", "linesep", "pathsep", "stat", "lstat", "walk", "scandir",
     "cpu_count", "getpid", "getppid", "getuid", "name", "curdir", "pardir", "fspath", "get_terminal_size", "uname",
     "makedirs", "mkdir", "access", "devnull", "strerror", "fsencode", "fsdecode", "getlogin", "extsep"},
    {"remove", "unlink", "rmdir", "removedirs", "rename", "renames", "replace", "truncate", "ftruncate"}};
// The copy functions are under destroys because their target may already exist and be overwritten.
const ModuleModel kPythonShutil = {
    {"which", "disk_usage", "get_terminal_size"},
    {"rmtree", "move", "copy", "copy2", "copyfile", "copytree", "copymode", "copystat", "make_archive",
     "unpack_archive", "chown"}};
// Path methods that change files; every other one reads or names a path.
const std::initializer_list<std::string_view> kPathChanges = {
    "write_text", "write_bytes", "touch", "unlink", "rmdir", "rename", "replace", "chmod", "lchmod", "symlink_to",
    "hardlink_to", "link_to"};

// Works in two passes over the tokens: the first collects what the imports bind, the second judges
// the uses. A function body that uses a name imported further down is therefore judged as well.
CodeReading python_code(std::string_view code) {
  CodeReading r;
  // Searched in the raw text, strings included, since these names lead to functions the token
  // passes cannot follow. "modules" covers sys.modules, which hands out loaded modules without an
  // import.
  if (names_any(code, {"eval", "exec", "compile", "getattr", "setattr", "delattr", "__import__", "globals", "locals",
                       "vars", "breakpoint", "__builtins__", "__dict__", "__class__", "__subclasses__", "__globals__",
                       "__code__", "__getattribute__", "__bases__", "__mro__", "__loader__", "importlib"}) ||
      code.find("modules") != std::string_view::npos)
    r.unreadable = true;
  auto t = tokens(code, true);
  // Importing one of these raises nothing. Beyond them only os, shutil and pathlib are accepted,
  // because their uses are judged below; any other import makes the code unreadable.
  const std::initializer_list<std::string_view> pure = {
      "json", "sys", "math", "re", "csv", "datetime", "collections", "itertools", "statistics", "textwrap", "time",
      "random", "typing", "functools", "dataclasses", "enum", "string", "__future__"};
  // Names bound to a modelled module, and names bound to one of its functions.
  std::vector<std::pair<std::string, const ModuleModel*>> modules;
  std::vector<std::pair<std::string, Use>> functions;
  bool pathlib = false;
  auto model_of = [](const std::string& top) -> const ModuleModel* {
    if (top == "os") return &kPythonOs;
    if (top == "shutil") return &kPythonShutil;
    return nullptr;
  };
  auto imported = [&](const std::string& name) {
    // The part before the first dot decides, so urllib.request is judged as urllib. The network
    // modules are not in the accepted set, so they raise unreadable along with network.
    std::string top = name.substr(0, name.find('.'));
    if (one_of(top, {"socket", "urllib", "http", "requests", "httpx", "aiohttp", "ftplib", "smtplib", "telnetlib",
                     "paramiko", "urllib3"}))
      r.network = true;
    if (top == "pathlib") pathlib = true;
    else if (!one_of(top, pure) && !model_of(top) && name != "os.path") r.unreadable = true;
  };
  // A dotted name from the token at k on: "os" "." "path" is os.path.
  auto dotted = [&](std::size_t& k) {
    // Moves k past the name it returns, so the caller goes on from there: after "os.path as p" it
    // stands on "as".
    std::string name;
    while (is(t, k, Token::Punct, ".")) name += t[k++].text;  // from . import x
    if (!is(t, k, Token::Ident)) return name;
    name += t[k++].text;
    while (is(t, k, Token::Punct, ".") && is(t, k + 1, Token::Ident)) name += "." + t[k + 1].text, k += 2;
    return name;
  };
  // Marks the tokens of import statements for the second pass to skip. Without it the os in
  // "import os" would look like the module handed on as a value, and every such import would be
  // unreadable.
  std::vector<bool> in_import(t.size(), false);
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (is(t, k, Token::Ident, "from")) {
      std::size_t m = k + 1;
      std::string name = dotted(m);
      // "from" also occurs without an import, as in raise A from e; such a token is left to the
      // second pass.
      if (!is(t, m, Token::Ident, "import")) continue;
      if (name.empty() || name[0] == '.') r.unreadable = true;
      else imported(name);
      // Looked up by the full name: "from os.path import join" finds no model and binds join as
      // Reads, while "from os import remove as rm" binds rm as Destroys.
      const ModuleModel* model = model_of(name);
      // The names imported from it are its functions.
      for (++m; m < t.size() && !is(t, m, Token::Punct, ";") && !(t[m].kind == Token::Punct && t[m].text == "\n"); ++m) {
        // A star binds names that are not written in the code, so their uses could not be
        // recognised later.
        if (is(t, m, Token::Punct, "*")) r.unreadable = r.unreadable || model || name == "pathlib";
        if (!is(t, m, Token::Ident) || is(t, m, Token::Ident, "as")) continue;
        std::string bound = t[m].text;
        Use use = model ? model->of(bound) : Use::Reads;
        if (is(t, m + 1, Token::Ident, "as") && is(t, m + 2, Token::Ident)) bound = t[m + 2].text, m += 2;
        functions.push_back({bound, use});
        in_import[m] = true;
        // Without a comma the list is over, and m stays on the last bound name. With one, the step
        // below and the loop's own step carry m to the next name.
        if (!is(t, m + 1, Token::Punct, ",")) break;
        ++m;
      }
      for (std::size_t j = k; j <= m && j < t.size(); ++j) in_import[j] = true;
      k = m;
    } else if (is(t, k, Token::Ident, "import")) {
      std::size_t m = k + 1;
      while (true) {
        std::string name = dotted(m);
        if (name.empty()) break;
        imported(name);
        // As in Python, "import os.path" binds os, not os.path; "import shutil as sh" binds sh.
        std::string bound = name.substr(0, name.find('.'));
        if (is(t, m, Token::Ident, "as") && is(t, m + 1, Token::Ident)) bound = t[m + 1].text, m += 2;
        if (auto* model = model_of(name.substr(0, name.find('.')))) modules.push_back({bound, model});
        if (!is(t, m, Token::Punct, ",")) break;
        ++m;
      }
      for (std::size_t j = k; j < m && j < t.size(); ++j) in_import[j] = true;
      // m is already on the first token after the statement; one is taken off because the loop
      // adds it again.
      k = m - 1;
    }
  }
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (in_import[k] || !is(t, k, Token::Ident)) continue;
    // A name after a dot is an attribute of something else, so the remove in x.remove is not the
    // remove imported from os.
    const bool member = k > 0 && is(t, k - 1, Token::Punct, ".");
    if (!member) {
      for (const auto& [name, model] : modules)
        if (t[k].text == name) {
          // The module used as a value (passed on, looked into) is more than its functions.
          if (!is(t, k + 1, Token::Punct, ".") || !is(t, k + 2, Token::Ident)) r.unreadable = true;
          else apply(r, model->of(t[k + 2].text));
        }
      // No "(" is required here: in map(remove, files) the function is only passed on, yet it will
      // be called.
      for (const auto& [name, use] : functions)
        if (t[k].text == name) apply(r, use);
    }
    // Tied to a pathlib import because replace is also a string method; without the condition
    // every "a".replace(...) would count as a change to a file.
    if (pathlib && member && one_of(t[k].text, kPathChanges) && is(t, k + 1, Token::Punct, "(")) {
      // Path('x').write_text(...): the file it names; any other receiver, some file.
      bool named = k >= 5 && is(t, k - 2, Token::Punct, ")") && is(t, k - 3, Token::String) &&
                   is(t, k - 4, Token::Punct, "(") && is(t, k - 5, Token::Ident, "Path");
      // Only a write to a literal path can be judged by where it lands. Path('a').unlink() raises
      // destroys even though its file is named.
      if (named && one_of(t[k].text, {"write_text", "write_bytes", "touch"})) r.writes.push_back(t[k - 3].text);
      else r.destroys = true;
    }
    if (t[k].text == "open" && is(t, k + 1, Token::Punct, "(") && (!member || pathlib)) {
      std::size_t close = 0;
      auto args = call_arguments(t, k + 1, close);
      const std::vector<Token>* file = nullptr;
      const std::vector<Token>* mode = nullptr;
      std::size_t positional = 0;
      for (const auto& a : args) {
        // A keyword argument is kept whole, name and "=" included, and does not count as
        // positional: open('a', mode='w') takes file from position 0 and mode from the keyword.
        if (a.size() >= 2 && a[0].kind == Token::Ident && a[1].kind == Token::Punct && a[1].text == "=") {
          if (a[0].text == "file") file = &a;
          if (a[0].text == "mode") mode = &a;
          continue;
        }
        // Path(...).open(mode): its first argument is the mode.
        if (member && positional == 0) mode = &a;
        if (!member && positional == 0) file = &a;
        if (!member && positional == 1) mode = &a;
        ++positional;
      }
      auto value_of = [](const std::vector<Token>* a) -> const Token* {
        if (!a || a->empty()) return nullptr;
        // Skips "mode =" if present, then accepts the value only if it is exactly one token. 'a' +
        // x has three and gives null, so a partly computed name is never taken for a literal.
        std::size_t at = (a->size() >= 2 && (*a)[1].kind == Token::Punct && (*a)[1].text == "=") ? 2 : 0;
        return a->size() == at + 1 ? &(*a)[at] : nullptr;
      };
      // Without a mode, open reads.
      if (!mode) continue;
      const Token* m = value_of(mode);
      // A mode held in a variable could be a writing one.
      if (!m || m->kind != Token::String) {
        r.unreadable = true;
        continue;
      }
      // "w", "a", "x" and "+" each allow writing, so 'rb' passes while 'r+' goes on to the file
      // check.
      if (m->text.find_first_of("wax+") == std::string::npos) continue;
      // Stays null for Path(...).open('w'), where the first argument was taken as the mode; such a
      // write counts as destroys.
      const Token* f = value_of(file);
      if (f && f->kind == Token::String) r.writes.push_back(f->text);
      else r.destroys = true;
    }
  }
  return r;
}

// The write functions are listed under destroys as a fallback: fs_call first picks out the calls
// whose target is a literal. openSync is in neither list and so makes the code unreadable.
const ModuleModel kNodeFs = {
    {"readFileSync", "readFile", "existsSync", "exists", "readdirSync", "readdir", "statSync", "stat", "lstatSync",
     "lstat", "realpathSync", "realpath", "accessSync", "access", "createReadStream", "opendirSync", "opendir",
     "constants", "mkdirSync", "mkdir", "mkdtempSync", "mkdtemp", "readlinkSync", "readlink", "promises"},
    {"rmSync", "rm", "rmdirSync", "rmdir", "unlinkSync", "unlink", "renameSync", "rename", "truncateSync", "truncate",
     "copyFileSync", "copyFile", "cpSync", "cp", "createWriteStream", "ftruncateSync", "symlinkSync", "symlink",
     "linkSync", "link", "chmodSync", "chmod", "chownSync", "chown", "utimesSync", "utimes", "writeSync", "write",
     "writeFileSync", "writeFile", "appendFileSync", "appendFile"}};

// The functions that hand a value back without calling it.
bool value_callee(std::string_view callee) {
  return one_of(callee, {"console.log", "console.error", "console.info", "console.warn", "console.dir",
                         "console.table", "String", "Number", "Boolean", "JSON.stringify", "parseInt", "parseFloat",
                         "isNaN", "Array.isArray", "process.stdout.write", "process.stderr.write"}) ||
         callee.starts_with("Math.");
}

// One pass from left to right: names bound to fs, to its functions or to computed values are
// collected as they appear, and later tokens are judged against them.
CodeReading node_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"eval", "Function", "globalThis", "global", "constructor", "__proto__", "Reflect", "Proxy",
                       "WebAssembly", "mainModule", "binding", "_linkedBinding", "dlopen"}) ||
      code.find("require.") != std::string_view::npos)
    r.unreadable = true;
  // These raise network alone; loading http, net and the like raises unreadable as well, through
  // the caller of `allowed`.
  if (names_any(code, {"fetch", "XMLHttpRequest", "WebSocket"})) r.network = true;
  auto t = tokens(code, false);
  auto is_fs = [](const std::string& name) {
    return one_of(name, {"fs", "node:fs", "fs/promises", "node:fs/promises"});
  };
  // A module a require or import may load: its name is fine, or it is fs, whose uses are judged.
  auto allowed = [&](const std::string& name) {
    // Notes the network as a side effect and still answers false for these modules, as they are
    // not in the accepted names below.
    if (one_of(name, {"http", "https", "net", "dgram", "tls", "http2", "node:http", "node:https", "node:net"}))
      r.network = true;
    // A .json file is loaded as data, not run, so ./a.json is accepted while ./../a.json fails
    // relative_inside.
    return is_fs(name) || one_of(name, {"path", "util", "os", "node:path", "node:util", "node:os"}) ||
           (name.starts_with("./") && name.ends_with(".json") && relative_inside(name));
  };
  std::vector<std::string> fs_names;   // bound to the fs module
  std::vector<std::pair<std::string, std::string>> fs_functions;  // bound to one of its functions: name, member
  std::vector<std::string> tainted;    // bound to a value found by a computed name
  // A "[" after one of these words opens an array literal, as in return [a], and is not a lookup.
  const std::initializer_list<std::string_view> keywords = {
      "return", "typeof", "in", "of", "case", "else", "do", "yield", "await", "new", "delete", "void", "instanceof"};
  // Punctuation comes one character at a time, so "x == y" has a second "=" where the name would
  // stand and is not read as a binding.
  auto bound_before = [&](std::size_t k) -> std::string {
    // "const x = " or "x = " right before token k.
    if (k >= 2 && is(t, k - 1, Token::Punct, "=") && is(t, k - 2, Token::Ident)) return t[k - 2].text;
    return {};
  };
  // Where the chain of accesses whose last token is at `end` begins: a.b[c].d[e].
  auto chain_start = [&](std::size_t end) {
    // For f = a.b[c].d it starts at d, steps to "]", jumps to its "[", then to b and on to a; the
    // token before a is "=", so bound_before finds f.
    std::size_t at = end;
    while (true) {
      if (is(t, at, Token::Punct, "]")) {
        int depth = 1;
        std::size_t open = at;
        while (open > 0 && depth > 0) {
          --open;
          if (is(t, open, Token::Punct, "]")) ++depth;
          if (is(t, open, Token::Punct, "[")) --depth;
        }
        if (depth > 0) return at;
        at = open;
        // With no name or "]" before it, the bracket opens an array literal, which is itself the
        // start of the chain.
        if (open == 0 || !(is(t, open - 1, Token::Ident) || is(t, open - 1, Token::Punct, "]"))) return at;
        --at;
      } else if (is(t, at, Token::Ident) && at >= 2 && is(t, at - 1, Token::Punct, ".")) {
        at -= 2;
      } else {
        return at;
      }
    }
  };
  const std::initializer_list<std::string_view> statements = {"if", "while", "for", "switch", "catch", "return",
                                                              "typeof", "await", "function"};
  // Destructured names: "const { a, b: c } = require('fs')" with "}" at k - 2.
  auto destructured = [&](std::size_t k) {
    if (!(k >= 2 && is(t, k - 1, Token::Punct, "=") && is(t, k - 2, Token::Punct, "}"))) return false;
    std::size_t m = k - 2;
    while (m > 0 && !is(t, m, Token::Punct, "{")) --m;
    // From { rmSync: rm } it records rm for rmSync: a name followed by ":" is skipped as the key,
    // and the name after the ":" looks back at it. A plain { rmSync } is recorded under its own
    // name.
    for (std::size_t j = m + 1; j + 1 < k - 1; ++j)
      if (is(t, j, Token::Ident) && !is(t, j + 1, Token::Punct, ":"))
        fs_functions.push_back({t[j].text, is(t, j - 1, Token::Punct, ":") && is(t, j - 2, Token::Ident) ? t[j - 2].text : t[j].text});
    return true;
  };
  // A use of fs's function `member` whose call opens at `open`: a write to a
  // file the code names is judged where it lands.
  auto fs_call = [&](const std::string& member, std::size_t open) {
    // The comma proves that the literal is the whole first argument: writeFileSync('a.txt', x) is
    // recorded as a write to a.txt, whereas 'a' + x falls through to the model and raises
    // destroys.
    if (one_of(member, {"writeFileSync", "writeFile", "appendFileSync", "appendFile"}) &&
        is(t, open, Token::Punct, "(") && is(t, open + 1, Token::String) && is(t, open + 2, Token::Punct, ","))
      return r.writes.push_back(t[open + 1].text);
    apply(r, kNodeFs.of(member));
  };
  std::vector<std::string> callees;  // the callee of each "(" still open; empty for a plain group
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (is(t, k, Token::Ident, "require")) {
      if (!(is(t, k + 1, Token::Punct, "(") && is(t, k + 2, Token::String) && is(t, k + 3, Token::Punct, ")") &&
            allowed(t[k + 2].text))) {
        r.unreadable = true;
      } else if (is_fs(t[k + 2].text)) {
        if (is(t, k + 4, Token::Punct, ".") && is(t, k + 5, Token::Ident)) fs_call(t[k + 5].text, k + 6);
        else if (!destructured(k)) {
          // The module must be bound to a name to be followed; f(require('fs')) hands it on and is
          // unreadable.
          auto name = bound_before(k);
          if (name.empty()) r.unreadable = true;
          else fs_names.push_back(name);
        }
      }
    } else if (is(t, k, Token::Ident, "import")) {
      // A dynamic import is unreadable whatever it loads, fs included.
      if (is(t, k + 1, Token::Punct, "(")) {
        r.unreadable = true;
        continue;
      }
      std::size_t m = k + 1;
      while (m < t.size() && !is(t, m, Token::String) && !is(t, m, Token::Punct, ";")) ++m;
      if (!is(t, m, Token::String) || !allowed(t[m].text)) {
        r.unreadable = true;
      } else if (is_fs(t[m].text)) {
        // import fs from / import * as fs from / import { a, b as c } from
        for (std::size_t j = k + 1; j < m; ++j) {
          if (!is(t, j, Token::Ident) || one_of(t[j].text, {"as", "from"})) continue;
          bool braced = false;
          // Tracks whether token j lies between braces. In import fs, { rmSync as rm } from 'fs',
          // fs is outside and names the module, while rm is recorded as its rmSync.
          for (std::size_t b = k + 1; b < j; ++b) braced = braced ? !is(t, b, Token::Punct, "}") : is(t, b, Token::Punct, "{");
          if (!braced) fs_names.push_back(t[j].text);
          else fs_functions.push_back({is(t, j + 1, Token::Ident, "as") ? t[j + 2].text : t[j].text, t[j].text});
          if (is(t, j + 1, Token::Ident, "as")) j += 2;
        }
      }
      k = m;
    } else if (is(t, k, Token::Ident) && !(k > 0 && is(t, k - 1, Token::Punct, "."))) {
      const std::string& name = t[k].text;
      // A name right before "=" is being bound, not used; otherwise a second const fs = ... would
      // count as the module handed on as a value.
      const bool defined_here = is(t, k + 1, Token::Punct, "=");
      if (std::find(fs_names.begin(), fs_names.end(), name) != fs_names.end() && !defined_here) {
        std::size_t m = k + 1;
        // fs.promises.writeFile is fs's writeFile.
        if (is(t, m, Token::Punct, ".") && is(t, m + 1, Token::Ident, "promises")) m += 2;
        if (is(t, m, Token::Punct, ".") && is(t, m + 1, Token::Ident)) fs_call(t[m + 1].text, m + 2);
        else r.unreadable = true;
      }
      for (const auto& [fn, member] : fs_functions)
        if (fn == name && is(t, k + 1, Token::Punct, "(")) fs_call(member, k + 1);
      if (std::find(tainted.begin(), tainted.end(), name) != tainted.end() && !defined_here) {
        // After const f = o[k], f() is a call, and so is f`x`, since a template is read as a
        // String token. run(f) counts because run may call it; console.log(f) does not.
        bool called = is(t, k + 1, Token::Punct, "(") || is(t, k + 1, Token::String) ||
                      (is(t, k + 1, Token::Punct, ".") && is(t, k + 2, Token::Ident) &&
                       one_of(t[k + 2].text, {"call", "apply", "bind"})) ||
                      (k > 0 && is(t, k - 1, Token::Ident, "new")) ||
                      (!callees.empty() && !callees.back().empty() && !value_callee(callees.back()));
        if (called) r.unreadable = true;
      }
    }
    if (is(t, k, Token::Punct, "[") && k > 0 &&
        ((t[k - 1].kind == Token::Ident && !one_of(t[k - 1].text, keywords)) || is(t, k - 1, Token::Punct, ")") ||
         is(t, k - 1, Token::Punct, "]"))) {
      // Access by a computed name: plain indexing unless what it finds is called.
      bool literal_key = (is(t, k + 1, Token::String) || is(t, k + 1, Token::Number)) && is(t, k + 2, Token::Punct, "]");
      if (!literal_key) {
        // A computed lookup on these objects, or on a value that was itself found that way, is
        // unreadable even if the result is not called.
        const bool dangerous_base =
            t[k - 1].kind == Token::Ident &&
            (one_of(t[k - 1].text, {"process", "module", "require", "exports", "this", "Object", "Buffer"}) ||
             std::find(tainted.begin(), tainted.end(), t[k - 1].text) != tainted.end());
        std::size_t close = k + 1;
        for (int depth = 1; close < t.size(); ++close) {
          if (is(t, close, Token::Punct, "[")) ++depth;
          if (is(t, close, Token::Punct, "]") && --depth == 0) break;
        }
        const std::size_t next = close + 1;
        const bool called = is(t, next, Token::Punct, "(") || is(t, next, Token::String) ||
                            (is(t, next, Token::Punct, ".") && is(t, next + 1, Token::Ident) &&
                             one_of(t[next + 1].text, {"call", "apply", "bind"}));
        // Holds when the lookup is the whole argument: run(o[k]) may call what it gets, while
        // run(a[i] + 1) passes on a result and console.log(o[k]) only prints.
        const bool argument = !callees.empty() && !callees.back().empty() && !value_callee(callees.back()) &&
                              (is(t, k - 2, Token::Punct, "(") || is(t, k - 2, Token::Punct, ",")) &&
                              (is(t, next, Token::Punct, ")") || is(t, next, Token::Punct, ","));
        if (dangerous_base || called || argument) r.unreadable = true;
        // What a name is given this way may be a function nobody can read.
        if (auto name = bound_before(chain_start(k - 1)); !name.empty()) tainted.push_back(name);
      }
    }
    if (is(t, k, Token::Punct, "(")) {
      std::string callee;
      // Walks back over names and dots to rebuild the callee, so process.stdout.write( gives the
      // exact text that value_callee compares.
      for (std::size_t j = k; j > 0 && (is(t, j - 1, Token::Ident) || is(t, j - 1, Token::Punct, "."));) {
        --j;
        callee.insert(0, t[j].text);
      }
      // A condition is no call: with an empty callee, the lookup in if (a[i]) is not treated as an
      // argument passed to a function.
      callees.push_back(one_of(callee, statements) ? std::string() : callee);
    } else if (is(t, k, Token::Punct, ")") && !callees.empty()) {
      callees.pop_back();
    }
  }
  return r;
}

// A substitution of Perl whose replacement is run as code: s/x/y/e.
bool perl_substitution_runs_code(std::string_view code) {
  for (std::size_t i = 0; i + 1 < code.size(); ++i) {
    // The s must start a word and not be a variable: the ends of "class" and $s are passed over.
    if (code[i] != 's' || (i > 0 && (ident_char(code[i - 1]) || code[i - 1] == '$' || code[i - 1] == '@'))) continue;
    char d = code[i + 1];
    // With one of these behind it the s is an ordinary word, as in "s = 1", not the operator.
    if (ident_char(d) || d == ' ' || d == '=' || d == ',' || d == ';' || d == ')') continue;
    char close = d == '{' ? '}' : d == '(' ? ')' : d == '[' ? ']' : d == '<' ? '>' : d;
    std::size_t k = i + 2;
    int parts = 0;
    bool paired = close != d;
    while (k < code.size() && parts < 2) {
      if (code[k] == '\\') {
        k += 2;
        continue;
      }
      if (code[k] == close) {
        ++parts;
        // Paired delimiters open a second time for the replacement: in s{x}{y}e the scan steps
        // over the "{" of {y}. In s/x/y/e the middle slash both closes and opens, so nothing is
        // skipped.
        if (paired && parts == 1) {
          ++k;
          while (k < code.size() && code[k] == ' ') ++k;
          if (k < code.size() && code[k] == d) ++k;
          continue;
        }
      }
      ++k;
    }
    if (parts < 2) continue;
    // Now k is on the flags: s/a/b/ge reaches the "e" and returns true, s/a/b/gi runs out of
    // letters and the search goes on.
    while (k < code.size() && code[k] >= 'a' && code[k] <= 'z') {
      if (code[k] == 'e') return true;
      ++k;
    }
  }
  return false;
}

CodeReading perl_code(std::string_view code) {
  CodeReading r;
  // move, copy, rmtree and remove_tree are what File::Copy and File::Path provide, which is why
  // those modules can be accepted further down.
  if (names_any(code, {"unlink", "rmdir", "rename", "truncate", "remove_tree", "rmtree", "move", "copy"}))
    r.destroys = true;
  if (names_any(code, {"system", "exec", "fork", "kill", "syscall", "socket", "connect", "eval", "do", "dump", "qx",
                       "sysopen", "pipe", "link", "symlink", "chmod", "chown", "utime", "chdir"}) ||
      code.find('`') != std::string_view::npos || perl_substitution_runs_code(code))
    r.unreadable = true;
  for (std::size_t at = code.find("open"); at != std::string_view::npos; at = code.find("open", at + 1)) {
    if ((at > 0 && ident_char(code[at - 1])) || (at + 4 < code.size() && ident_char(code[at + 4]))) continue;
    auto end = code.find(';', at);
    // The whole statement is searched as text, with or without parentheses: open(F, '>', $p)
    // raises destroys, open(P, 'ls |') unreadable, and open(F, '<', $p) nothing.
    auto args = code.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    // A pipe runs a program; > and +< write the file.
    if (args.find('|') != std::string_view::npos) r.unreadable = true;
    else if (args.find('>') != std::string_view::npos || args.find("+<") != std::string_view::npos) r.destroys = true;
  }
  auto t = tokens(code, true);
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!is(t, k, Token::Ident) || !one_of(t[k].text, {"use", "no", "require"})) continue;
    // The tokenizer splits List::Util into names and single colons, so the name is joined again
    // here. If a string or variable follows require, it stays empty, matches no accepted module
    // and makes the code unreadable.
    std::string name;
    std::size_t m = k + 1;
    while (is(t, m, Token::Ident) || is(t, m, Token::Punct, ":")) name += t[m++].text;
    if (name.empty() && t[k].text == "use" && is(t, m, Token::Number)) continue;  // use 5.010
    // None of these is in the accepted list below, so a network module raises unreadable too.
    if (name.find("Socket") != std::string::npos || name.starts_with("LWP") || name.starts_with("HTTP") ||
        name.starts_with("Net::"))
      r.network = true;
    // File::Path and File::Copy work through the functions judged above.
    if (!one_of(name, {"strict", "warnings", "utf8", "feature", "integer", "constant", "vars", "List::Util",
                       "Scalar::Util", "Text::Wrap", "Time::Local", "Data::Dumper", "File::Basename", "File::Spec",
                       "File::Path", "File::Copy", "Getopt::Long", "JSON::PP", "MIME::Base64"}))
      r.unreadable = true;
  }
  return r;
}

// What a member of one of Ruby's file classes does: `reads` are plain,
// `destroys` delete or overwrite, anything else is not modelled.
void ruby_members(CodeReading& r, std::string_view code, std::string_view owner,
                  std::initializer_list<std::string_view> reads, std::initializer_list<std::string_view> destroys) {
  for (std::size_t at = code.find(owner); at != std::string_view::npos; at = code.find(owner, at + 1)) {
    // The whole-word test keeps the search for File from matching inside FileUtils, which has its
    // own lists.
    if ((at > 0 && ident_char(code[at - 1])) || (at + owner.size() < code.size() && ident_char(code[at + owner.size()])))
      continue;
    auto rest = code.substr(at + owner.size());
    // The class used without a member, for instance stored in a variable, could later be asked to
    // do anything.
    if (!rest.starts_with(".") && !rest.starts_with("::")) {
      r.unreadable = true;
      continue;
    }
    rest.remove_prefix(rest.starts_with(".") ? 1 : 2);
    std::size_t len = 0;
    while (len < rest.size() && (ident_char(rest[len]) || rest[len] == '?' || rest[len] == '!')) ++len;
    // Ruby names may end in "?" or "!", so the mark was kept to match entries such as exist?.
    // File.open is in neither list and makes the code unreadable.
    apply(r, ModuleModel{reads, destroys}.of(rest.substr(0, len)));
  }
}

CodeReading ruby_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"system", "exec", "spawn", "fork", "syscall", "eval", "instance_eval", "class_eval",
                       "module_eval", "instance_exec", "send", "__send__", "public_send", "const_get", "method",
                       "define_method", "binding", "ObjectSpace", "load", "require_relative", "Kernel", "Process",
                       "IO", "Pathname", "open", "trap", "Socket", "TCPSocket", "Net"}) ||
      code.find('`') != std::string_view::npos || code.find("%x") != std::string_view::npos)
    r.unreadable = true;
  // These words are also in the list above, so in Ruby network never comes without unreadable.
  if (names_any(code, {"Socket", "TCPSocket", "Net"})) r.network = true;
  ruby_members(r, code, "File",
               {"read", "readlines", "foreach", "exist?", "basename", "extname", "dirname", "join", "file?",
                "directory?", "size", "expand_path", "absolute_path", "mtime", "readable?", "zero?", "empty?"},
               {"delete", "unlink", "rename", "truncate", "write", "binwrite"});
  ruby_members(r, code, "FileUtils", {"mkdir", "mkdir_p", "makedirs", "pwd", "compare_file", "identical?", "uptodate?"},
               {"rm", "rm_r", "rm_rf", "rm_f", "rmdir", "remove", "remove_dir", "remove_entry", "remove_file", "mv",
                "move", "cp", "cp_r", "copy", "install", "ln", "ln_s", "ln_sf", "touch", "rmtree", "chmod", "chown"});
  ruby_members(r, code, "Dir", {"pwd", "glob", "entries", "children", "exist?", "each_child", "home", "mkdir"},
               {"rmdir", "delete", "unlink"});
  // Only a literal name from the short list may be required, with or without parentheses.
  // fileutils is among them because calls on FileUtils were judged above.
  auto t = tokens(code, true);
  for (std::size_t k = 0; k < t.size(); ++k)
    if (is(t, k, Token::Ident, "require") &&
        !(is(t, k + 1, Token::String) && one_of(t[k + 1].text, {"json", "set", "date", "time", "fileutils", "pp"})) &&
        !(is(t, k + 1, Token::Punct, "(") && is(t, k + 2, Token::String) &&
          one_of(t[k + 2].text, {"json", "set", "date", "time", "fileutils", "pp"})))
      r.unreadable = true;
  return r;
}

CodeReading php_code(std::string_view code) {
  CodeReading r;
  // fopen counts whatever its mode, unlike open in the Python and Perl readers, which look at the
  // mode.
  if (names_any(code, {"unlink", "rmdir", "rename", "copy", "file_put_contents", "fopen", "fwrite", "fputs", "touch",
                       "ftruncate", "symlink", "link", "chmod", "chown"}))
    r.destroys = true;
  // array_map, usort and the like are here because their callback can be a function name given as
  // a string.
  if (names_any(code, {"system", "exec", "shell_exec", "passthru", "popen", "proc_open", "pcntl_exec", "eval",
                       "assert", "create_function", "call_user_func", "call_user_func_array", "include",
                       "include_once", "require", "require_once", "extract", "parse_str", "curl_exec", "fsockopen",
                       "stream_socket_client", "mail", "putenv", "ini_set", "dl", "ReflectionFunction",
                       "ReflectionMethod", "preg_replace_callback", "array_map", "usort", "array_filter",
                       "array_walk"}) ||
      code.find('`') != std::string_view::npos)
    r.unreadable = true;
  if (names_any(code, {"curl_exec", "fsockopen", "stream_socket_client"})) r.network = true;
  // A call through a variable: $f(...), or a variable named by a variable: $$x.
  for (std::size_t i = 0; i < code.size(); ++i) {
    // For "$f (1)" the scan passes the name and the space and meets "(". A "(" counts only after a
    // name, hence the k > i + 1.
    if (code[i] != '$') continue;
    std::size_t k = i + 1;
    while (k < code.size() && ident_char(code[k])) ++k;
    while (k < code.size() && code[k] == ' ') ++k;
    if (k > i + 1 && k < code.size() && code[k] == '(') r.unreadable = true;
    if (k < code.size() && code[k] == '$') r.unreadable = true;
  }
  return r;
}

CodeReading awk_code(std::string_view code) {
  CodeReading r;
  // A copy without "||", so that any "|" left in it is a pipe and not a logical or. The positions
  // below refer to this copy, not to `code`.
  std::string bare;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '|' && i + 1 < code.size() && code[i + 1] == '|') {
      ++i;
      continue;
    }
    bare.push_back(code[i]);
  }
  // system() and pipes run programs.
  if (bare.find("system") != std::string::npos || bare.find('|') != std::string::npos) r.unreadable = true;
  // print > "file" writes that file; to a computed name, some file.
  for (std::size_t at = bare.find('>'); at != std::string::npos; at = bare.find('>', at + 1)) {
    // Only after print or printf, outside parentheses; elsewhere > compares.
    auto from = bare.find_last_of(";{}\n", at);
    // The text from the start of the statement up to the ">" decides. In { print $1 > "out.txt" }
    // it is "print $1 " and the file is recorded; in $1 > 5 { print } it does not begin with
    // print; in print (a > b) a parenthesis is still open.
    std::string_view statement = std::string_view(bare).substr(from == std::string::npos ? 0 : from + 1, at - (from == std::string::npos ? 0 : from + 1));
    while (!statement.empty() && (statement.front() == ' ' || statement.front() == '\t')) statement.remove_prefix(1);
    if (!statement.starts_with("print") ||
        std::count(statement.begin(), statement.end(), '(') != std::count(statement.begin(), statement.end(), ')'))
      continue;
    std::size_t k = at + 1;
    // ">>" appends to the file and is handled like ">".
    if (k < bare.size() && bare[k] == '>') ++k;
    while (k < bare.size() && bare[k] == ' ') ++k;
    if (k < bare.size() && bare[k] == '"') {
      auto close = bare.find('"', k + 1);
      if (close == std::string::npos) r.destroys = true;
      else r.writes.push_back(bare.substr(k + 1, close - k - 1));
      // Resuming at the closing quote keeps a ">" inside the file name from being read as another
      // redirection; an unclosed quote ends the search.
      at = close == std::string::npos ? bare.size() : close;
    } else if (k < bare.size() && (bare[k] == '_' || std::isalpha(static_cast<unsigned char>(bare[k])))) {
      r.destroys = true;
    }
  }
  return r;
}

}  // namespace

// Each language needs its case here: a value without one falls through to an empty reading, to
// which no reader has added a finding.
CodeReading read_inline_code(CodeLanguage language, std::string_view code) {
  switch (language) {
    case CodeLanguage::Python: return python_code(code);
    case CodeLanguage::Node: return node_code(code);
    case CodeLanguage::Perl: return perl_code(code);
    case CodeLanguage::Ruby: return ruby_code(code);
    case CodeLanguage::Php: return php_code(code);
    case CodeLanguage::Awk: return awk_code(code);
  }
  return {};
}

}  // namespace trovik::agent
