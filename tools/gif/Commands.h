#pragma once
// Sub-commands of oblakin-gif. Each takes the arguments after its name and returns the exit code.
#include <span>
#include <string_view>

int cmdDecode(std::span<const std::string_view> args);
int cmdInfo(std::span<const std::string_view> args);
int cmdEncode(std::span<const std::string_view> args);
int cmdRecode(std::span<const std::string_view> args);
int cmdQuantize(std::span<const std::string_view> args);
