#include "platform/gtk/gtk_host_impl.h"

namespace korvane::platform {

void GtkHost::Impl::emit_raw(const std::string& name, std::string payload_json, EventTarget target) {
  const std::size_t size = name.size() + payload_json.size();
  in_flight += size;
  loop->post([this, name, payload = std::move(payload_json), target = std::move(target), size] {
    for (auto& [label, w] : wins) {
      if (!w->bridge || (target.label && *target.label != label)) continue;
      if (!is_our_page(webkit_web_view_get_uri(w->view))) continue;
      deliver(*w, name, payload, size);
    }
    in_flight -= size;
  });
}

std::size_t GtkHost::Impl::stream_backlog(const EventTarget& target) const {
  return target.label ? in_flight.load() + pace.of(target) : backlog();
}

void GtkHost::Impl::deliver(GtkWin& w, const std::string& name, const std::string& payload, std::size_t size) {
  const auto now = SendBacklog::Clock::now();
  if (w.link->backlog.stalled(now, w.link->handed.empty() ? 0 : w.link->handed.front())) {
    std::fprintf(stderr, "window %s stopped taking events; its page is loaded again\n", w.label.c_str());
    restart_page(w);
    return;
  }
  w.link->backlog.add(size, now);
  w.link->handed.push_back(size);
  queues_changed();
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "name", "s", name.c_str());
  g_variant_dict_insert(&args, "payload", "s", payload.c_str());
  struct Sent {
    Impl* host;
    std::shared_ptr<PageLink> link;
    std::size_t size;
  };
  // The call takes a reference of its own: ours, sunk from the floating one,
  // goes once the call is made, or every payload would stay for good.
  GVariant* arguments = g_variant_ref_sink(g_variant_dict_end(&args));
  webkit_web_view_call_async_javascript_function(
      w.view, "if (window.__KORVANE_EVENT__) window.__KORVANE_EVENT__(name, JSON.parse(payload));", -1, arguments,
      nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Sent> sent(static_cast<Sent*>(data));
        if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr)) {
          g_object_unref(v);
        }
        sent->link->backlog.take(sent->size, SendBacklog::Clock::now());
        if (!sent->link->handed.empty()) sent->link->handed.pop_front();
        sent->host->queues_changed();
      },
      new Sent{this, w.link, size});
  g_variant_unref(arguments);
}

void GtkHost::Impl::renew_link(GtkWin& w) {
  w.link->page->end();
  w.link = std::make_shared<PageLink>(options.page_stall_grace);
  queues_changed();
}

void GtkHost::Impl::restart_page(GtkWin& w) {
  renew_link(w);
  webkit_web_view_terminate_web_process(w.view);
  webkit_web_view_load_uri(w.view, page_url(w.options).c_str());
}

void GtkHost::Impl::queues_changed() {
  std::size_t most = 0;
  pace_count.clear();
  for (auto& [l, w] : wins) {
    most = std::max(most, w->link->backlog.queued());
    if (w->bridge) pace_count.page(l, w->link->backlog.queued());
  }
  slowest.store(most);
  pace.publish(pace_count);
}

}  // namespace korvane::platform
