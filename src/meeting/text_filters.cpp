/*
 * Cleans up recognised speech and scores how alike two texts are. Text is walked character by
 * character through util::for_each_char, so cuts fall between whole characters and not inside one.
 * Words are compared in lower case without the marks around them, while the caller gets the
 * surviving words back in their original spelling. drop_repeated_text gets its comparison keys
 * from trim_to_alphanumeric, and word_overlap rests on word_set. Nothing is remembered between
 * calls.
 */
#include "meeting/text_filters.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "util/text.hpp"

namespace trovik::meeting {
namespace {

std::vector<std::string> whitespace_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (util::is_unicode_space(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += bytes;
    }
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

}  // namespace

std::string trim_to_alphanumeric(std::string_view raw) {
  std::string text = util::lossy_utf8(raw);
  std::size_t begin = std::string::npos, end = 0;
  util::for_each_char(text, [&](char32_t c, std::string_view bytes) {
    if (!util::is_alphanumeric(c)) return;
    auto at = static_cast<std::size_t>(bytes.data() - text.data());
    // begin is set once and end moves on with each letter or digit, so marks inside stay: for
    // "(don't)" they end at 1 and 6, which cuts out "don't".
    if (begin == std::string::npos) begin = at;
    end = at + bytes.size();
  });
  return begin == std::string::npos ? "" : text.substr(begin, end - begin);
}

std::set<std::string> word_set(std::string_view text) {
  std::set<std::string> words;
  std::string piece;
  auto flush = [&] {
    // The limit counts bytes, not letters: "we" is left out, but a two-letter Cyrillic word takes
    // four bytes and is kept.
    if (piece.size() > 2) words.insert(piece);
    piece.clear();
  };
  util::for_each_char(util::lower_text(text), [&](char32_t c, std::string_view bytes) {
    if (util::is_alphanumeric(c)) piece += bytes;
    else flush();
  });
  flush();
  return words;
}

float word_overlap(std::string_view a, std::string_view b) {
  auto wa = word_set(a), wb = word_set(b);
  if (wa.empty() || wb.empty()) return 0.0f;
  std::size_t common = 0;
  for (const auto& w : wa) common += wb.count(w);
  // Dividing by the smaller set lets a short fragment of a long text score high: sets of 3 and 10
  // words with 2 in common give 0.67.
  return static_cast<float>(common) / static_cast<float>(std::min(wa.size(), wb.size()));
}

std::optional<std::string> drop_repeated_text(std::string_view raw) {
  std::string text = util::lossy_utf8(raw);
  std::vector<std::string> words = whitespace_words(text);
  if (words.empty()) return std::nullopt;
  const std::size_t before = words.size();
  std::vector<std::string> keys;
  for (const auto& w : words) keys.push_back(util::lower_text(trim_to_alphanumeric(w)));
  // Longer runs go first, and j stays put after an erase so that a third copy is caught too.
  // Twelve times "yes" shrinks to 6, 3, 2 and then 1 word; 3 x 1 is below 12, so the text is
  // refused.
  for (std::size_t n = 8; n >= 1; --n) {
    std::size_t j = 0;
    while (j + 2 * n <= words.size()) {
      bool repeated = true;
      // A word of punctuation alone has an empty key and never counts as a repeat.
      for (std::size_t k = 0; k < n && repeated; ++k)
        repeated = !keys[j + k].empty() && keys[j + k] == keys[j + k + n];
      if (repeated) {
        auto from = static_cast<std::ptrdiff_t>(j + n), to = static_cast<std::ptrdiff_t>(j + 2 * n);
        words.erase(words.begin() + from, words.begin() + to);
        keys.erase(keys.begin() + from, keys.begin() + to);
      } else {
        ++j;
      }
    }
  }
  if (before < 10 || 3 * words.size() >= before) return join(words);
  return std::nullopt;
}

bool is_hallucinated_text(std::string_view raw) {
  static const std::array<const char*, 14> kPhrases = {
      "so",    "um",        "uh",        "you",       "bye",       "okay",                "music",
      "thanks", "silence", "applause", "thank you", "thank you very much", "thanks for watching",
      "thank you for watching"};
  std::string kept;
  // Punctuation vanishes without leaving a space, which is why the parts searched for below are
  // spelled without dots.
  util::for_each_char(util::lower_text(raw), [&](char32_t c, std::string_view bytes) {
    if (util::is_alphanumeric(c) || util::is_unicode_space(c)) kept += bytes;
  });
  std::string folded = join(whitespace_words(kept));
  if (folded.empty()) return true;
  // A phrase has to be the entire text: "Thank you!" is refused, "thank you for coming" passes.
  if (std::any_of(kPhrases.begin(), kPhrases.end(), [&](const char* p) { return folded == p; })) return true;
  for (const char* part : {"subtitles by", "amaraorg", "please subscribe"})
    if (folded.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace trovik::meeting
