#pragma once
// A store file that holds one record, and the one way to change it:
// `update` reads, changes and writes under one lock, so two writers never
// lose each other's change, and a file that is there but cannot be read is
// never written over (the change fails with the system's text instead).
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "store/store.hpp"
#include "util/error.hpp"

namespace trovik::store {

template <class T>
struct RecordFormat {
  // Nothing when there is no configuration folder.
  std::function<std::optional<std::filesystem::path>()> path;
  // Nothing for a file that is not a record: the defaults then apply, and
  // the next save keeps the file beside the new one as "<name>.invalid".
  std::function<std::optional<T>(const std::string&)> parse;
  std::function<std::string(const T&)> text;
  // Put before the system's text of a failed save ("Failed to save profile: ").
  std::string save_failed;
  std::function<T()> defaults = [] { return T{}; };
  // Read once per process and served from memory, or read anew every time.
  bool cached = true;
  // A cached store whose defaults must hold across restarts (a pairing code):
  // the first load writes them when the file is missing or not a record.
  bool write_defaults = false;
};

// The file of a store kept in memory and saved from there (the agent's
// memory, the link statistics, the connection state): how it last read,
// and what a save must do first. Not locked: its store's lock guards it.
class StoreFile {
 public:
  // The file's text; nothing when it is missing or cannot be read (logged
  // once while it stays so).
  std::optional<std::string> read(const std::filesystem::path& path);
  // The text read held no record of the store: it is kept aside before the
  // next save.
  void not_a_record() { malformed_ = true; }
  // Before a save: the read's error while the file could not be read ("could
  // not read {name}: {text}"; it is never written over); a file that held no
  // record is kept aside first.
  util::Result<void> prepare_save(const std::filesystem::path& path);
  // The read's error as prepare_save gives it, without keeping anything aside.
  util::Result<void> readable(const std::filesystem::path& path) const;
  bool unreadable() const { return unreadable_.has_value(); }
  void reset() { *this = StoreFile{}; }

 private:
  std::optional<util::Error> unreadable_;
  bool malformed_ = false;
};

// The parts that do not depend on the record's type.
namespace record_store {
// "could not read {file name}: {text}", the part of a save's error that says
// the stored file could not be read.
std::string unreadable_text(const std::filesystem::path& path, const util::Error& error);
// One log line when a store's file could not be read.
void log_unreadable(const std::filesystem::path& path, const util::Error& error);
}  // namespace record_store

template <class T>
class RecordStore {
 public:
  explicit RecordStore(RecordFormat<T> format) : format_(std::move(format)) {}

  // The stored record; the defaults when the file is missing, not a record,
  // or cannot be read (for this run: saves then still leave the file alone).
  T load() {
    if (!format_.cached) {
      auto read = read_current(format_.path());
      std::lock_guard lock(cache_lock_);
      return settle(read);
    }
    if (format_.write_defaults) return load_writing_defaults();
    std::lock_guard lock(cache_lock_);
    if (!cache_) cache_ = settle(read_current(format_.path()));
    return *cache_;
  }

  // The stored record as `load` gives it, or why the file cannot be read
  // ("could not read {name}: {text}"): for a command that shows the record
  // and must not show the defaults in place of what the user stored.
  util::Result<T> read() {
    auto path = format_.path();
    if (format_.cached) {
      std::lock_guard lock(cache_lock_);
      if (cache_ && state_ != State::Unreadable) return *cache_;
      auto current = read_current(path);
      T record = settle(current);
      if (!current) return util::fail(record_store::unreadable_text(*path, current.error()));
      cache_ = record;
      return record;
    }
    auto current = read_current(path);
    std::lock_guard lock(cache_lock_);
    T record = settle(current);
    if (!current) return util::fail(record_store::unreadable_text(*path, current.error()));
    return record;
  }

  // Reads the record (a fresh read while the last one failed), applies
  // `change` to a copy and writes it, all under the store's lock, and
  // answers what is stored then. `change` returns void (always written),
  // bool (written only when true) or util::Result<void> (an error is
  // answered and nothing written). Does the file's I/O on the calling
  // thread, so it never runs on the GUI thread.
  template <class F>
  util::Result<T> update(F&& change) {
    std::lock_guard serial(update_lock_);
    auto path = format_.path();
    auto current = current_record(path);
    if (!current) return std::unexpected(current.error());
    T next = current->record;
    using Answer = std::invoke_result_t<F&, T&>;
    if constexpr (std::is_same_v<Answer, bool>) {
      if (!change(next)) return current->record;
    } else if constexpr (std::is_same_v<Answer, util::Result<void>>) {
      if (auto changed = change(next); !changed) return std::unexpected(changed.error());
    } else {
      change(next);
    }
    if (!path) return util::fail("No config directory available");
    if (current->malformed)
      if (auto kept = keep_aside(*path); !kept) return util::fail(format_.save_failed + kept.error().message);
    if (auto written = write_file_atomic(*path, format_.text(next)); !written)
      return util::fail(format_.save_failed + written.error().message);
    std::lock_guard lock(cache_lock_);
    state_ = State::Read;
    if (format_.cached) cache_ = next;
    return next;
  }

 private:
  struct Current {
    T record;
    bool malformed = false;
    bool missing = false;
  };
  enum class State { Unknown, Read, Malformed, Unreadable };

  // What the file holds: the record, the defaults when it is missing or not
  // a record, or the read's error.
  util::Result<Current> read_current(const std::optional<std::filesystem::path>& path) {
    if (!path) return Current{format_.defaults(), false, true};
    auto text = read_file(*path);
    if (!text) return std::unexpected(text.error());
    if (!*text) return Current{format_.defaults(), false, true};
    if (auto parsed = format_.parse(**text)) return Current{std::move(*parsed)};
    return Current{format_.defaults(), true};
  }

  // Notes how the read went (one log line when the file turns unreadable)
  // and gives the record to serve. Called with cache_lock_ held.
  T settle(const util::Result<Current>& read) {
    if (read) {
      state_ = read->malformed ? State::Malformed : State::Read;
      return read->record;
    }
    if (state_ != State::Unreadable) record_store::log_unreadable(*format_.path(), read.error());
    state_ = State::Unreadable;
    return format_.defaults();
  }

  // The first load of a store that writes its defaults: under the update
  // lock, so that no change lands between the read and the write.
  T load_writing_defaults() {
    {
      std::lock_guard lock(cache_lock_);
      if (cache_) return *cache_;
    }
    std::lock_guard serial(update_lock_);
    auto path = format_.path();
    auto read = read_current(path);
    std::lock_guard lock(cache_lock_);
    if (cache_) return *cache_;
    cache_ = settle(read);
    if (path && read && (read->missing || read->malformed)) {
      // Unwritable: the defaults hold in memory for this run.
      auto kept = read->malformed ? keep_aside(*path) : util::Result<void>{};
      if (kept && write_file_atomic(*path, format_.text(*cache_))) state_ = State::Read;
    }
    return *cache_;
  }

  // The record a change starts from: the cached one while the file was read,
  // else the file read now; an error while it still cannot be read.
  util::Result<Current> current_record(const std::optional<std::filesystem::path>& path) {
    if (format_.cached) {
      std::lock_guard lock(cache_lock_);
      if (cache_ && state_ != State::Unreadable) return Current{*cache_, state_ == State::Malformed};
    }
    auto read = read_current(path);
    std::lock_guard lock(cache_lock_);
    T record = settle(read);
    if (!read) return util::fail(format_.save_failed + record_store::unreadable_text(*path, read.error()));
    if (format_.cached) cache_ = record;
    return read;
  }

  RecordFormat<T> format_;
  // Held across a whole read-change-write; loads never wait for it.
  std::mutex update_lock_;
  // Held only to copy or replace the cache and the read state (and over the
  // first read of a cached store, so concurrent first loads read once).
  std::mutex cache_lock_;
  std::optional<T> cache_;
  State state_ = State::Unknown;
};

}  // namespace trovik::store
