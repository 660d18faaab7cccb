#pragma once
// Colour values as the program stores them: 0x00BBGGRR (red in the low byte). Values with the high
// bit set name a system colour (0x8000000F button face, 0x80000010 button shadow, ...), which
// follow the desktop's palette.

#include <QColor>
#include <QPalette>

#include <cstdint>

namespace ml {

inline constexpr std::int32_t kSysButtonFace = static_cast<std::int32_t>(0x8000000F);
inline constexpr std::int32_t kSysButtonShadow = static_cast<std::int32_t>(0x80000010);
inline constexpr std::int32_t kSysWindow = static_cast<std::int32_t>(0x80000005);

QColor OleToQColor(std::int32_t ole, const QPalette& palette = QPalette());
std::int32_t QColorToOle(const QColor& c);

}  // namespace ml
