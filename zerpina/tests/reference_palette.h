// The pixel each input byte should give, written out by hand for the tests.
#pragma once

#include <array>
#include <cstdint>

namespace zerpina_reference {

struct PixelCase {
    std::uint8_t input;
    std::uint8_t blue, green, red;
};

// Every input byte that reaches a palette entry; all others give black.
inline constexpr std::array<PixelCase, 28> in_palette = {{
    {0, 0, 0, 0},         {1, 188, 0, 0},       {2, 0, 0, 188},       {3, 188, 0, 188},
    {4, 0, 188, 0},       {5, 188, 188, 0},     {6, 0, 188, 188},     {7, 188, 188, 188},
    {8, 0, 0, 0},
    {9, 0, 252, 252},     // bright yellow, not bright blue
    {10, 188, 0, 0},      // blue, not bright red
    {11, 252, 0, 252},    {12, 0, 252, 0},      {13, 252, 252, 0},    {14, 0, 252, 252},
    {15, 252, 252, 252},  {16, 0, 252, 252},    {17, 188, 0, 0},
    {64, 0, 0, 0},        {65, 252, 0, 0},      {66, 0, 0, 252},      {67, 252, 0, 252},
    {68, 0, 252, 0},      {69, 252, 252, 0},    {70, 0, 252, 252},    {71, 252, 252, 252},
    {72, 0, 252, 252},    {73, 188, 0, 0},
}};

inline bool reaches_palette(std::uint8_t v) {
    for (const auto& c : in_palette) {
        if (c.input == v) return true;
    }
    return false;
}

inline std::array<std::uint8_t, 3> pixel_of(std::uint8_t v) {
    for (const auto& c : in_palette) {
        if (c.input == v) return {c.blue, c.green, c.red};
    }
    return {0, 0, 0};
}

}  // namespace zerpina_reference
