#pragma once
// The small picture with the word XML that the site map sets beside each feed: the link to
// copy is on it.
#include <cstdint>
#include <vector>

inline constexpr int kXmlBadgeWidth = 35;
inline constexpr int kXmlBadgeHeight = 13;

// White letters on orange in a darker frame, as a GIF file.
std::vector<std::uint8_t> drawXmlBadge();
