#pragma once
// How the access check reaches the application: its command handler (none
// here), its command families and its window registry.

#include <cstdint>
#include <optional>
#include <string>

#include "access/authorise.h"
#include "bridge/documents.h"

namespace tavorin::bridge {

class App;

class AppDispatcher final : public access::Dispatcher {
 public:
  // `document`: the calling web view's document when the call came in; its
  // number is stamped on every request handed on.
  explicit AppDispatcher(App& app, DocumentStamp document = {})
      : app_(app), document_(std::move(document)) {}
  // The application defines no commands of its own.
  bool app_command(access::AuthorisedRequest&) override { return false; }
  std::optional<bool> family_command(const std::string& family,
                                     access::AuthorisedRequest& request) override;
  // Empty when no window holds that web view.
  std::string window_label_of(const std::string& webview_label) override;
  // kReplacedDocumentText for a call the table allows whose page has not
  // the origin of the document: one sent by the document before it, or by
  // a frame of another origin the table grants as well.
  std::optional<std::string> refusal(const access::BridgeRequest& request) override;

 private:
  App& app_;
  DocumentStamp document_;
};

// The check's inputs that come from the application: its access table, the
// run's invoke key, the content base URL (the configured frontend URL, else
// shell://localhost) and its own custom schemes.
access::Authoriser authoriser_inputs(App& app);

// The run's Authoriser, kept in the state store and made on first use. One
// put there before the first request is used instead (a test-only host adds
// rules for its test families that way).
const access::Authoriser& authoriser(App& app);

// Hands one request to the check, as both transports do; `document` is the
// web view's document when the call came in. A call the table allows whose
// page has not that document's origin is refused (AppDispatcher::refusal).
void authorise(App& app, const std::string& webview_label, const DocumentStamp& document,
               access::BridgeRequest request, access::Responder responder);
// The same for a call that has just come in: from the document shown now.
void authorise(App& app, const std::string& webview_label, access::BridgeRequest request,
               access::Responder responder);

}  // namespace tavorin::bridge
