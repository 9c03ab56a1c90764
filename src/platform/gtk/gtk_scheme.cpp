// The custom schemes: their registration, and each request's way from
// WebKit to the web view's handler, its body read first, in order.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/gtk_backend.h"

namespace tavorin::platform {
namespace gtkbackend {

void GtkRuntime::register_scheme(const std::string& scheme) {
  for (auto& s : schemes_)
    if (*s == scheme) return;
  schemes_.push_back(std::make_unique<std::string>(scheme));
  WebKitWebContext* ctx = context();
  webkit_web_context_register_uri_scheme(ctx, scheme.c_str(), on_scheme, schemes_.back().get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Without "secure", fetch from an HTTPS page to the scheme fails as mixed content.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

namespace {

// Ends a scheme request as a failed load: the page sees a network error.
void fail_load(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

class GtkSchemeReply final : public SchemeReply {
 public:
  // `large`: the request's body took a large block.
  GtkSchemeReply(GtkRuntime& runtime, WebKitURISchemeRequest* request, bool large)
      : runtime_(runtime),
        request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        large_(large) {}
  ~GtkSchemeReply() override {
    if (large_) runtime_.large_block_used();
    if (request_) {
      // Never answered (a wrong key): the load ends as failed with no answer
      // at all, so that nothing of it, the body least of all, is kept.
      WebKitURISchemeRequest* request = request_;
      auto drop = [request] {
        fail_load(request, G_IO_ERROR_CANCELLED, "not answered");
        g_object_unref(request);
      };
      if (runtime_.is_main_thread()) {
        drop();
      } else {
        runtime_.post(drop);
      }
    }
  }

  void finish(SchemeResponse response) override {
    if (!request_) return;
    WebKitURISchemeRequest* request = request_;
    request_ = nullptr;
    auto answer = [runtime = &runtime_, request, response = std::move(response)]() mutable {
      // The stream takes the body over; a raw answer is never copied here.
      struct Body {
        std::vector<uint8_t> bytes;
        GtkRuntime* runtime;  // told when a large one goes
      };
      auto* body = new Body{std::move(response.body), nullptr};
      if (body->bytes.size() >= kLargeBlock) body->runtime = runtime;
      GBytes* bytes = g_bytes_new_with_free_func(
          body->bytes.data(), body->bytes.size(),
          [](gpointer p) {
            auto* body = static_cast<Body*>(p);
            GtkRuntime* runtime = body->runtime;
            delete body;
            if (runtime) runtime->large_block_used();
          },
          body);
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* reply =
          webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(bytes)));
      g_bytes_unref(bytes);
      g_object_unref(stream);
      webkit_uri_scheme_response_set_status(reply, response.status, nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (auto& [name, value] : response.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
        if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
          webkit_uri_scheme_response_set_content_type(reply, value.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(request, reply);
      g_object_unref(reply);
      g_object_unref(request);
    };
    if (runtime_.is_main_thread()) {
      answer();
    } else {
      runtime_.post(std::move(answer));
    }
  }

 private:
  GtkRuntime& runtime_;
  WebKitURISchemeRequest* request_;
  bool large_;
};

// Reads up to kMaxRequestBody bytes of the stream into out, from offset
// used on, at most `budget` bytes this time. Answers whether the stream has
// ended; past the bound the body is dropped and marked too large.
bool read_body(GInputStream* stream, SchemeRequest& out, size_t& used, size_t budget) {
  auto& body = out.body;
  const size_t stop = budget > SIZE_MAX - used ? SIZE_MAX : used + budget;
  // Each piece is read into a buffer that stays in the cache and appended:
  // the body grows by doubling without being zeroed ahead of the reads, and
  // each step copies only what was read. One byte beyond the bound is room
  // enough to tell that there is more, and the body's room never grows past
  // it.
  std::array<uint8_t, 65536> piece;
  for (;;) {
    if (used > kMaxRequestBody) {
      body = {};
      out.body_too_large = true;
      return true;
    }
    if (used >= stop) return false;
    const size_t room = std::min({piece.size(), stop - used, kMaxRequestBody + 1 - used});
    gssize n = g_input_stream_read(stream, piece.data(), room, nullptr, nullptr);
    if (n <= 0) return true;
    if (body.capacity() - body.size() < size_t(n))
      body.reserve(
          std::min(std::max(body.capacity() * 2, body.size() + size_t(n)), kMaxRequestBody + 1));
    body.insert(body.end(), piece.data(), piece.data() + n);
    used += size_t(n);
  }
}

}  // namespace

// A scheme request waiting for its body. Requests are handed on in the order
// they came, so one whose body is still being read holds up those behind it.
struct GtkRuntime::SchemeCall {
  WebKitURISchemeRequest* request = nullptr;  // a reference of our own
  std::string scheme;
  SchemeRequest req;
  GInputStream* body = nullptr;  // a reference of our own; null once read
  size_t used = 0;
  bool read = false;
  ~SchemeCall() {
    if (body) g_object_unref(body);
    if (request) g_object_unref(request);
  }
};

void GtkRuntime::SchemeCallDelete::operator()(SchemeCall* call) const { delete call; }

void GtkRuntime::on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<std::string*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWeb* web = view ? web_for(view) : nullptr;
  if (!web) {
    fail_load(request, G_IO_ERROR_NOT_FOUND, "no handler");
    return;
  }
  SchemeCallPtr call(new SchemeCall);
  call->request = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  call->scheme = *scheme;
  SchemeRequest& req = call->req;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  req.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  req.url = uri ? uri : "";
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value))
      req.headers.emplace_back(name, value);
  }
  call->body = webkit_uri_scheme_request_get_http_body(request);
  GtkRuntime& runtime = web->runtime();
  // The common small body is read here at once; anything longer is read on
  // a worker thread, so a large body never stalls the loop.
  constexpr size_t kReadInPlace = 256 * 1024;
  if (!call->body || (runtime.scheme_calls_.empty() &&
                      read_body(call->body, call->req, call->used, kReadInPlace))) {
    call->read = true;
  }
  runtime.scheme_calls_.push_back(std::move(call));
  runtime.pump_scheme_calls();
}

// Main thread: hands on every call at the front whose body is read, and
// starts reading the next one's.
void GtkRuntime::pump_scheme_calls() {
  while (!scheme_calls_.empty()) {
    SchemeCall& front = *scheme_calls_.front();
    if (!front.read) {
      if (reading_) return;
      reading_ = true;
      GTask* task = g_task_new(nullptr, nullptr, on_body_read, this);
      g_task_set_task_data(task, &front, nullptr);
      g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
        auto* call = static_cast<SchemeCall*>(data);
        read_body(call->body, call->req, call->used, SIZE_MAX);
        g_task_return_boolean(t, TRUE);
      });
      g_object_unref(task);
      return;
    }
    SchemeCallPtr call = std::move(scheme_calls_.front());
    scheme_calls_.pop_front();
    dispatch_scheme_call(*call);
  }
}

void GtkRuntime::on_body_read(GObject*, GAsyncResult*, gpointer data) {
  auto* self = static_cast<GtkRuntime*>(data);
  self->reading_ = false;
  if (!self->scheme_calls_.empty()) self->scheme_calls_.front()->read = true;
  self->pump_scheme_calls();
}

void GtkRuntime::dispatch_scheme_call(SchemeCall& call) {
  const bool large = call.used >= kLargeBlock;
  if (large) large_block_used();
  if (call.body) {
    g_object_unref(call.body);
    call.body = nullptr;
  }
  // The web view may have gone while the body was read.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(call.request);
  GtkWeb* web = view ? web_for(view) : nullptr;
  const SchemeHandler* handler = web ? web->scheme_handler(call.scheme) : nullptr;
  if (!handler || !*handler) {
    fail_load(call.request, G_IO_ERROR_NOT_FOUND, "no handler");
    return;
  }
  SchemeHandler copy = *handler;  // the handler may replace the WebViewSpec's table
  copy(std::move(call.req), std::make_unique<GtkSchemeReply>(*this, call.request, large));
}

}  // namespace gtkbackend
}  // namespace tavorin::platform
