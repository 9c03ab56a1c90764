#pragma once
// Page channels: a command sends any number of ordered messages to one page
// callback. Small messages travel inside an evaluated script; large ones
// wait in the ChannelDataQueue until the page fetches them with
// "plugin:__SHELL_CHANNEL__|fetch".

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "access/request.h"
#include "support/result.h"

namespace tavorin::bridge {

class App;
class Documents;
class Registry;
struct CommandFamily;

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
inline constexpr std::string_view kChannelFamily = "__SHELL_CHANNEL__";
inline constexpr std::string_view kChannelIdHeader = "Shell-Channel-Id";
// Below these sizes a message is inlined in the script that delivers it.
inline constexpr size_t kInlineRawLimit = 1024;
inline constexpr size_t kInlineJsonLimit = 8192;

// A stored message body: a JSON text, or raw bytes.
struct ChannelBody {
  std::variant<std::string, access::Bytes> value;
  bool is_json() const { return value.index() == 0; }
};

// The large channel messages waiting for their page, by web view label and
// data id: only ever the document the web view shows now. One lock guards
// it, held only to store or remove an entry.
class ChannelDataQueue {
 public:
  // Stores body under the web view's next free data id, unless the web view
  // is no longer in the registry or no longer shows `document`. Both are
  // asked under this queue's lock, so a web view removed from the registry,
  // or a document replaced, before drop_webview() never gets a table again.
  std::optional<uint32_t> store(const Registry& registry, const Documents& documents,
                                const std::string& webview_label, uint64_t document,
                                ChannelBody body);
  // Removes and answers the entry, or nullopt when it is not there.
  std::optional<ChannelBody> take(const std::string& webview_label, uint32_t id);
  // Drops everything queued for a web view that was closed or destroyed, or
  // whose document was replaced: nothing left can be fetched by its page.
  void drop_webview(const std::string& webview_label);
  size_t size(const std::string& webview_label) const;

 private:
  struct Table {
    uint32_t next = 0;
    std::map<uint32_t, ChannelBody> entries;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Table, std::less<>> tables_;
};

// The run's queue, created in the state store on first use.
ChannelDataQueue& channel_queue(App& app);

// A sender bound to one document of a web view and one page callback. Copies
// are handles to the same channel; when the last one goes, the page is sent
// the end notice with the number of messages sent. Once another document
// has committed in the web view, the channel sends nothing more: the
// callback it names belonged to the page that is gone, and the new page
// must not be handed that page's data. A channel refers to its App and
// must not outlive the App's registry: one kept in the state store is
// dropped before the App is torn down (the App destroys its registry
// before its state store).
class PageChannel {
 public:
  // "__CHANNEL__:ID": "invalid channel string" without the prefix, "invalid
  // channel ID" when the rest is not a decimal u32 (one leading "+" allowed).
  // `document`: the number of the web view's document the channel is for.
  static Result<PageChannel> from_text(App& app, std::string_view text,
                                       const std::string& webview_label, uint64_t document);
  static PageChannel open(App& app, const std::string& webview_label, uint64_t document,
                          access::CallbackId id);

  access::CallbackId id() const;
  const std::string& webview_label() const;
  uint64_t document() const;
  // Whether the web view still shows the channel's document.
  bool document_shown() const;
  // Any thread; each message takes the next index, from 0.
  void post_json(std::string json_text) const;
  void post_bytes(access::Bytes bytes) const;
  void post(const access::AnswerJson& value) const;
  uint64_t sent() const;

 private:
  struct Inner;
  explicit PageChannel(std::shared_ptr<Inner> inner) : inner_(std::move(inner)) {}
  std::shared_ptr<Inner> inner_;
};

// The scripts a channel evaluates, for a message with index `index`.
std::string channel_inline_json_script(access::CallbackId id, std::string_view json_text,
                                       uint64_t index);
std::string channel_inline_bytes_script(access::CallbackId id, const access::Bytes& bytes,
                                        uint64_t index);
std::string channel_fetch_script(access::CallbackId id, uint32_t data_id, uint64_t index);
std::string channel_end_script(access::CallbackId id, uint64_t sent);

// The reserved family "__SHELL_CHANNEL__" with its one command "fetch".
CommandFamily channel_family();

}  // namespace tavorin::bridge
