#pragma once
// A command row made from its handler's own types. The handler takes its
// arguments as a struct described by a field list (keys as the page sends
// them, in the order they are read) and returns its result as a C++ value:
//
//   struct GitStatusArgs { std::string repo_path; };
//   record_fields(const GitStatusArgs*) -> {"GitStatusArgs", {{"repoPath", &GitStatusArgs::repo_path}}}
//   dispatch::command("git_status", Thread::Blocking,
//                     [](const GitStatusArgs& a) { return git_status(a.repo_path); })
//
// The struct is read once before the handler runs, each key with the
// dispatcher's own errors (a missing required key, a value of another type,
// a bytes payload; an `optional` member is a key the page may leave out or
// send as null). The result is written by its record's list; a
// util::Result's error rejects the call with its text. The row's argument
// keys, its result type on the page and the records they name all come from
// the same types, so the page's bindings are rendered from them.
//
// A handler takes (), (Invocation&), (const Args&) or (Invocation&, const Args&)
// (or Args, or Args&&, to move out of them).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "dispatch/command.hpp"
#include "dispatch/record.hpp"

namespace trovik::dispatch {

// The argument struct of a command as its call holds it, read in the order
// of its list.
template <class A>
A read_args(const Invocation& inv) {
  A out{};
  for (const auto& f : fields_of<A>().fields) {
    const json* v = inv.payload_member(f.key);
    if (!v || (f.optional_member && v->is_null())) {
      if (f.optional_member) continue;
      throw ArgError(f.key, "command " + inv.command() + " missing required key " + f.key);
    }
    try {
      f.read(out, *v, {});
    } catch (const std::exception& e) {
      throw ArgError(f.key, e.what());
    }
  }
  return out;
}

namespace detail {

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...) const> {
  using result = R;
  using params = std::tuple<std::remove_cvref_t<P>...>;
};
template <class C, class R, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (C::*)(P...) const> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using result = R;
  using params = std::tuple<std::remove_cvref_t<P>...>;
};

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<util::Result<T>> : std::true_type {};

template <class R>
struct Answered {
  using type = R;
};
template <class T>
struct Answered<util::Result<T>> {
  using type = T;
};

// The argument struct among a handler's parameters (after an Invocation&), or void.
template <class Params>
struct ArgsOf {
  using type = void;
};
template <class A, class... Extra>
requires DescribedRecord<A>
struct ArgsOf<std::tuple<A, Extra...>> {
  using type = A;
};
template <class A, class... Extra>
requires DescribedRecord<A>
struct ArgsOf<std::tuple<Invocation, A, Extra...>> {
  using type = A;
};

template <class F>
using HandlerArgs = typename ArgsOf<typename Signature<F>::params>::type;

template <class Params>
constexpr bool takes_invocation() {
  if constexpr (std::tuple_size_v<Params> == 0)
    return false;
  else
    return std::is_same_v<std::tuple_element_t<0, Params>, Invocation>;
}

// Calls the handler with what it takes; `extra` goes after the arguments.
template <class F, class A, class... Extra>
decltype(auto) call(F& handler, Invocation& inv, Extra&&... extra) {
  constexpr bool with_inv = takes_invocation<typename Signature<F>::params>();
  if constexpr (std::is_void_v<A>) {
    if constexpr (with_inv)
      return handler(inv, std::forward<Extra>(extra)...);
    else
      return handler(std::forward<Extra>(extra)...);
  } else {
    // Handed over as an rvalue: a handler may take it by value, or as A&&, to move out of it.
    A args = read_args<A>(inv);
    if constexpr (with_inv)
      return handler(inv, std::move(args), std::forward<Extra>(extra)...);
    else
      return handler(std::move(args), std::forward<Extra>(extra)...);
  }
}

template <class R>
nlohmann::ordered_json answer_json(R&& value) {
  using V = std::remove_cvref_t<R>;
  if constexpr (std::is_same_v<V, Never>) {
    throw std::logic_error("a command that never answers returned");
  } else if constexpr (IsResult<V>::value) {
    if (!value) throw CommandError(std::move(value.error().message));
    if constexpr (std::is_void_v<typename V::value_type>)
      return nullptr;
    else
      return member_json(*value);
  } else {
    return member_json(value);
  }
}

// The keys of an argument struct as the row declares them.
template <class A>
std::vector<Arg> args_of(const std::string& command) {
  std::vector<Arg> out;
  if constexpr (!std::is_void_v<A>) {
    static_assert(DescribedRecord<A>, "a command's arguments are a struct with a field list (record_fields)");
    for (const auto& f : fields_of<A>().fields) {
      if (!f.read) throw std::logic_error("command " + command + " cannot read its argument key " + f.key);
      out.push_back({f.key, f.optional_member, f.ts});
    }
  }
  return out;
}

// The records an argument struct's keys name (not the struct itself, which
// the page sees as the command's argument object).
template <class A>
std::vector<RecordShape> args_records() {
  std::vector<RecordShape> out;
  if constexpr (!std::is_void_v<A>)
    for (const auto& f : fields_of<A>().fields) f.collect(out);
  return out;
}

template <class R, class A>
void describe(CommandRow& row, const std::optional<Literal>& literal) {
  row.result = ts_type_of<R>(literal ? &*literal : nullptr);
  row.records = args_records<A>();
  if constexpr (!std::is_void_v<R>) collect_records<R>(row.records);
  if (literal) row.unions.push_back(union_shape(*literal->of));
}

template <class F>
using Returned = typename Signature<F>::result;
template <class F>
using Answer = typename Answered<std::remove_cvref_t<Returned<F>>>::type;

template <class F>
CommandRow command_row(std::string name, Runs runs, F handler, std::optional<Literal> result) {
  using A = HandlerArgs<F>;
  auto args = args_of<A>(name);
  CommandRow row{std::move(name),
                 std::move(runs),
                 std::move(args),
                 {},
                 [handler = std::move(handler)](Invocation& inv) mutable -> nlohmann::ordered_json {
                   if constexpr (std::is_void_v<Returned<F>>) {
                     call<F, A>(handler, inv);
                     return nullptr;
                   } else {
                     return answer_json(call<F, A>(handler, inv));
                   }
                 }};
  describe<Answer<F>, A>(row, result);
  return row;
}

}  // namespace detail

// A row whose handler takes its arguments as a struct and returns its result.
template <class F>
CommandRow command(std::string name, Runs runs, F handler) {
  return detail::command_row(std::move(name), std::move(runs), std::move(handler), std::nullopt);
}

// The same for a handler that answers a text of a literal union.
template <class F>
CommandRow command(std::string name, Runs runs, Literal result, F handler) {
  static_assert(TextLeaf<detail::Answer<F>>::value, "a literal union names a text result only");
  return detail::command_row(std::move(name), std::move(runs), std::move(handler), result);
}

// A Deferred row: the handler takes its arguments, then the call's
// responder, and answers through it later with a value of type R.
template <class R, class F>
CommandRow deferred(std::string name, F handler) {
  using A = detail::HandlerArgs<F>;
  auto row = detail::deferred_row(
      name, detail::args_of<A>(name),
      [handler = std::move(handler)](Invocation& inv, std::shared_ptr<platform::Responder> responder) mutable {
        detail::call<F, A>(handler, inv, std::move(responder));
      });
  detail::describe<R, A>(row, std::nullopt);
  return row;
}

// A row whose handler writes its answer's JSON text itself (a listing of
// thousands of entries), typed on the page as R.
template <class R, class F>
CommandRow text_command(std::string name, Runs runs, F handler) {
  using A = detail::HandlerArgs<F>;
  auto row = detail::text_row(
      name, std::move(runs), detail::args_of<A>(name),
      [handler = std::move(handler)](Invocation& inv) mutable -> JsonText { return detail::call<F, A>(handler, inv); });
  detail::describe<R, A>(row, std::nullopt);
  return row;
}

}  // namespace trovik::dispatch
