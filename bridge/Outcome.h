#pragma once
// A value, or a short text saying why there is none.
#include <optional>
#include <string>

template <class T>
struct Outcome {
    std::optional<T> value;
    std::string error;

    static Outcome Ok(T v) { return {std::move(v), {}}; }
    static Outcome Fail(std::string why) { return {std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
};
