// The built-in content scheme "shell": the application's own assets.
#include <optional>
#include <string>
#include <utility>

#include "bridge/app.h"
#include "bridge/transport.h"
#include "bridge/transport_parts.h"
#include "support/url.h"

namespace tavorin::bridge {

namespace {

// The extension is what follows the last dot of the whole path, compared with case: "app.min.js"
// counts as "js", while "LOGO.PNG" falls through to the general binary type.
std::string content_type_for(std::string_view path) {
  auto dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? "" : path.substr(dot + 1);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "wasm") return "application/wasm";
  return "application/octet-stream";
}

}  // namespace

// Turns the request URL into an asset path, looks the asset up and finishes the reply exactly
// once, whether or not it was found.
void receive_content_request(App& app, const std::string& webview_label,
                             platform::SchemeRequest request,
                             std::unique_ptr<platform::SchemeReply> reply) {
  std::string path;
  if (auto target = url::parse(request.url))
    path = utf8_lossy(url::percent_decode(target->path_string()));
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // The web view's origin: its scheme, host and, when the URL has one, port.
  std::optional<std::string> origin;
  // The origin is that of the page the web view shows, not of the requested URL. It stays unset
  // when the web view is not registered or its URL has no host.
  if (auto ref = app.registry().webview(webview_label)) {
    if (auto page = url::parse(ref->webview().url()); page && page->host) {
      origin = page->scheme + "://" + *page->host;
      if (page->port) *origin += ":" + std::to_string(*page->port);
    }
  }

  platform::SchemeResponse response;
  if (auto asset = app.context().assets.get(path)) {
    response.status = 200;
    response.headers.emplace_back("Content-Type", content_type_for(path));
    response.body = std::move(*asset);
  } else {
    response.status = 500;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = to_bytes("asset not found: " + path);
  }
  // Added to the failure answer too, so a page of another origin can read the error text as well
  // as the asset.
  if (origin) response.headers.emplace_back(kAllowOrigin, *origin);
  reply->finish(std::move(response));
}

}  // namespace tavorin::bridge
