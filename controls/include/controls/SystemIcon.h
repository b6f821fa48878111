// System icons by four-character type code.
#pragma once

#include <cstdint>

class NSImage;

// Four-character type codes, their ASCII letters from the high byte down.
[[nodiscard]] constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}
inline constexpr std::uint32_t kLockedIcon = fourCharCode("lock");
inline constexpr std::uint32_t kUnlockedIcon = fourCharCode("ulck");
inline constexpr double kSystemIconSize = 18;

// The workspace's icon for the type code, sized 18 by 18; none when the system has no such
// icon. The caller does not own the image: a control that shows it keeps its own reference.
[[nodiscard]] NSImage* initWithSystemIconType(std::uint32_t typeCode);
