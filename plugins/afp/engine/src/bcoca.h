// bcoca.h - BCOCA bar code objects: the Bar Code Data Descriptor and each Bar Code Symbol
// Data field to bars, modules and human-readable text, the symbols encoded by libzint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document.h"

namespace knvw {

// Bar code types drawn here (the descriptor's type byte).
constexpr int kCode39 = 0x01, kUpcA = 0x03, kEan8 = 0x08, kEan13 = 0x09, kInterleaved2of5 = 0x0C;
constexpr int kCode128 = 0x11, kDataMatrix = 0x1C, kPdf417 = 0x1E, kQrCode = 0x20;

// What a Bar Code Data Descriptor says. Positions, sizes and the element height are in
// its own units (unitsPerInchX, unitsPerInchY).
struct BarCodeDescriptor {
    double unitsPerInchX = 1440, unitsPerInchY = 1440;
    int type = 0, modifier = 0;
    unsigned colour = 0xFFFF;         // an OCA colour value; 0xFFFF the default
    int moduleMils = 0xFF;            // module width, 1/1000 inch; 0xFF the default
    unsigned elementHeight = 0xFFFF;  // bar (or PDF417 row) height; 0xFFFF the default
    int multiplier = 1;               // of the element height
    double ratio = 0;                 // wide to narrow; 0 the default
    bool read = false;                // false when the field was too short to hold them
};
BarCodeDescriptor ReadBarCodeDescriptor(std::string_view d);

// Where the symbols go: the object area's origin on the page, the bar code presentation
// space's origin in the area, the area's rotation about its origin, and the rectangle
// that bars are cut to, all in page units.
struct BarCodePlace {
    double x = 0, y = 0;              // the object area's origin
    double offsetX = 0, offsetY = 0;  // the presentation space's origin in the area's axes
    double clipX = 0, clipY = 0, clipWidth = 0, clipHeight = 0;
    double unitsPerInch = 1440;
    int rotation = 0;               // of the object area, degrees clockwise: 0, 90, 180, 270
    std::uint32_t colour = kBlack;  // the descriptor's colour as RGB
};

struct BarCodeDrawing {
    std::vector<Box> bars;          // 1D symbols: one filled rectangle a bar
    std::vector<Picture> pictures;  // 2D symbols: one pixel a module
    std::vector<TextRun> text;      // human-readable interpretation
    std::string problem;            // why a symbol was not drawn ("" when all were)
};

// Draws the symbols of one bar code object (each a Bar Code Symbol Data field's data).
// budget: the bars and modules the document may still draw; symbols past it are not
// drawn. Invalid data, unknown types and modifiers never throw: they give a problem.
BarCodeDrawing DrawBarCodes(const BarCodeDescriptor& descriptor, const std::vector<std::string_view>& symbols,
                            const BarCodePlace& place, std::size_t& budget);

}  // namespace knvw
