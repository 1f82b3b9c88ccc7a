#pragma once
// The backend's writing area as the fake keeps it: per account (the bearer
// token of the request) a word set and the picky and turned-off-rules
// preferences. Not thread-safe; the fake calls it under its own lock.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

namespace trovik::fakes {

struct AreaReply {
  unsigned status = 200;
  nlohmann::json body;
};

class WritingArea {
 public:
  // nullopt when the path is outside "/api/writing/".
  std::optional<AreaReply> answer(const std::string& method, const std::string& path,
                                  const std::optional<std::string>& authorization, const std::string& body);
  void reset() { accounts_.clear(); }

 private:
  struct Account {
    std::set<std::string> words;
    nlohmann::json prefs = {{"picky", false}, {"disabledRules", nlohmann::json::array()}};
  };
  AreaReply dictionary(Account& account, const std::string& method, const std::string& body);
  AreaReply word(Account& account, const std::string& method, const std::string& encoded);
  AreaReply prefs(Account& account, const std::string& method, const std::string& body);

  std::map<std::string, Account> accounts_;
};

}  // namespace trovik::fakes
