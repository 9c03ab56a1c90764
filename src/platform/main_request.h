#pragma once
// The HTTP method of the main frame's document request, which the engine's
// failure report does not carry. Only the main frame's requests count: a
// page's busy frames never stand in for the form it sent. A failure at a URL
// that was not the main frame's last request has no known method.

#include <string>

namespace tavorin::platform {

class MainRequest {
 public:
  // A document request went out (or was sent anew after a redirect).
  void sent(std::string url, std::string method, bool main_frame) {
    if (!main_frame) return;
    url_ = std::move(url);
    method_ = std::move(method);
  }
  // The method of the failed main-frame load at `url`; empty when unknown.
  std::string method_of(const std::string& url) const { return url == url_ ? method_ : ""; }

 private:
  std::string url_, method_;
};

}  // namespace tavorin::platform
