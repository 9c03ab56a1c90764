/*
 * Builds the command family through which a page collects data queued for it. The page names the
 * data by a number in a header, and the handler takes it from the application's channel queue
 * under the calling web view's label; a page load drops what that label still has queued.
 */
#include <optional>
#include <string>
#include <variant>

#include "bridge/app.h"
#include "bridge/channel.h"
#include "bridge/transport.h"

namespace tavorin::bridge {

CommandFamily channel_family() {
  CommandFamily family;
  family.name = std::string(kChannelFamily);
  family.handler = [](App& app, access::AuthorisedRequest& request) {
    // Any other command returns false with the responder untouched; the paths below answer once
    // and return true.
    if (request.command != "fetch") return false;
    const std::string* header = access::find_header(request.headers, kChannelIdHeader);
    std::optional<uint32_t> data_id;
    // An absent header, one that is not text and one that is no decimal number end in the same
    // error.
    if (header && is_text_header_value(*header)) data_id = parse_decimal_u32(*header);
    if (!data_id) {
      request.responder.error("missing channel id header");
      return true;
    }
    auto body = channel_queue(app).take(request.webview_label, *data_id);
    if (!body) {
      request.responder.error("data not found");
      return true;
    }
    if (auto* text = std::get_if<std::string>(&body->value))
      request.responder.answer(access::BridgeResponse::json(std::move(*text)));
    else
      request.responder.answer(
          access::BridgeResponse::raw(std::get<access::Bytes>(std::move(body->value))));
    return true;
  };
  // What waits for the page before it can never be fetched by the page
  // after it.
  family.on_page_load = [](App& app, const std::string& webview_label) {
    channel_queue(app).drop_webview(webview_label);
  };
  return family;
}

}  // namespace tavorin::bridge
