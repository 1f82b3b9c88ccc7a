#pragma once
// A read that is costly and asked for often (a page polling it): at most one
// runs at a time, and every call that arrives while it runs gets its answer.
#include <string>
#include <type_traits>

#include "dispatch/command.hpp"
#include "dispatch/record.hpp"

namespace trovik::dispatch {

namespace detail {
CommandRow single_flight_row(std::string name, std::function<nlohmann::ordered_json()> read);
}

// A Deferred row whose `read` runs on the blocking pool. A call that arrives
// while a read runs waits for that read's answer (or its error) instead of
// starting another. The row's result is typed from what `read` returns.
template <class F>
CommandRow single_flight(std::string name, F read) {
  using R = std::remove_cvref_t<std::invoke_result_t<F&>>;
  auto row = detail::single_flight_row(std::move(name), [read = std::move(read)]() mutable { return member_json(read()); });
  row.result = ts_type_of<R>();
  row.records = records_named_by<R>();
  return row;
}

}  // namespace trovik::dispatch
