// colour.cpp - standard OCA colours and extended colour specifications to RGB.
#include "colour.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "document.h"

namespace knvw {
namespace {

unsigned Read2(std::string_view d, std::size_t at) {
    if (at + 2 > d.size()) return 0;
    return (static_cast<unsigned char>(d[at]) << 8) | static_cast<unsigned char>(d[at + 1]);
}
int Signed2(std::string_view d, std::size_t at) { return static_cast<int16_t>(Read2(d, at)); }

std::uint32_t PackRgb(double r, double g, double b) {
    const auto channel = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

double LabToLinear(double t) {
    return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
}
double LinearToSrgb(double c) {
    c = std::clamp(c, 0.0, 1.0);
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
}

}  // namespace

std::uint32_t OcaColour(unsigned value) {
    switch (value) {
        case 0x0001:
        case 0xFF01: return 0x0000FF;  // blue
        case 0x0002:
        case 0xFF02: return 0xFF0000;  // red
        case 0x0003:
        case 0xFF03: return 0xFF00FF;  // pink
        case 0x0004:
        case 0xFF04: return 0x00FF00;  // green
        case 0x0005:
        case 0xFF05: return 0x00FFFF;  // turquoise
        case 0x0006:
        case 0xFF06: return 0xFFFF00;  // yellow
        case 0x0007:
        case 0xFF08: return 0xFFFFFF;  // white; the colour of the medium
        case 0x0009: return 0x0000AA;  // dark blue
        case 0x000A: return 0xFF8000;  // orange
        case 0x000B: return 0xAA00AA;  // purple
        case 0x000C: return 0x009200;  // dark green
        case 0x000D: return 0x0092AA;  // dark turquoise
        case 0x000E: return 0xC4A020;  // mustard
        case 0x000F: return 0x838383;  // grey
        case 0x0010: return 0x903000;  // brown
        default: return kBlack;        // 0x0000, 0x0008, 0xFF00, 0xFF07 and the rest
    }
}

std::optional<std::uint32_t> ExtendedColour(std::string_view args) {
    if (args.size() < 10) return std::nullopt;
    const auto space = static_cast<unsigned char>(args[1]);
    std::string_view value = args.substr(10);
    // Components of 1 to 16 bits, each in whole bytes, as a fraction of their range.
    std::array<double, 4> part{};
    std::size_t at = 0;
    const auto components = [&](int count) {
        for (int n = 0; n < count; ++n) {
            const unsigned bits = static_cast<unsigned char>(args[6 + static_cast<std::size_t>(n)]);
            if (bits == 0 || bits > 16) return false;
            const std::size_t bytes = (bits + 7) / 8;
            if (at + bytes > value.size()) return false;
            const unsigned raw = bytes == 1 ? static_cast<unsigned char>(value[at]) : Read2(value, at);
            part[static_cast<std::size_t>(n)] = static_cast<double>(raw) / ((1u << (bytes * 8)) - 1);
            at += bytes;
        }
        return true;
    };
    switch (space) {
        case 0x01:  // RGB
            if (!components(3)) return std::nullopt;
            return PackRgb(part[0], part[1], part[2]);
        case 0x04:  // CMYK, without a colour profile
            if (!components(4)) return std::nullopt;
            return PackRgb((1 - part[0]) * (1 - part[3]), (1 - part[1]) * (1 - part[3]),
                           (1 - part[2]) * (1 - part[3]));
        case 0x06: {  // highlight: black at its coverage (percent, 100 when not given)
            if (value.size() < 2) return std::nullopt;
            const double coverage =
                value.size() >= 3 ? std::min(100, static_cast<int>(value[2] & 0xFF)) : 100;
            const double grey = 1 - coverage / 100;
            return PackRgb(grey, grey, grey);
        }
        case 0x08: {  // CIELAB: L 0..100 unsigned, a and b signed, D50 white
            if (value.size() < 3) return std::nullopt;
            const bool wide = static_cast<unsigned char>(args[6]) > 8 && value.size() >= 6;
            const double l = wide ? Read2(value, 0) * 100.0 / 65535 : (value[0] & 0xFF) * 100.0 / 255;
            const double a = wide ? Signed2(value, 2) / 256.0 : static_cast<signed char>(value[1]);
            const double b = wide ? Signed2(value, 4) / 256.0 : static_cast<signed char>(value[2]);
            const double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
            const double x = 0.9642 * LabToLinear(fx), y = LabToLinear(fy), z = 0.8249 * LabToLinear(fz);
            // D50 XYZ to linear sRGB (Bradford-adapted).
            const double r = 3.1339 * x - 1.6169 * y - 0.4906 * z;
            const double g = -0.9788 * x + 1.9161 * y + 0.0335 * z;
            const double bl = 0.0719 * x - 0.2290 * y + 1.4052 * z;
            return PackRgb(LinearToSrgb(r), LinearToSrgb(g), LinearToSrgb(bl));
        }
        case 0x40:  // standard OCA
            if (value.size() < 2) return std::nullopt;
            return OcaColour(Read2(value, 0));
        default: return std::nullopt;
    }
}
}  // namespace knvw
