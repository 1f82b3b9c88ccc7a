#pragma once
// The value of a capture step that has to succeed here: a failure is
// reported with its text and ends the test.
#include <gtest/gtest.h>

#include <utility>

#include "util/error.hpp"

namespace trovik::capture {

template <class T>
T must(util::Result<T> result) {
  if (!result) ADD_FAILURE() << result.error().message;
  return std::move(result).value();
}

}  // namespace trovik::capture
