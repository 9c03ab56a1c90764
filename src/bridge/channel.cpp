#include "bridge/channel.h"

#include <atomic>

#include "bridge/app.h"
#include "bridge/registry.h"
#include "bridge/transport.h"

namespace tavorin::bridge {

std::optional<uint32_t> ChannelDataQueue::store(const Registry& registry,
                                                const Documents& documents,
                                                const std::string& webview_label, uint64_t document,
                                                ChannelBody body) {
  std::lock_guard lock(mutex_);
  if (!registry.webview(webview_label)) return std::nullopt;
  if (documents.current(webview_label) != document) return std::nullopt;
  Table& table = tables_[webview_label];
  // Ids still waiting for their fetch are skipped, also after wrapping.
  uint32_t id = table.next;
  while (table.entries.count(id)) ++id;
  table.entries.emplace(id, std::move(body));
  table.next = id + 1;
  return id;
}

// A body can be taken once: a second call with the same id finds nothing. The table stays even
// when emptied, so its ids go on counting instead of starting at 0 again.
std::optional<ChannelBody> ChannelDataQueue::take(const std::string& webview_label, uint32_t id) {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview_label);
  if (table == tables_.end()) return std::nullopt;
  auto entry = table->second.entries.find(id);
  if (entry == table->second.entries.end()) return std::nullopt;
  ChannelBody body = std::move(entry->second);
  table->second.entries.erase(entry);
  return body;
}

void ChannelDataQueue::drop_webview(const std::string& webview_label) {
  std::lock_guard lock(mutex_);
  tables_.erase(webview_label);
}

size_t ChannelDataQueue::size(const std::string& webview_label) const {
  std::lock_guard lock(mutex_);
  auto table = tables_.find(webview_label);
  return table == tables_.end() ? 0 : table->second.entries.size();
}

ChannelDataQueue& channel_queue(App& app) { return *app.state().get_or_put<ChannelDataQueue>(); }

namespace {

std::string run_callback_prefix(access::CallbackId id) {
  return "window.__SHELL_INTERNALS__.runCallback(" + std::to_string(id) + ", ";
}

}  // namespace

std::string channel_inline_json_script(access::CallbackId id, std::string_view json_text,
                                       uint64_t index) {
  std::string script = run_callback_prefix(id) + "{message: ";
  append_json_expression(script, json_text);
  script += ", index: " + std::to_string(index) + "})";
  return script;
}

// Bytes 1 and 255 become "new Uint8Array([1,255]).buffer", so the callback gets an ArrayBuffer, of
// length 0 when there are no bytes.
std::string channel_inline_bytes_script(access::CallbackId id, const access::Bytes& bytes,
                                        uint64_t index) {
  std::string script = run_callback_prefix(id) + "{message: new Uint8Array([";
  bool first = true;
  for (uint8_t b : bytes) {
    if (!first) script += ',';
    first = false;
    script += std::to_string(b);
  }
  script += "]).buffer, index: " + std::to_string(index) + "})";
  return script;
}

// Fetches may complete in another order than they were started, so the index is fixed in the
// script now. The family and header names are spelled out here and must match kChannelFamily and
// kChannelIdHeader.
std::string channel_fetch_script(access::CallbackId id, uint32_t data_id, uint64_t index) {
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, "
         "{headers: {'Shell-Channel-Id': '" +
         std::to_string(data_id) + "'}}).then(function (response) { " + run_callback_prefix(id) +
         "{message: response, index: " + std::to_string(index) + "}); }).catch(console.error)";
}

// After messages 0, 1 and 2 the notice carries 3, which tells the page how many to expect even if
// some fetches are still under way.
std::string channel_end_script(access::CallbackId id, uint64_t sent) {
  return run_callback_prefix(id) + "{end: true, index: " + std::to_string(sent) + "})";
}

struct PageChannel::Inner {
  Inner(App& a, std::string label, uint64_t doc, access::CallbackId callback)
      : app(a), webview_label(std::move(label)), document(doc), id(callback) {}
  ~Inner() { to_page(channel_end_script(id, counter.load())); }

  bool shown() const { return app.documents().current(webview_label) == document; }
  // The script queue judges the document again as the script goes.
  void to_page(std::string script) {
    run_document_script(app, webview_label, document, std::move(script));
  }

  void send(ChannelBody body) {
    const uint64_t index = counter.fetch_add(1);
    if (!shown()) return;  // nothing to build: it would be skipped
    if (const auto* text = std::get_if<std::string>(&body.value)) {
      if (text->size() < kInlineJsonLimit) {
        to_page(channel_inline_json_script(id, *text, index));
        return;
      }
    } else {
      const auto& bytes = std::get<access::Bytes>(body.value);
      if (bytes.size() < kInlineRawLimit) {
        to_page(channel_inline_bytes_script(id, bytes, index));
        return;
      }
    }
    auto data_id = channel_queue(app).store(app.registry(), app.documents(), webview_label,
                                            document, std::move(body));
    if (!data_id) return;  // the web view or its document is gone
    to_page(channel_fetch_script(id, *data_id, index));
  }

  App& app;
  std::string webview_label;
  uint64_t document;
  access::CallbackId id;
  std::atomic<uint64_t> counter{0};
};

Result<PageChannel> PageChannel::from_text(App& app, std::string_view text,
                                           const std::string& webview_label, uint64_t document) {
  if (!text.starts_with(kChannelPrefix)) return fail("invalid channel string");
  auto id = parse_decimal_u32(text.substr(kChannelPrefix.size()));
  if (!id) return fail("invalid channel ID");
  return open(app, webview_label, document, *id);
}

PageChannel PageChannel::open(App& app, const std::string& webview_label, uint64_t document,
                              access::CallbackId id) {
  return PageChannel(std::make_shared<Inner>(app, webview_label, document, id));
}

access::CallbackId PageChannel::id() const { return inner_->id; }
const std::string& PageChannel::webview_label() const { return inner_->webview_label; }
uint64_t PageChannel::document() const { return inner_->document; }
bool PageChannel::document_shown() const { return inner_->shown(); }
void PageChannel::post_json(std::string json_text) const {
  inner_->send(ChannelBody{std::move(json_text)});
}
void PageChannel::post_bytes(access::Bytes bytes) const {
  inner_->send(ChannelBody{std::move(bytes)});
}
void PageChannel::post(const access::AnswerJson& value) const {
  post_json(value.dump(-1, ' ', false, access::AnswerJson::error_handler_t::replace));
}
uint64_t PageChannel::sent() const { return inner_->counter.load(); }

}  // namespace tavorin::bridge
