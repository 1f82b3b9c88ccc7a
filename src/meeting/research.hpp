#pragma once
// The research brief: the links the user added to the profile are read, the
// model writes a private briefing from them, and the profile keeps the brief,
// the links read and any of its empty fields the pages could fill.
#include <optional>
#include <string>
#include <vector>

#include "meeting/profile.hpp"
#include "util/error.hpp"

namespace trovik::meeting {

// At most 8 trimmed links that begin with "http://" or "https://".
std::vector<std::string> research_links(const std::vector<std::string>& urls);

// The saved profile, or the error of the run.
util::Result<MeetingProfile> meeting_research(const MeetingServices& services,
                                              const std::vector<std::string>& urls);

// The brief the model's reply gives, and the fields it fills.
struct BriefReply {
  std::string research;
  std::optional<std::string> about, projects, session;
};
BriefReply read_brief_reply(const std::string& reply);

}  // namespace trovik::meeting
