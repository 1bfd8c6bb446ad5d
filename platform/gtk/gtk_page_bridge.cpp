#include "platform/gtk/gtk_host_impl.h"
#include "platform/host/bridge_message.h"

namespace korvane::platform {

namespace {

// A reply is the JSON text of {ok} or {error}; the page's bridge unwraps it, so a
// rejection carries the sentence as a plain string. As text, so no value crosses
// between script worlds.
void reply_text(WebKitScriptMessageReply* reply, JSCContext* ctx, const std::string& text) {
  JSCValue* value = jsc_value_new_string(ctx, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

void reply_value(WebKitScriptMessageReply* reply, JSCContext* ctx, const CommandResult& result) {
  reply_text(reply, ctx, page_reply(result));
}

// WebKit's reply handle of one call. Released on main however the call ends,
// answered or dropped because its page has gone.
struct HeldReply {
  EventLoop* loop;
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  HeldReply(EventLoop* l, WebKitScriptMessageReply* r, JSCContext* c) : loop(l), reply(r), js(c) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
  }
  ~HeldReply() {
    loop->post([reply = reply, js = js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }
  HeldReply(const HeldReply&) = delete;
  HeldReply& operator=(const HeldReply&) = delete;
};

}  // namespace

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<MessageCtx*>(data);
  GtkWin* win = ctx->win;
  JSCContext* js = jsc_value_get_context(value);
  // Only our own page may use the bridge, even in an app window.
  if (!win->bridge || !is_our_page(webkit_web_view_get_uri(win->view))) {
    reply_value(reply, js, std::unexpected(std::string("not allowed")));
    return TRUE;
  }
  // Read as the browser host reads its requests: strictly, and no deeper than
  // any JSON the program takes in.
  char* text = jsc_value_to_json(value, 0);
  auto msg = text ? read_page_call(text)
                  : std::expected<PageCall, std::string>(std::unexpected(std::string("protocol error: not JSON")));
  g_free(text);
  if (!msg) {
    reply_value(reply, js, std::unexpected(std::move(msg.error())));
    return TRUE;
  }
  BridgeCall call;
  call.label = win->label;
  call.own_page = true;
  call.cmd = std::move(msg->cmd);
  call.args = std::move(msg->args);
  call.page = win->link->page;
  auto* host = ctx->host;
  auto held = std::make_shared<HeldReply>(host->loop.get(), reply, js);
  // Replies may come from any thread; WebKit is touched on main only.
  call.reply = [host, held](CommandResult result) {
    host->loop->post([held, result = std::move(result)] { reply_value(held->reply, held->js, result); });
  };
  // Written text is joined on the replying thread; the loop only hands it over.
  call.reply_raw = [host, held](RawResult result) {
    host->loop->post([held, text = page_reply_raw(result)] { reply_text(held->reply, held->js, text); });
  };
  if (host->bridge) {
    host->bridge(std::move(call));
  } else {
    call.reply(std::unexpected("Command " + call.cmd + " not found"));
  }
  return TRUE;
}

}  // namespace korvane::platform
