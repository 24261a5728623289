#pragma once
// The condition icons the feeds point at: drawn here, 31 x 31 like the widget's icon place,
// and written as GIF files by the project's own writer.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int kIconSize = 31;

// Every icon name the condition table uses, with its GIF bytes. The background is the colour
// of the bottom-left pixel and the GIF's transparent colour.
std::map<std::string, std::vector<std::uint8_t>, std::less<>> drawIcons();
