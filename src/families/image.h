#pragma once
// An image held in a resource table, as the image family makes it and the
// menu and window families take it.

#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/resources.h"

namespace tavorin::families {

// Why an encoded image file or a path cannot become an image here.
inline constexpr std::string_view kNoImageDecoding =
    "decoding image files is not available in this build";
inline constexpr std::string_view kNoImageFromPath =
    "loading image files from a path is not available in this build";

class ImageResource : public bridge::Resource {
 public:
  ImageResource(std::vector<uint8_t> rgba, uint32_t width, uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}
  // 4 bytes a pixel, rows top to bottom: width x height x 4 of them, as
  // image|new checks before it makes one.
  const std::vector<uint8_t>& rgba() const { return rgba_; }
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }

 private:
  std::vector<uint8_t> rgba_;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace tavorin::families
