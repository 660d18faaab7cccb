/*
 * Converts between the program's stored colour numbers and QColor. A system colour is looked up in
 * the palette by its low byte, with the window colour for an index that has no case. The way back
 * yields plain colour numbers, so a system colour does not return as its index.
 */
#include "controls/OleColor.h"

namespace ml {

QColor OleToQColor(std::int32_t ole, const QPalette& palette) {
    const auto v = static_cast<std::uint32_t>(ole);
    if (v & 0x80000000u) {
        switch (v & 0xFFu) {
            case 0x05: return palette.color(QPalette::Base);
            case 0x0F: return palette.color(QPalette::Button);
            case 0x10: return palette.color(QPalette::Dark);
            case 0x14: return palette.color(QPalette::Light);
            case 0x12: return palette.color(QPalette::ButtonText);
            case 0x08: return palette.color(QPalette::WindowText);
            default: return palette.color(QPalette::Window);
        }
    }
    // Example: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

std::int32_t QColorToOle(const QColor& c) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(c.blue()) << 16) |
                                     (static_cast<std::uint32_t>(c.green()) << 8) | static_cast<std::uint32_t>(c.red()));
}

}  // namespace ml
