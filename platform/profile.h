// Internal to platform/: the profile ("ini") reader behind ProfileInt.
#ifndef KDX_PLATFORM_PROFILE_H_
#define KDX_PLATFORM_PROFILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kdx::platform {

// Where a profile file named without a folder lives: $KDX_SETTINGS_DIR, else $XDG_CONFIG_HOME,
// else $HOME/.config (a variable set to "" counts as unset). Empty when none applies.
[[nodiscard]] std::string SettingsFolder();

// The integer that `key` of `section` holds in profile text: lines "[Section]" and
// "key=value", blanks around names and lines ignored, lines beginning with ";" are comments,
// names compared without case; the first such key wins. `default_value` when there is none.
[[nodiscard]] int32_t ProfileIntFromText(std::string_view text, std::string_view section,
                                         std::string_view key, int32_t default_value);

// A value's leading optional sign and decimal digits, after blanks; 0 when no digit follows.
// Digits beyond 32 bits wrap, as in an unsigned accumulator.
[[nodiscard]] int32_t LeadingInteger(std::string_view value);

[[nodiscard]] bool EqualsIgnoringCase(std::string_view a, std::string_view b);
[[nodiscard]] std::string LowerAscii(std::string_view text);

}  // namespace kdx::platform

#endif  // KDX_PLATFORM_PROFILE_H_
