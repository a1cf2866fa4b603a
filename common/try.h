#pragma once
// Early return of an std::expected failure: `auto v = VESKO_TRY(f());`.
#include <expected>
#include <utility>

#define VESKO_TRY(expr)                                                                   \
  ({                                                                                      \
    auto vesko_try_result_ = (expr);                                                      \
    if (!vesko_try_result_) return std::unexpected(std::move(vesko_try_result_).error()); \
    std::move(vesko_try_result_).value();                                                 \
  })
