#include "bridge/args.h"

#include <utility>
#include <vector>

#include "bridge/channel.h"

namespace tavorin::bridge {

namespace args_detail {

std::string reader_message(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with("[json.exception.")) {
    auto end = text.find("] ");
    // Skips the bracket and the space: "[json.exception.type_error.302] type must be string"
    // becomes "type must be string". Without a closing "] " the text stays whole.
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

std::string not_a_type(const nlohmann::json& value, std::string_view expected) {
  return "type must be " + std::string(expected) + ", but is " + value.type_name();
}

std::string not_valid(const nlohmann::json& value, std::string_view type_name) {
  // convert passes only numbers here, so the dumped value stays short.
  return "value " + value.dump() + " is not a valid " + std::string(type_name);
}

std::string failure(const access::AuthorisedRequest& request, std::string_view key,
                    std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + request.command +
         "`: " + std::string(detail);
}

bool nests_deeper_than(const nlohmann::json& value, size_t levels) {
  std::vector<std::pair<const nlohmann::json*, size_t>> todo{{&value, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    // depth counts the containers around v, so a container found at depth == levels is one too
    // many. With levels 1, the inner array of [[1]] sits at depth 1 and gives true, while the 1 in
    // [1] is a scalar and is skipped.
    if (depth == levels) return true;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

Result<const nlohmann::json*> lookup(const access::AuthorisedRequest& request, std::string_view key,
                                     bool required) {
  const auto* body = std::get_if<nlohmann::json>(&request.body);
  if (!body)
    return fail(failure(request, key,
                        "command " + request.command + " expected a value for key " +
                            std::string(key) + " but the IPC call used a bytes payload"));
  // A JSON body that is not an object counts as one without the key: an error if required,
  // otherwise null.
  if (body->is_object()) {
    auto it = body->find(key);
    if (it != body->end()) {
      if (nests_deeper_than(*it, kMaxArgumentDepth))
        return fail(
            failure(request, key,
                    "nested more than " + std::to_string(kMaxArgumentDepth) + " levels deep"));
      // Points into request.body, so it must not be used after the request is moved away or its
      // body changed.
      return &*it;
    }
  }
  if (required)
    return fail(failure(
        request, key, "command " + request.command + " missing required key " + std::string(key)));
  return nullptr;
}

}  // namespace args_detail

Result<PageChannel> channel_value(App& app, const access::AuthorisedRequest& request,
                                  std::string_view key, const nlohmann::json& value) {
  if (value.is_string()) {
    if (auto channel = PageChannel::from_text(app, value.get_ref<const std::string&>(),
                                              request.webview_label, request.document))
      return channel;
  }
  const std::string shown =
      value.is_string() ? value.get<std::string>()
                        : value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return fail(args_detail::failure(
      request, key,
      "invalid channel value `" + shown + "`, expected a string in the `__CHANNEL__:ID` format"));
}

Result<PageChannel> channel_arg(App& app, const access::AuthorisedRequest& request,
                                std::string_view key) {
  auto found = args_detail::lookup(request, key, true);
  if (!found) return fail(std::move(found).error());
  // A successful required lookup is never null, so the second dereference holds.
  return channel_value(app, request, key, **found);
}

Result<std::optional<PageChannel>> optional_channel_arg(App& app,
                                                        const access::AuthorisedRequest& request,
                                                        std::string_view key) {
  auto found = args_detail::lookup(request, key, false);
  if (!found) return fail(std::move(found).error());
  // The pointer test must precede is_null(). A missing key and a JSON null both give an empty
  // optional; a malformed channel still fails.
  if (*found == nullptr || (*found)->is_null()) return std::optional<PageChannel>{};
  auto channel = channel_value(app, request, key, **found);
  // channel_value has already worded the full answer, so its error passes on without another call
  // to failure.
  if (!channel) return fail(std::move(channel).error());
  return std::optional<PageChannel>{std::move(*channel)};
}

}  // namespace tavorin::bridge
