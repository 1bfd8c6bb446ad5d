#include <algorithm>

#include "platform/web/web_bridge_session.h"

namespace korvane::platform {

void WebHost::Impl::post_event(const std::string& name, std::string payload_json, EventTarget target, bool stream) {
  // The payload is JSON our own library wrote; only the name needs quoting.
  std::string text;
  text.reserve(payload_json.size() + name.size() + 24);
  text += "{\"event\":";
  text += dump_compact(json(name));
  text += ",\"payload\":";
  text += payload_json;
  text += '}';
  auto shared = std::make_shared<const std::string>(std::move(text));
  in_flight += shared->size();
  // Sent from the network thread (by a command run there), it goes at once,
  // ahead of that command's answer as from any other thread.
  const bool ends_stream =
      !stream && std::ranges::find(options.stream_end_events, name) != options.stream_end_events.end();
  asio::dispatch(io, [this, text = std::move(shared), target = std::move(target), stream, ends_stream] {
    std::vector<std::shared_ptr<WsSession>> pages;
    std::size_t least = static_cast<std::size_t>(-1);  // what the fastest page holds
    for (auto& [ptr, weak] : sessions) {
      auto s = weak.lock();
      if (!s) continue;
      if (target.label && *target.label != s->label()) continue;
      if (!s->skipping()) least = std::min(least, s->queued_bytes());
      pages.push_back(std::move(s));
    }
    for (auto& s : pages) {
      if (stream) {
        s->send_stream(text, least);
      } else if (ends_stream) {
        s->send_ordered(text);
      } else {
        s->send(text);
      }
    }
    in_flight -= text->size();
  });
}

void WebHost::Impl::queues_changed() {
  std::size_t most = 0;
  pace_count.clear();
  for (auto& [ptr, weak] : sessions) {
    most = std::max(most, ptr->queued_bytes());
    if (!ptr->skipping()) pace_count.page(ptr->label(), ptr->queued_bytes());
  }
  slowest.store(most);
  pace.publish(pace_count);
}

void WebHost::Impl::attach(const std::shared_ptr<WsSession>& s) {
  sessions[s.get()] = s;
  loop.post([this, label = s->label()] { windows_.page_connected(label); });
}

void WebHost::Impl::detach(WsSession* s) {
  auto it = sessions.find(s);
  if (it == sessions.end()) return;
  const std::string label = s->label();
  sessions.erase(it);
  queues_changed();
  if (has_page(label)) return;
  // A reload closes the tab's socket just before the reloaded page opens its
  // own: the window ends only when no page of its label came back meanwhile.
  auto grace = std::make_shared<asio::steady_timer>(io, kReloadGrace);
  grace->async_wait([this, grace, label](beast::error_code ec) {
    if (ec || has_page(label)) return;
    loop.post([this, label] { windows_.page_closed(label); });
  });
}

bool WebHost::Impl::has_page(const std::string& label) const {
  return std::ranges::any_of(sessions, [&](const auto& s) { return s.first->label() == label; });
}

}  // namespace korvane::platform
