// ioca.h - IOCA image content (the Image Picture Data of an image object) to pixels:
// bilevel and grey, uncompressed or through libtiff's codecs.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "document.h"

namespace knvw {

// What the image object's Image Data Descriptor says (used when the content has no Image
// Size parameter of its own). Resolutions are pixels per inch.
struct ImageDescriptor {
    double xResolution = 0, yResolution = 0;
    int width = 0, height = 0;
};
ImageDescriptor ReadImageDataDescriptor(std::string_view d);

// A decoded image and its resolution (pixels per inch).
struct DecodedImage {
    std::shared_ptr<const Pixels> pixels;
    double xResolution = 0, yResolution = 0;
};

struct IocaResult {
    enum class Status { Drawn, Unsupported, TooLarge, Damaged };
    Status status = Status::Unsupported;
    DecodedImage image;
    std::size_t damagedAt = 0;  // offset into the content where it stopped making sense
};

// Decodes the content (the Image Picture Data fields' data, joined). decodeBudget: the
// pixel bytes still allowed; an image above it, or above 32767 pixels a side, is TooLarge.
IocaResult DecodeIoca(std::string_view content, const ImageDescriptor& descriptor, std::size_t decodeBudget);

}  // namespace knvw
