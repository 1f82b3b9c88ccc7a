/*
 * Downloads a page and reduces it to a title and plain text. fetch_page_text filters by content
 * type, collects the body through download callbacks and repairs it to valid UTF-8. HTML then goes
 * to html_page_text, which drops scripts and the like, turns tags into spaces or line feeds,
 * decodes entities and folds white space; other text is returned as it is, with an empty title.
 * cap_page_text is a separate step that fetch_page_text does not apply.
 */
#include "web_page/page_text.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

#include "net/http_client.hpp"
#include "util/text.hpp"

namespace trovik::web_page {
namespace {

constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) NolariZuvavez/1.0";
constexpr std::chrono::milliseconds kTimeout{15'000};
constexpr const char* kNothingReadable = "Nothing readable on that page";
constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;

const std::array<const char*, 27> kBlockTags = {"p",     "br",    "li",     "ul",     "ol",      "h1",      "h2",
                                                "h3",    "h4",    "h5",     "h6",     "tr",      "td",      "th",
                                                "dd",    "dt",    "hr",     "div",    "nav",     "pre",     "main",
                                                "aside", "table", "header", "footer", "section", "article"};

bool is_block(std::string_view name) {
  if (name == "blockquote") return true;
  return std::any_of(kBlockTags.begin(), kBlockTags.end(), [&](const char* t) { return name == t; });
}

// Changes ASCII letters only, so the result is as long as the input and an offset found in it also
// fits the original. html_page_text and page_title search the lowered copy and slice the body on
// that basis; full Unicode lowering could shift the offsets.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string valid(std::string_view s) { return util::lossy_utf8(s); }

// A word is held back until white space or the end of the text completes it, and a space goes only
// between two words, so none is left at either end.
std::string fold_words(const std::string& text) {
  std::string out, word;
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (util::is_unicode_space(c)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word += bytes;
    }
  });
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Collapses spaces but keeps up to two line feeds in a row, which is one blank line. Spaces after
// a line feed are dropped without resetting the count, so "a\n \n \nb" becomes "a\n\nb"; only a
// visible character resets it.
std::string fold_space(const std::string& text) {
  std::string out;
  bool after_space = false;
  int line_feeds = 0;
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (c == '\n') {
      if (++line_feeds <= 2) out += '\n';
      after_space = false;
    } else if (util::is_unicode_space(c)) {
      if (!after_space && !(!out.empty() && out.back() == '\n')) out += ' ';
      after_space = true;
    } else {
      out += bytes;
      line_feeds = 0;
      after_space = false;
    }
  });
  return out;
}

// Positions come from the lowered copy and the text from the body, so the title keeps its case.
// The search for ">" steps over attributes. A missing start tag, ">" or end tag gives an empty
// title.
std::string page_title(std::string_view body, const std::string& lower) {
  auto open = lower.find("<title");
  if (open == std::string::npos) return "";
  auto gt = lower.find('>', open);
  if (gt == std::string::npos) return "";
  auto close = lower.find("</title>", gt + 1);
  if (close == std::string::npos) return "";
  return fold_words(valid(decode_html_entities(std::string(body.substr(gt + 1, close - gt - 1)))));
}

std::string trimmed(const std::string& s) { return std::string(util::trim_unicode(s)); }

// Appends a chunk of a body that ends at `limit` bytes, cut back to the start
// of a UTF-8 character; false once the limit is reached.
bool append_within(std::string& body, std::string_view chunk, std::size_t limit) {
  // Strictly less: a chunk that fills the body exactly to the limit also returns false. The body
  // is therefore below the limit at each further call, and the subtraction below cannot wrap.
  if (body.size() + chunk.size() < limit) {
    body += chunk;
    return true;
  }
  body += chunk.substr(0, limit - body.size());
  // Steps back over continuation bytes to find the last lead byte. If the limit falls after two
  // bytes of E2 82 AC, the lead E2 calls for 3 bytes, only 2 are present, and both are removed.
  std::size_t end = body.size();
  while (end > 0 && (static_cast<unsigned char>(body[end - 1]) & 0xC0) == 0x80) --end;
  // end - 1 now starts the last character; keep it only when it is whole.
  if (end > 0) {
    auto lead = static_cast<unsigned char>(body[end - 1]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (body.size() - (end - 1) < len) body.resize(end - 1);
  }
  return false;
}

}  // namespace

// Makes one pass over the text for each table row. Matching is exact and case-sensitive, and an
// entity that is not in the table stays as written.
std::string decode_html_entities(std::string text) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&nbsp;", " "},   {"&amp;", "&"},    {"&lt;", "<"},     {"&gt;", ">"},     {"&quot;", "\""},
      {"&#39;", "'"},    {"&apos;", "'"},   {"&#8217;", "'"},  {"&#8216;", "'"},  {"&#8220;", "\""},
      {"&#8221;", "\""}, {"&ndash;", "-"},  {"&mdash;", "-"},
  };
  for (const auto& [entity, replacement] : kEntities) {
    std::string out;
    std::string_view e(entity);
    std::size_t from = 0, at;
    while ((at = text.find(e, from)) != std::string::npos) {
      out.append(text, from, at - from);
      out += replacement;
      from = at + e.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
  }
  return text;
}

std::string cap_page_text(std::string_view text) {
  std::string valid_text = valid(text);
  std::size_t count = 0, cut = std::string::npos;
  util::for_each_char(valid_text, [&](char32_t, std::string_view bytes) {
    // The view handed in points into valid_text, so the pointer difference is the byte offset of
    // the first character past the cap. A text of exactly 12,000 characters never gets here and is
    // returned whole.
    if (count == kPageTextCap && cut == std::string::npos)
      cut = static_cast<std::size_t>(bytes.data() - valid_text.data());
    ++count;
  });
  if (count <= kPageTextCap) return valid_text;
  return valid_text.substr(0, cut) + "\n\u2026[truncated at " + std::to_string(kPageTextCap) + " characters]";
}

std::pair<std::string, std::string> html_page_text(std::string_view body) {
  static const std::pair<const char*, const char*> kDropped[] = {
      {"<script", "</script>"}, {"<style", "</style>"}, {"<noscript", "</noscript>"}, {"<svg", "</svg>"},
      {"<!--", "-->"},
  };
  std::string lower = ascii_lower(body);
  std::string title = page_title(body, lower);
  std::string out;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '<') {
      auto next = body.find('<', i);
      if (next == std::string_view::npos) next = body.size();
      out.append(body.substr(i, next - i));
      i = next;
      continue;
    }
    bool dropped = false;
    // Only the start of the tag is compared, so attributes may follow. The content goes along with
    // the tags; when the closing part is missing, the rest of the body is dropped.
    for (const auto& [open, close] : kDropped) {
      if (lower.compare(i, std::string_view(open).size(), open) != 0) continue;
      auto end = lower.find(close, i);
      i = end == std::string::npos ? body.size() : end + std::string_view(close).size();
      dropped = true;
      break;
    }
    if (dropped) continue;
    auto gt = lower.find('>', i);
    // A tag without ">" runs to the end of the body, which also ends the loop.
    std::size_t tag_end = gt == std::string::npos ? body.size() : gt;
    // Skips "<" and "/" so that start and end tags read alike: "</p>" and "<p class=x>" both give
    // the name "p".
    std::size_t n = i;
    while (n < tag_end && lower[n] == '<') ++n;
    while (n < tag_end && lower[n] == '/') ++n;
    std::size_t name_start = n;
    while (n < tag_end && std::isalnum(static_cast<unsigned char>(lower[n]))) ++n;
    // A block tag breaks the line; another tag leaves a space, unless one is already there, so the
    // words around it stay apart.
    if (is_block(std::string_view(lower).substr(name_start, n - name_start))) out += '\n';
    else if (out.empty() || out.back() != ' ') out += ' ';
    i = gt == std::string::npos ? body.size() : gt + 1;
  }
  // The order matters. Entities are decoded once the tags are gone, so "&lt;p&gt;" shows up as
  // "<p>" instead of being taken for a tag. Folding comes after decoding so that white space from
  // entities is folded too, and it needs the valid UTF-8 made just before.
  return {title, trimmed(fold_space(valid(decode_html_entities(out))))};
}

std::pair<std::string, std::string> fetch_page_text(const std::string& url) {
  net::HttpClient client(net::ClientOptions{kTimeout, kTimeout});
  net::HttpRequest request;
  request.url = url;
  request.headers.emplace_back("User-Agent", kUserAgent);
  // Set by on_start during the download and read again afterwards; the lambdas hold it by
  // reference and see its current value. Empty means no usable content type, which is_text
  // accepts.
  std::string type;
  auto has = [&](const char* s) { return type.find(s) != std::string::npos; };
  auto is_text = [&] { return type.empty() || has("html") || has("text/") || has("json") || has("xml"); };
  net::DownloadHandlers handlers;
  // A link to a video or an archive is refused from its headers, before its body.
  handlers.on_start = [&](const net::DownloadStart& start) {
    // Wraps the announced headers in a response with an empty body just to use its header lookup.
    net::HttpResponse announced{start.status, *start.headers, {}};
    if (auto header = announced.header("content-type")) {
      // A value with a byte outside printable ASCII and tab is ignored, as if the header were
      // absent.
      bool visible = std::all_of(header->begin(), header->end(),
                                 [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
      if (visible) type = ascii_lower(*header);
    }
    return is_text();
  };
  // A page ends at 4 MiB: the callers keep far less, and an endless body
  // must not fill the memory.
  std::string streamed;
  handlers.on_body = [&](std::string_view chunk, std::uint64_t) { return append_within(streamed, chunk, kBodyLimit); };
  auto result = client.download(request, handlers);
  if (auto* error = std::get_if<net::TransportError>(&result)) throw std::runtime_error(error->message);
  auto& response = std::get<net::Download>(result).response;
  // Tested before the type, so an error status is reported as such even when its content type is
  // not text.
  if (!response.success()) throw std::runtime_error("HTTP " + std::to_string(response.status));
  if (!is_text()) throw std::runtime_error("not a text page (" + type + ")");
  response.body = std::move(streamed);
  std::string body = valid(response.body);
  std::string_view lead = util::trim_unicode(body);
  // The first visible character decides when the type does not name HTML, so an XML document, or
  // plain text that starts with "<", is also stripped of tags.
  bool html = has("html") || (!lead.empty() && lead.front() == '<');
  if (!html) {
    if (lead.empty()) throw std::runtime_error(kNothingReadable);
    return {"", body};
  }
  auto page = html_page_text(body);
  // A page made up of scripts and markup alone ends here, even if it has a title.
  if (page.second.empty()) throw std::runtime_error(kNothingReadable);
  return page;
}

}  // namespace trovik::web_page
