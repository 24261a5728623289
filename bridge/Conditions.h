#pragma once
// WMO weather codes (as the forecast API reports them) to the phrases the widget shows: English
// ones its translation table knows, Bulgarian ones (UTF-8) where it has no words, and the name of
// the icon drawn for each.
#include <span>
#include <string_view>

struct Condition {
    int code;                // WMO code
    std::string_view day;    // phrase by day
    std::string_view night;  // phrase after dark (a clear night is not "Sunny")
    std::string_view dayIcon;
    std::string_view nightIcon;
};

// The condition of a code; codes the table does not hold read "N/A".
const Condition& conditionOf(int wmoCode);

// Every code the table holds, in ascending order, and the fallback for the rest.
std::span<const Condition> knownConditions();
const Condition& unknownCondition();
