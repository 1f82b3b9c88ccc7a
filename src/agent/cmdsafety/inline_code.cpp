#include "agent/cmdsafety/inline_code.hpp"

#include <algorithm>
#include <initializer_list>

namespace trovik::agent {
namespace {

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

struct Token {
  enum Kind { Ident, String, Number, Punct } kind;
  std::string text;  // a string's content without its quotes
};

// Identifiers (dotted names split at the dots), string contents, numbers and
// single punctuation; comments left out.
std::vector<Token> tokens(std::string_view s, bool hash_comments) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if ((c == '#' && hash_comments) || (c == '/' && i + 1 < s.size() && s[i + 1] == '/' && !hash_comments)) {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*' && !hash_comments) {
      auto end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      bool triple = hash_comments && s.substr(i, 3) == std::string(3, c);
      std::size_t k = i + (triple ? 3 : 1);
      std::string text;
      while (k < s.size()) {
        if (s[k] == '\\' && k + 1 < s.size()) {
          text.push_back(s[k + 1]);
          k += 2;
          continue;
        }
        if (triple ? s.substr(k, 3) == std::string(3, c) : s[k] == c) break;
        text.push_back(s[k++]);
      }
      out.push_back({Token::String, text});
      i = std::min(s.size(), k + (triple ? 3 : 1));
    } else if (c >= '0' && c <= '9') {
      std::size_t k = i;
      while (k < s.size() && (ident_char(s[k]) || s[k] == '.')) ++k;
      out.push_back({Token::Number, std::string(s.substr(i, k - i))});
      i = k;
    } else if (ident_char(c)) {
      std::size_t k = i;
      while (k < s.size() && ident_char(s[k])) ++k;
      // String prefixes: r'..', b"..", f'..'.
      if (hash_comments && k < s.size() && (s[k] == '\'' || s[k] == '"') && k - i <= 2) {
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

bool is(const std::vector<Token>& t, std::size_t k, Token::Kind kind, std::string_view text = {}) {
  return k < t.size() && t[k].kind == kind && (text.empty() || t[k].text == text);
}

// The arguments of the call whose "(" is at `open`, split at top-level commas.
std::vector<std::vector<Token>> call_arguments(const std::vector<Token>& t, std::size_t open, std::size_t& close) {
  std::vector<std::vector<Token>> args(1);
  int depth = 0;
  for (close = open + 1; close < t.size(); ++close) {
    const Token& x = t[close];
    if (x.kind == Token::Punct && (x.text == "(" || x.text == "[" || x.text == "{")) ++depth;
    if (x.kind == Token::Punct && (x.text == ")" || x.text == "]" || x.text == "}")) {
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

bool dotted_module_in(const std::string& name, std::initializer_list<std::string_view> allowed) {
  std::string top = name.substr(0, name.find('.'));
  return one_of(top, allowed);
}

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

CodeReading python_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"eval", "exec", "compile", "getattr", "setattr", "delattr", "__import__", "globals", "locals",
                       "vars", "breakpoint", "__builtins__", "__dict__", "__class__", "__subclasses__", "__globals__",
                       "__code__", "__getattribute__", "__bases__", "__mro__", "__loader__", "importlib"}) ||
      code.find("modules") != std::string_view::npos)
    r.plain = false;
  auto t = tokens(code, true);
  const std::initializer_list<std::string_view> pure = {
      "json", "sys", "math", "re", "csv", "datetime", "collections", "itertools", "statistics", "textwrap"};
  auto module = [&](const std::string& name) {
    if (!dotted_module_in(name, pure)) r.plain = false;
    if (dotted_module_in(name, {"socket", "urllib", "http", "requests", "httpx", "aiohttp", "ftplib", "smtplib",
                                "telnetlib", "paramiko", "urllib3"}))
      r.network = true;
  };
  // A dotted name from the token at k on: "os" "." "path" is os.path.
  auto dotted = [&](std::size_t& k) {
    std::string name;
    while (is(t, k, Token::Punct, ".")) name += t[k++].text;  // from . import x
    if (!is(t, k, Token::Ident)) return name;
    name += t[k++].text;
    while (is(t, k, Token::Punct, ".") && is(t, k + 1, Token::Ident)) name += "." + t[k + 1].text, k += 2;
    return name;
  };
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (is(t, k, Token::Ident, "from")) {
      std::size_t m = k + 1;
      std::string name = dotted(m);
      if (is(t, m, Token::Ident, "import")) {
        if (name.empty() || name[0] == '.') r.plain = false;
        else module(name);
        k = m;  // the names imported from it are no modules
      }
    } else if (is(t, k, Token::Ident, "import")) {
      std::size_t m = k + 1;
      while (true) {
        std::string name = dotted(m);
        if (name.empty()) break;
        module(name);
        if (is(t, m, Token::Ident, "as")) m += 2;
        if (!is(t, m, Token::Punct, ",")) break;
        ++m;
      }
    } else if (is(t, k, Token::Ident, "open") && is(t, k + 1, Token::Punct, "(") &&
               !(k > 0 && is(t, k - 1, Token::Punct, "."))) {
      std::size_t close = 0;
      auto args = call_arguments(t, k + 1, close);
      const std::vector<Token>* file = nullptr;
      const std::vector<Token>* mode = nullptr;
      std::size_t positional = 0;
      for (const auto& a : args) {
        if (a.size() >= 2 && a[0].kind == Token::Ident && a[1].kind == Token::Punct && a[1].text == "=") {
          if (a[0].text == "file") file = &a;
          if (a[0].text == "mode") mode = &a;
          continue;
        }
        if (positional == 0) file = &a;
        if (positional == 1) mode = &a;
        ++positional;
      }
      auto value_of = [](const std::vector<Token>* a) -> const Token* {
        if (!a || a->empty()) return nullptr;
        std::size_t at = (a->size() >= 2 && (*a)[1].kind == Token::Punct && (*a)[1].text == "=") ? 2 : 0;
        return a->size() == at + 1 ? &(*a)[at] : nullptr;
      };
      if (!mode) continue;
      const Token* m = value_of(mode);
      if (!m || m->kind != Token::String) {
        r.plain = false;
        continue;
      }
      if (m->text.find_first_of("wax+") == std::string::npos) continue;
      const Token* f = value_of(file);
      if (f && f->kind == Token::String) r.writes.push_back(f->text);
      else r.plain = false;
    }
  }
  return r;
}

CodeReading node_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"eval", "Function", "globalThis", "global", "constructor", "__proto__", "Reflect", "Proxy",
                       "WebAssembly", "mainModule", "binding", "_linkedBinding", "dlopen"}) ||
      code.find("require.") != std::string_view::npos)
    r.plain = false;
  if (names_any(code, {"fetch", "XMLHttpRequest", "WebSocket"})) r.network = true;
  auto t = tokens(code, false);
  auto allowed = [&](const std::string& name) {
    if (one_of(name, {"http", "https", "net", "dgram", "tls", "http2", "node:http", "node:https", "node:net"}))
      r.network = true;
    return one_of(name, {"path", "util", "node:path", "node:util"}) ||
           (name.starts_with("./") && name.ends_with(".json") && relative_inside(name));
  };
  const std::initializer_list<std::string_view> keywords = {
      "return", "typeof", "in", "of", "case", "else", "do", "yield", "await", "new", "delete", "void", "instanceof"};
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (is(t, k, Token::Ident, "require")) {
      if (!(is(t, k + 1, Token::Punct, "(") && is(t, k + 2, Token::String) && is(t, k + 3, Token::Punct, ")") &&
            allowed(t[k + 2].text)))
        r.plain = false;
    } else if (is(t, k, Token::Ident, "import")) {
      if (is(t, k + 1, Token::Punct, "(")) {
        r.plain = false;
        continue;
      }
      std::size_t m = k + 1;
      while (m < t.size() && !is(t, m, Token::String) && !is(t, m, Token::Punct, ";")) ++m;
      if (!is(t, m, Token::String) || !allowed(t[m].text)) r.plain = false;
    } else if (is(t, k, Token::Punct, "[") && k > 0 &&
               ((t[k - 1].kind == Token::Ident && !one_of(t[k - 1].text, keywords)) || is(t, k - 1, Token::Punct, ")") ||
                is(t, k - 1, Token::Punct, "]"))) {
      // Access by a computed name: only a literal key is plain.
      bool literal_key = (is(t, k + 1, Token::String) || is(t, k + 1, Token::Number)) && is(t, k + 2, Token::Punct, "]");
      if (!literal_key) r.plain = false;
    }
  }
  return r;
}

// A substitution of Perl whose replacement is run as code: s/x/y/e.
bool perl_substitution_runs_code(std::string_view code) {
  for (std::size_t i = 0; i + 1 < code.size(); ++i) {
    if (code[i] != 's' || (i > 0 && (ident_char(code[i - 1]) || code[i - 1] == '$' || code[i - 1] == '@'))) continue;
    char d = code[i + 1];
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
    ++k;
    while (k < code.size() && code[k] >= 'a' && code[k] <= 'z') {
      if (code[k] == 'e') return true;
      ++k;
    }
  }
  return false;
}

CodeReading perl_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"system", "exec", "fork", "kill", "unlink", "rmdir", "rename", "link", "symlink", "chmod",
                       "chown", "truncate", "utime", "syscall", "socket", "connect", "eval", "do", "dump", "qx",
                       "sysopen", "pipe", "chdir", "remove_tree", "rmtree"}) ||
      code.find('`') != std::string_view::npos || perl_substitution_runs_code(code))
    r.plain = false;
  for (std::size_t at = code.find("open"); at != std::string_view::npos; at = code.find("open", at + 1)) {
    if ((at > 0 && ident_char(code[at - 1])) || (at + 4 < code.size() && ident_char(code[at + 4]))) continue;
    auto end = code.find(';', at);
    auto args = code.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (args.find_first_of(">|") != std::string_view::npos || args.find("+<") != std::string_view::npos)
      r.plain = false;
  }
  auto t = tokens(code, true);
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (!is(t, k, Token::Ident) || !one_of(t[k].text, {"use", "no", "require"})) continue;
    std::string name;
    std::size_t m = k + 1;
    while (is(t, m, Token::Ident) || is(t, m, Token::Punct, ":")) name += t[m++].text;
    if (name.empty() && t[k].text == "use" && is(t, m, Token::Number)) continue;  // use 5.010
    if (name.find("Socket") != std::string::npos || name.starts_with("LWP") || name.starts_with("HTTP") ||
        name.starts_with("Net::"))
      r.network = true;
    if (!one_of(name, {"strict", "warnings", "utf8", "feature", "integer", "constant", "vars", "List::Util",
                       "Scalar::Util", "Text::Wrap", "Time::Local", "Data::Dumper"}))
      r.plain = false;
  }
  return r;
}

CodeReading ruby_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"system", "exec", "spawn", "fork", "syscall", "eval", "instance_eval", "class_eval",
                       "module_eval", "instance_exec", "send", "__send__", "public_send", "const_get", "method",
                       "define_method", "binding", "ObjectSpace", "load", "require_relative", "Kernel", "Process",
                       "IO", "FileUtils", "Dir", "Pathname", "open", "trap", "Socket", "TCPSocket", "Net"}) ||
      code.find('`') != std::string_view::npos || code.find("%x") != std::string_view::npos)
    r.plain = false;
  for (std::size_t at = code.find("File"); at != std::string_view::npos; at = code.find("File", at + 1)) {
    if ((at > 0 && ident_char(code[at - 1])) || (at + 4 < code.size() && ident_char(code[at + 4]))) continue;
    auto rest = code.substr(at + 4);
    const std::initializer_list<std::string_view> reads = {
        ".read", ".readlines", ".foreach", ".exist?", ".basename", ".extname", ".dirname", ".join", ".file?",
        ".directory?", ".size"};
    if (!std::any_of(reads.begin(), reads.end(), [&](std::string_view m) {
          return rest.starts_with(m) && (rest.size() == m.size() || !ident_char(rest[m.size()]));
        }))
      r.plain = false;
  }
  auto t = tokens(code, true);
  for (std::size_t k = 0; k < t.size(); ++k)
    if (is(t, k, Token::Ident, "require") &&
        !(is(t, k + 1, Token::String) && one_of(t[k + 1].text, {"json", "set", "date", "time"})) &&
        !(is(t, k + 1, Token::Punct, "(") && is(t, k + 2, Token::String) &&
          one_of(t[k + 2].text, {"json", "set", "date", "time"})))
      r.plain = false;
  return r;
}

CodeReading php_code(std::string_view code) {
  CodeReading r;
  if (names_any(code, {"system", "exec", "shell_exec", "passthru", "popen", "proc_open", "pcntl_exec", "unlink",
                       "rmdir", "rename", "copy", "file_put_contents", "fopen", "fwrite", "fputs", "chmod", "chown",
                       "symlink", "link", "touch", "eval", "assert", "create_function", "call_user_func",
                       "call_user_func_array", "include", "include_once", "require", "require_once", "extract",
                       "parse_str", "curl_exec", "fsockopen", "stream_socket_client", "mail", "putenv", "ini_set",
                       "dl", "ReflectionFunction", "ReflectionMethod", "preg_replace_callback", "array_map",
                       "usort", "array_filter", "array_walk"}) ||
      code.find('`') != std::string_view::npos)
    r.plain = false;
  if (names_any(code, {"curl_exec", "fsockopen", "stream_socket_client"})) r.network = true;
  // A call through a variable: $f(...), or a function named by a string.
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] != '$') continue;
    std::size_t k = i + 1;
    while (k < code.size() && ident_char(code[k])) ++k;
    while (k < code.size() && code[k] == ' ') ++k;
    if (k > i + 1 && k < code.size() && (code[k] == '(' || code[k] == '[')) {
      if (code[k] == '(') r.plain = false;
    }
    if (k < code.size() && code[k] == '$') r.plain = false;
  }
  return r;
}

CodeReading awk_code(std::string_view code) {
  CodeReading r;
  std::string bare;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (code[i] == '|' && i + 1 < code.size() && code[i + 1] == '|') {
      ++i;
      continue;
    }
    bare.push_back(code[i]);
  }
  if (bare.find("system") != std::string::npos || bare.find('|') != std::string::npos ||
      bare.find(">>") != std::string::npos)
    r.plain = false;
  for (std::size_t at = bare.find('>'); at != std::string::npos; at = bare.find('>', at + 1)) {
    std::size_t k = at + 1;
    while (k < bare.size() && bare[k] == ' ') ++k;
    if (k < bare.size() && bare[k] == '"') r.plain = false;
  }
  return r;
}

}  // namespace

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
