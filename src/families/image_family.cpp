/*
 * Builds the "image" command family, which keeps raw RGBA images in a webview's resource table.
 * `new` checks the byte count against the dimensions, stores the image and answers with its
 * resource id; `rgba` and `size` take that id to find the image again. The commands for encoded
 * bytes and for paths answer with a fixed error.
 */
#include <memory>
#include <string>

#include "families/common.h"
#include "families/families.h"
#include "families/image.h"

namespace tavorin::families {

namespace {

// std::to_string has no overload for 128-bit integers. Digits are taken from the low end and put
// in front, and the do-while makes 0 come out as "0".
std::string decimal(unsigned __int128 n) {
  std::string out;
  do {
    out.insert(out.begin(), char('0' + unsigned(n % 10)));
    n /= 10;
  } while (n);
  return out;
}

// An image is exactly its pixels: rows of width RGBA quadruples, height of
// them. Any other length would leave rgba short of what size promises.
Result<void> check_rgba_length(size_t length, uint32_t width, uint32_t height) {
  // Widened before multiplying: 2^31 x 2^31 x 4 is 2^64, which in 64 bits would wrap to 0 and
  // match an empty buffer.
  const unsigned __int128 needed = (unsigned __int128)width * height * 4;
  if (needed == length) return {};
  return fail("the rgba data has " + std::to_string(length) + " bytes, but a " +
              std::to_string(width) + " x " + std::to_string(height) + " image needs " +
              decimal(needed) + " (width x height x 4)");
}

}  // namespace

bridge::CommandFamily image_family() {
  CommandTable t;
  t["new"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rgba, bridge::arg<std::vector<uint8_t>>(r, "rgba"));
    TAVORIN_TRY(width, bridge::arg<uint32_t>(r, "width"));
    TAVORIN_TRY(height, bridge::arg<uint32_t>(r, "height"));
    // The length is checked before rgba is moved into the resource, as the move gives its bytes
    // away.
    if (auto length = check_rgba_length(rgba.size(), width, height); !length)
      return fail(length.error());
    auto rid =
        webview_table(app, r)->add(std::make_shared<ImageResource>(std::move(rgba), width, height));
    return json_value(rid);
  }};
  t["from_bytes"] = {[](bridge::App&, const access::AuthorisedRequest&) -> Outcome {
    return fail(std::string(kNoImageDecoding));
  }};
  t["from_path"] = {[](bridge::App&, const access::AuthorisedRequest&) -> Outcome {
    return fail(std::string(kNoImageFromPath));
  }};
  t["rgba"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
    TAVORIN_TRY(image, webview_resource<ImageResource>(app, r, rid));
    return Value{image->rgba()};
  }};
  t["size"] = {[](bridge::App& app, const access::AuthorisedRequest& r) -> Outcome {
    TAVORIN_TRY(rid, bridge::arg<uint32_t>(r, "rid"));
    TAVORIN_TRY(image, webview_resource<ImageResource>(app, r, rid));
    return json_value({{"width", image->width()}, {"height", image->height()}});
  }};

  bridge::CommandFamily family;
  family.name = "image";
  family.handler = table_handler(std::move(t));
  return family;
}

}  // namespace tavorin::families
