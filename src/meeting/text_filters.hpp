#pragma once
// The filters a transcribed chunk passes before it reaches the transcript:
// repeated word runs, texts speech recognition makes up from silence, and the
// other side's speech picked up again by the microphone.
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace trovik::meeting {

// Without the leading and trailing characters that are neither letters nor digits.
std::string trim_to_alphanumeric(std::string_view text);
// Lower-case pieces between characters that are neither letters nor digits,
// longer than two bytes.
std::set<std::string> word_set(std::string_view text);
// Shared words over the smaller set; 0 when either has none.
float word_overlap(std::string_view a, std::string_view b);
// Immediately repeated runs of 1 to 8 words collapsed; nothing for an empty
// text or one that was mostly repetition.
std::optional<std::string> drop_repeated_text(std::string_view text);
bool is_hallucinated_text(std::string_view text);

}  // namespace trovik::meeting
