/*
 * Connects the access check to the application. A request is paired with a stamp of the document
 * its web view shows, and a dispatcher built for that one call carries the stamp through the
 * check, which can then refuse a page of another origin or pass the command on to a family. The
 * check's inputs are gathered once and shared by later requests.
 */
#include "bridge/dispatcher.h"

#include <memory>

#include "bridge/app.h"
#include "support/url.h"

namespace tavorin::bridge {

std::optional<bool> AppDispatcher::family_command(const std::string& family,
                                                  access::AuthorisedRequest& request) {
  // Set before the dispatch, so that the family's handler can tie what it stores to this document.
  request.document = document_.number;
  return app_.dispatch(family, request);
}

// Answered rather than dropped: on the scheme transport the answer reaches
// the old document, if it still runs.
std::optional<std::string> AppDispatcher::refusal(const access::BridgeRequest& request) {
  if (document_.admits(request.url)) return std::nullopt;
  return std::string(kReplacedDocumentText);
}

std::string AppDispatcher::window_label_of(const std::string& webview_label) {
  auto ref = app_.registry().webview(webview_label);
  return ref ? ref->window_label : std::string();
}

access::Authoriser authoriser_inputs(App& app) {
  access::Authoriser auth;
  auth.table = app.context().access_table;
  auth.invoke_key = app.invoke_key();
  auto base = url::parse(app.context().config.frontend_url);
  if (!base) base = url::parse("shell://localhost");
  if (base) auth.content_base_url = std::move(*base);
  auth.app_schemes = app.app_schemes();
  return auth;
}

const access::Authoriser& authoriser(App& app) {
  // Changes to the application's schemes or configuration after the first request do not reach the
  // stored object.
  return *app.state().get_or_put<access::Authoriser>(
      [&app] { return std::make_shared<access::Authoriser>(authoriser_inputs(app)); });
}

void authorise(App& app, const std::string& webview_label, const DocumentStamp& document,
               access::BridgeRequest request, access::Responder responder) {
  AppDispatcher dispatcher(app, document);
  access::authorise_request(authoriser(app), dispatcher, webview_label, std::move(request),
                            std::move(responder));
}

void authorise(App& app, const std::string& webview_label, access::BridgeRequest request,
               access::Responder responder) {
  // The stamp is a copy, so a document committed while the check runs does not change what this
  // call is compared with.
  authorise(app, webview_label, app.documents().stamp(webview_label), std::move(request),
            std::move(responder));
}

}  // namespace tavorin::bridge
