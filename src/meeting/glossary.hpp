#pragma once
// Names, acronyms and model numbers from the meeting profile, told to the
// speech recognition services so that they spell them right.
#include <string>
#include <vector>

#include "meeting/profile.hpp"

namespace trovik::meeting {

// At most 40 terms of 3 to 30 characters, in order of first appearance,
// each once (compared in lower case); none when skip_context is set.
std::vector<std::string> build_glossary(const MeetingProfile& profile);
// The first 600 characters of "Glossary: a, b." or the empty text.
std::string glossary_prompt(const std::vector<std::string>& terms);

}  // namespace trovik::meeting
