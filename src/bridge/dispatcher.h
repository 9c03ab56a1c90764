#pragma once
// How the access check reaches the application: its command handler (none
// here), its command families and its window registry.

#include <optional>
#include <string>

#include "access/authorise.h"

namespace tavorin::bridge {

class App;

class AppDispatcher final : public access::Dispatcher {
 public:
  explicit AppDispatcher(App& app) : app_(app) {}
  // The application defines no commands of its own.
  bool app_command(access::AuthorisedRequest&) override { return false; }
  std::optional<bool> family_command(const std::string& family,
                                     access::AuthorisedRequest& request) override;
  // Empty when no window holds that web view.
  std::string window_label_of(const std::string& webview_label) override;

 private:
  App& app_;
};

// The check's inputs that come from the application: its access table, the
// run's invoke key, the content base URL (the configured frontend URL, else
// shell://localhost) and its own custom schemes.
access::Authoriser authoriser_inputs(App& app);

// The run's Authoriser, kept in the state store and made on first use. One
// put there before the first request is used instead (a test-only host adds
// rules for its test families that way).
const access::Authoriser& authoriser(App& app);

// Hands one request to the check, as both transports do.
void authorise(App& app, const std::string& webview_label, access::BridgeRequest request,
               access::Responder responder);

}  // namespace tavorin::bridge
