// colour.h - the colour values AFP objects carry: standard OCA colours and the extended
// colour forms (RGB, CMYK, CIELAB, highlight, standard OCA) of text and graphics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace knvw {

// 0xRRGGBB of a standard OCA colour value; black for the default and values not known.
std::uint32_t OcaColour(unsigned value);

// The colour of an extended colour specification: a reserved byte, the colour space, four
// reserved bytes, the bits of each of four components, then the value. nullopt for a
// space or form not read here (the colour stays as it was).
std::optional<std::uint32_t> ExtendedColour(std::string_view args);

}  // namespace knvw
