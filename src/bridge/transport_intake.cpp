// The receivers of both transports, their responders, and the intake that
// keeps calls in the order the page made them.
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bridge/app.h"
#include "bridge/dispatcher.h"
#include "bridge/scripts.h"
#include "bridge/transport.h"
#include "bridge/transport_parts.h"

namespace tavorin::bridge {

using access::BridgeRequest;
using access::BridgeResponse;
using access::CallbackId;

namespace {

// Holds a scheme reply until it is answered. The web view layer's reply
// objects belong to the main thread, so one dropped on a worker thread
// unanswered is handed there to be destroyed.
class SchemeReplyHolder {
 public:
  SchemeReplyHolder(platform::Runtime& runtime, std::unique_ptr<platform::SchemeReply> reply)
      : runtime_(runtime), reply_(std::move(reply)) {}
  ~SchemeReplyHolder() {
    if (!reply_ || runtime_.is_main_thread()) return;
    std::shared_ptr<platform::SchemeReply> late(std::move(reply_));
    runtime_.post([late] {});
  }
  // Main thread.
  void finish(platform::SchemeResponse response) {
    if (!reply_) return;
    auto reply = std::move(reply_);
    reply->finish(std::move(response));
  }
  platform::Runtime& runtime() { return runtime_; }

 private:
  platform::Runtime& runtime_;
  std::unique_ptr<platform::SchemeReply> reply_;
};

// The scripts a command ran for the web view before it answered (a
// listener's table entry, channel messages, events) reach the page before
// the answer does: what waits in the script queue goes first.
access::Responder scheme_responder(App& app, const std::string& webview_label,
                                   std::unique_ptr<platform::SchemeReply> reply) {
  auto holder = std::make_shared<SchemeReplyHolder>(app.runtime(), std::move(reply));
  return access::Responder([&app, webview_label, holder](BridgeResponse response) {
    auto deliver = [&app, webview_label, holder,
                    answer = scheme_response(std::move(response))]() mutable {
      app.scripts().flush(app, webview_label);
      holder->finish(std::move(answer));
    };
    if (holder->runtime().is_main_thread())
      deliver();
    else
      holder->runtime().post(std::move(deliver));
  });
}

access::Responder message_responder(App& app, const std::string& webview_label, CallbackId success,
                                    CallbackId error) {
  return access::Responder([&app, webview_label, success, error](BridgeResponse response) {
    run_script(app, webview_label, callback_script(response, success, error));
  });
}

}  // namespace

namespace {

// `document`: the web view's document when the call came in.
void hand_on_scheme_request(App& app, const std::string& webview_label,
                            const DocumentStamp& document, Result<BridgeRequest> parsed,
                            std::unique_ptr<platform::SchemeReply> reply) {
  if (!parsed) {
    reply->finish(text_response(500, parsed.error()));
  } else {
    authorise(app, webview_label, document, std::move(*parsed),
              scheme_responder(app, webview_label, std::move(reply)));
  }
}

void hand_on_message(App& app, const std::string& webview_label, const DocumentStamp& document,
                     Result<BridgeRequest> parsed) {
  if (!parsed) {
    // The reader's text quotes the message: for its own document only.
    run_document_script(app, webview_label, document.number,
                        "console.error(" + js_string(parsed.error()) + ")");
    return;
  }
  const CallbackId success = parsed->callback, error = parsed->error;
  authorise(app, webview_label, document, std::move(*parsed),
            message_responder(app, webview_label, success, error));
}

// Calls of both transports in the order they came, while one of them is
// large enough to be parsed on the pool: the loop goes on meanwhile, and the
// calls still reach the access check in the order the page made them. Main
// thread only.
class RequestIntake;
RequestIntake& intake_of(App& app);

class RequestIntake {
 public:
  // Bodies and message texts up to this size are parsed where they arrive.
  static constexpr size_t kParseInPlace = 256 * 1024;

  // A scheme request with its reply, or a message (no reply).
  struct Call {
    std::string webview_label;
    DocumentStamp document;  // the web view's when the call came in
    std::variant<platform::SchemeRequest, platform::ScriptMessage> input;
    std::unique_ptr<platform::SchemeReply> reply;
    std::optional<Result<BridgeRequest>> parsed;  // written by the pool before ready
    bool ready = false;
    size_t size = 0;  // of its body or text
  };

  // Whether a call of this size may be parsed and handed on where it is.
  bool in_place(size_t size) const { return calls_.empty() && size <= kParseInPlace; }
  // Whether a call of this size may wait with those waiting already.
  bool room_for(size_t size) const { return waiting_ + size <= kMaxLargeCallsWaiting; }

  void add(App& app, std::shared_ptr<Call> call, size_t size) {
    const bool large = size > kParseInPlace;
    call->ready = !large;
    call->size = size;
    waiting_ += size;
    calls_.push_back(call);
    if (!large) return pump(app);
    app.spawn([&app, call] {
      call->parsed = parse(*call);
      app.runtime().post([&app, call] {
        call->ready = true;
        intake_of(app).pump(app);
      });
    });
  }

  // Lets at most one line a second through for refused over-long messages.
  access::ReportGate& long_message_reports() { return long_message_reports_; }

 private:
  // A message's text goes as soon as it is parsed: a large one is not kept
  // while the request it became waits its turn.
  static Result<BridgeRequest> parse(Call& call) {
    if (auto* request = std::get_if<platform::SchemeRequest>(&call.input))
      return parse_scheme_request(std::move(*request));
    auto& message = std::get<platform::ScriptMessage>(call.input);
    auto parsed = parse_message(message.body, message.frame_url);
    std::string().swap(message.body);
    return parsed;
  }

  void pump(App& app) {
    while (!calls_.empty() && calls_.front()->ready) {
      std::shared_ptr<Call> call = std::move(calls_.front());
      calls_.pop_front();
      waiting_ -= call->size;
      if (!call->parsed) call->parsed = parse(*call);
      // The web view may have gone while the call waited.
      const bool gone = !app.registry().webview(call->webview_label);
      if (call->reply && gone)
        call->reply->finish(text_response(500, "failed to acquire webview reference"));
      else if (call->reply)
        hand_on_scheme_request(app, call->webview_label, call->document, std::move(*call->parsed),
                               std::move(call->reply));
      else if (!gone)
        hand_on_message(app, call->webview_label, call->document, std::move(*call->parsed));
    }
  }

  std::deque<std::shared_ptr<Call>> calls_;
  size_t waiting_ = 0;  // bytes of the calls in calls_
  access::ReportGate long_message_reports_;
};

RequestIntake& intake_of(App& app) { return *app.state().get_or_put<RequestIntake>(); }

// Refused unread, as a text that is no call message is: the page is told on
// its console, and standard error gets one short line (at most one a
// second). The call never settles: its error id is somewhere in a text that
// is not read, and its key, written last, goes unchecked.
void refuse_message(App& app, const std::string& webview_label, uint64_t document,
                    RequestIntake& intake, const std::string& why) {
  if (intake.long_message_reports().pass()) {
    const std::string line = "message refused: " + why + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
  run_document_script(app, webview_label, document, "console.error(" + js_string(why) + ")");
}

}  // namespace

void receive_scheme_request(App& app, const std::string& webview_label,
                            platform::SchemeRequest request,
                            std::unique_ptr<platform::SchemeReply> reply) {
  if (request.method == "OPTIONS") {
    platform::SchemeResponse response;
    response.status = 200;
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    add_cors(response);
    reply->finish(std::move(response));
    return;
  }
  if (request.method != "POST") {
    reply->finish(text_response(405, "only POST and OPTIONS are allowed"));
    return;
  }
  auto ref = app.registry().webview(webview_label);
  if (!ref) {
    reply->finish(text_response(500, "failed to acquire webview reference"));
    return;
  }
  // The shell's own pages (a failed load, a page that kept ending) need no
  // bridge: whatever runs in one is given nothing.
  if (ref->webview().showing_own_page()) {
    reply->finish(text_response(403, "the shell's own page has no bridge"));
    return;
  }
  // A call with another key is dropped at the access check whatever it
  // carries, so its body goes unread: a frame without the key cannot have the
  // shell parse tens of megabytes of JSON into a tree many times that size,
  // nor keep the body while the call waits its turn. The verdict, and the
  // report of the wrong key, stay the access check's.
  if (const std::string* key = access::find_header(request.headers, kInvokeKeyHeader);
      key && *key != app.invoke_key())
    std::vector<uint8_t>().swap(request.body);
  RequestIntake& intake = intake_of(app);
  const size_t size = request.body.size();
  if (intake.in_place(size)) {
    hand_on_scheme_request(app, webview_label, app.documents().stamp(webview_label),
                           parse_scheme_request(std::move(request)), std::move(reply));
    return;
  }
  if (!intake.room_for(size)) {
    hand_on_scheme_request(app, webview_label, app.documents().stamp(webview_label),
                           fail(too_many_waiting_text()), std::move(reply));
    return;
  }
  auto call = std::make_shared<RequestIntake::Call>();
  call->webview_label = webview_label;
  call->document = app.documents().stamp(webview_label);
  call->input = std::move(request);
  call->reply = std::move(reply);
  intake.add(app, std::move(call), size);
}

void receive_message(App& app, const std::string& webview_label, platform::ScriptMessage message) {
  if (!recent_url(message.frame_url)) return;
  auto ref = app.registry().webview(webview_label);
  if (!ref || ref->webview().showing_own_page()) return;
  RequestIntake& intake = intake_of(app);
  if (message.body_too_large)
    return refuse_message(app, webview_label, app.documents().current(webview_label), intake,
                          message_too_large_text());
  const size_t size = message.body.size();
  if (intake.in_place(size)) {
    hand_on_message(app, webview_label, app.documents().stamp(webview_label),
                    parse_message(message.body, message.frame_url));
    return;
  }
  if (!intake.room_for(size))
    return refuse_message(app, webview_label, app.documents().current(webview_label), intake,
                          too_many_waiting_text());
  auto call = std::make_shared<RequestIntake::Call>();
  call->webview_label = webview_label;
  call->document = app.documents().stamp(webview_label);
  call->input = std::move(message);
  intake.add(app, std::move(call), size);
}

}  // namespace tavorin::bridge
