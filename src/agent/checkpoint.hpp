#pragma once
// One small file per run source recording where a run stands, so a later
// run of the same source can take it up.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/ledger.hpp"

namespace trovik::agent {

struct RunCheckpoint {
  std::uint32_t version = 1;
  std::string source, task, status;
  std::uint64_t updated_at_ms = 0;
  RunLedger ledger;  // as restored: resumed_after holds the snapshot's steps
};

std::uint64_t now_epoch_ms();
std::filesystem::path runs_dir();
std::filesystem::path checkpoint_path(const std::string& source);
std::string checkpoint_json(const std::string& source, const std::string& task, const std::string& status,
                            const RunLedger& ledger, std::uint64_t now_ms);
void save_checkpoint(const std::string& source, const std::string& task, const std::string& status,
                     const RunLedger& ledger);
void delete_checkpoint(const std::string& source);
std::optional<RunCheckpoint> parse_checkpoint(std::string_view text);
std::optional<RunCheckpoint> load_checkpoint(const std::string& source);
bool is_resumable(const RunCheckpoint& cp, std::uint64_t now_ms);
void prune_stale_checkpoints();

}  // namespace trovik::agent
