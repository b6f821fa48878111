// Images: a picture file and the size it is drawn at. The model does not decode the picture; a
// renderer reads the file.
#pragma once

#include <cmath>
#include <filesystem>

#include "platform/foundation/Object.h"
#include "platform/toolkit/NSGeometry.h"

class NSImage : public Object {
public:
    // An image of the file at `path`, of size 0 by 0 until one is set.
    explicit NSImage(std::filesystem::path path) : path_(std::move(path)) {}

    // The file the image came from.
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }

    // The size the image is drawn at, in points.
    [[nodiscard]] NSSize size() const noexcept { return size_; }
    // A size with a negative or non-finite side leaves the old size.
    void setSize(NSSize size) noexcept {
        if (std::isfinite(size.width) && std::isfinite(size.height) && size.width >= 0 &&
            size.height >= 0)
            size_ = size;
    }

private:
    std::filesystem::path path_;
    NSSize size_;
};
