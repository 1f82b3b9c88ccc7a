/*
 * Picks likely names, acronyms and model numbers out of the profile's free text and formats them
 * as a prompt. The fields are joined into one source and split into pieces; each piece is stripped
 * to a candidate word and judged by its capitals, digits and place in the sentence. Accepted words
 * are collected once each, regardless of letter case, and the list is later joined into a
 * length-limited line.
 */
#include "meeting/glossary.hpp"

#include <set>
#include <string_view>

#include "util/text.hpp"

namespace trovik::meeting {
namespace {

constexpr std::size_t kMaxTerms = 40;
// Applies to each profile field separately, so one long field cannot crowd out the others.
constexpr std::size_t kSourceChars = 6'000;
constexpr std::size_t kPromptChars = 600;

bool is_separator(char32_t c) {
  if (util::is_unicode_space(c)) return true;
  switch (c) {
    // Full stops, slashes and hyphens are absent here, so "Node.js" and "CI/CD" stay in one piece.
    case '"': case '#': case '(': case ')': case '*': case ',': case ';': case '[': case ']': case '|':
      return true;
    default:
      return false;
  }
}

// Neighbouring separators leave empty pieces between them: "a, b" gives "a", "" and "b". is_term
// later rejects the empty ones by length.
std::vector<std::string> split_pieces(const std::string& text) {
  std::vector<std::string> pieces(1);
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (is_separator(c)) pieces.emplace_back();
    else pieces.back() += bytes;
  });
  return pieces;
}

bool ends_sentence(const std::string& piece) {
  if (piece.empty()) return false;
  char last = piece.back();
  return last == '.' || last == ':' || last == '!' || last == '?';
}

bool kept_at_ends(char32_t c) { return util::is_alphanumeric(c) || c == '+' || c == '.'; }

// Strips other punctuation from both ends but keeps plus signs and leading dots, so "C++." gives
// "C++" and ".NET" stays whole.
std::string candidate_word(const std::string& piece) {
  std::vector<std::pair<char32_t, std::string_view>> chars;
  util::for_each_char(piece, [&](char32_t c, std::string_view bytes) { chars.emplace_back(c, bytes); });
  std::size_t begin = 0, end = chars.size();
  while (begin < end && !kept_at_ends(chars[begin].first)) ++begin;
  while (end > begin && !kept_at_ends(chars[end - 1].first)) --end;
  while (end > begin && chars[end - 1].first == '.') --end;
  std::string word;
  for (std::size_t i = begin; i < end; ++i) word += chars[i].second;
  return word;
}

bool is_term(const std::string& word, bool sentence_start) {
  std::size_t count = 0, upper = 0;
  bool letter = false, digit = false, inner_capital = false, first_upper = false;
  util::for_each_char(word, [&](char32_t c, std::string_view) {
    bool is_upper = util::is_uppercase(c);
    if (is_upper) ++upper;
    if (util::is_alphabetic(c)) letter = true;
    if (c >= '0' && c <= '9') digit = true;
    if (count == 0) first_upper = is_upper;
    else if (is_upper) inner_capital = true;
    ++count;
  });
  if (count < 3 || count > 30 || !letter) return false;
  if (word.find("://") != std::string::npos || word.find('@') != std::string::npos) return false;
  // A digit, or a capital after the first character, is enough anywhere in a sentence: "GPT4",
  // "iPhone", "SQL".
  if (digit || inner_capital) return true;
  // A word that gets here has no capital beyond its first character. "Kafka" in "we use Kafka"
  // passes, while "Deploy" opening a sentence does not, since its capital says nothing there.
  if ((upper < 2 || count >= 9) && !(first_upper && !sentence_start)) return false;
  return true;
}

}  // namespace

std::vector<std::string> build_glossary(const MeetingProfile& profile) {
  if (profile.skip_context) return {};
  std::string source;
  bool first = true;
  // The order decides which terms survive the limit of 40, with the session's own context first.
  for (const std::string* field : {&profile.session_context, &profile.projects, &profile.about, &profile.research}) {
    std::string text = util::lossy_utf8(*field);
    // Keeps the last word of one field from merging with the first of the next.
    if (!first) source += '\n';
    first = false;
    source += util::first_chars(util::trim_unicode(text), kSourceChars);
  }
  std::vector<std::string> terms;
  std::set<std::string> seen;
  auto pieces = split_pieces(source);
  for (std::size_t i = 0; i < pieces.size() && terms.size() < kMaxTerms; ++i) {
    bool sentence_start = i == 0 || ends_sentence(pieces[i - 1]);
    std::string word = candidate_word(pieces[i]);
    if (!is_term(word, sentence_start)) continue;
    // The first spelling met is the one kept: "Kafka" followed by "KAFKA" yields "Kafka".
    if (seen.insert(util::lower_text(word)).second) terms.push_back(word);
  }
  return terms;
}

std::string glossary_prompt(const std::vector<std::string>& terms) {
  if (terms.empty()) return "";
  std::string joined;
  for (const auto& t : terms) joined += (joined.empty() ? "" : ", ") + t;
  std::string prompt = "Glossary: " + joined + ".";
  return std::string(util::first_chars(prompt, kPromptChars));
}

}  // namespace trovik::meeting
