#include <gio/gunixinputstream.h>
#include <unistd.h>

#include "config/artifact_scope.h"
#include "platform/gtk/gtk_downloads.h"
#include "platform/gtk/gtk_host_impl.h"

namespace korvane::platform {

namespace {

GInputStream* stream_of(std::string bytes) {
  auto* copy = new std::string(std::move(bytes));
  GBytes* owned = g_bytes_new_with_free_func(
      copy->data(), copy->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, copy);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(owned);
  g_bytes_unref(owned);
  return stream;
}

}  // namespace

Result<ConfinedFile> GtkHost::Impl::open_artifact(std::string_view requested) {
  auto root = options.artifacts_root();
  if (!artifacts || root != artifacts_path) {
    auto opened = ConfinedFolder::open(root);
    if (!opened) return std::unexpected(opened.error());
    artifacts = std::move(*opened);
    artifacts_path = std::move(root);
  }
  return artifacts->open_file(requested);
}

void GtkHost::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  std::string path = webkit_uri_scheme_request_get_path(request);
  auto decoded = percent_decode_path(path);
  auto served = decoded && self->options.assets ? serve_asset(*self->options.assets, *decoded) : std::nullopt;
  if (!served) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  const auto size = static_cast<gint64>(served->body.size());
  GInputStream* stream = stream_of(std::move(served->body));
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, size);
  // WebKit wants the bare media type here; the charset goes in the header.
  const std::string media = served->content_type.substr(0, served->content_type.find(';'));
  webkit_uri_scheme_response_set_content_type(res, media.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  if (served->path.ends_with(".html")) {
    soup_message_headers_append(headers, "Content-Security-Policy", self->options.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
}

void GtkHost::Impl::on_artifact_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  auto fail = [&](GIOErrorEnum code, const char* text) {
    GError* err = g_error_new_literal(G_IO_ERROR, code, text);
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  };
  // Only our own page in our own app windows may read artifact files.
  GtkWin* win = self->win_of_view(webkit_uri_scheme_request_get_web_view(request));
  if (!win || !win->bridge || !is_our_page(webkit_web_view_get_uri(win->view)) || !self->options.artifacts_root) {
    return fail(G_IO_ERROR_PERMISSION_DENIED, "forbidden");
  }
  auto decoded = percent_decode_path(webkit_uri_scheme_request_get_path(request));
  if (!decoded) return fail(G_IO_ERROR_INVALID_ARGUMENT, "bad path");
  auto file = self->open_artifact(*decoded);
  if (!file) {
    return fail(file.error() == kConfinedForbidden ? G_IO_ERROR_PERMISSION_DENIED : G_IO_ERROR_NOT_FOUND,
                file.error().c_str());
  }
  // The type from the first bytes; the body is streamed by WebKit off the loop.
  char head[4096];
  const ssize_t got = ::pread(file->fd.get(), head, sizeof head, 0);
  const std::string type = asset_content_type(file->name, std::string_view(head, got > 0 ? std::size_t(got) : 0));
  const auto size = static_cast<gint64>(file->size);
  GInputStream* stream = g_unix_input_stream_new(file->fd.release(), TRUE);
  WebKitURISchemeResponse* res = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(res, type.substr(0, type.find(';')).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "korvane://app");
  // The agents' content never runs script next to the bridge: an html artifact's
  // own scripts run in an opaque origin, anything else runs none.
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(artifact_content_policy(type)).c_str());
  webkit_uri_scheme_response_set_http_headers(res, headers);
  webkit_uri_scheme_request_finish_with_response(request, res);
  g_object_unref(res);
  g_object_unref(stream);
}

void GtkHost::Impl::init_context() {
  WebKitWebsiteDataManager* data = nullptr;
  if (options.website_data) {
    const auto base = options.website_data->string();
    data = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(), "base-cache-directory",
                                           (base + "/cache").c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  app_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(app_context, kPageScheme, on_page_request, this, nullptr);
  webkit_web_context_register_uri_scheme(app_context, kArtifactScheme, on_artifact_request, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(app_context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kArtifactScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kArtifactScheme);
  g_signal_connect(app_context, "download-started", G_CALLBACK(on_download_started), this);
}

void GtkHost::Impl::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self_ptr) {
  ask_where_to_save(download);
  auto* self = static_cast<Impl*>(self_ptr);
  GtkWin* win = self->win_of_view(webkit_download_get_web_view(download));
  if (!win || !win->options.on_download) return;
  auto handler = std::make_shared<std::function<void(const DownloadEvent&)>>(win->options.on_download);
  WebKitURIRequest* req = webkit_download_get_request(download);
  auto url = std::make_shared<std::string>(req ? webkit_uri_request_get_uri(req) : "");
  auto failed = std::make_shared<bool>(false);
  g_object_set_data_full(G_OBJECT(download), "korvane-dl", new std::tuple(handler, url, failed), [](gpointer p) {
    delete static_cast<std::tuple<decltype(handler), decltype(url), decltype(failed)>*>(p);
  });
  using Data = std::tuple<decltype(handler), decltype(url), decltype(failed)>;
  g_signal_connect(download, "created-destination", to_cb(+[](WebKitDownload* d, const char* dest, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (!data) return;
                     char* path = g_filename_from_uri(dest, nullptr, nullptr);
                     DownloadEvent e{DownloadEvent::Kind::requested, *std::get<1>(*data),
                                     path ? std::optional<std::filesystem::path>(path) : std::nullopt, false};
                     g_free(path);
                     (*std::get<0>(*data))(e);
                   }),
                   nullptr);
  g_signal_connect(download, "failed", to_cb(+[](WebKitDownload* d, GError*, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (data) *std::get<2>(*data) = true;
                   }),
                   nullptr);
  g_signal_connect(download, "finished", to_cb(+[](WebKitDownload* d, gpointer) {
                     auto* data = static_cast<Data*>(g_object_get_data(G_OBJECT(d), "korvane-dl"));
                     if (!data) return;
                     const char* dest = webkit_download_get_destination(d);
                     char* path = dest ? g_filename_from_uri(dest, nullptr, nullptr) : nullptr;
                     DownloadEvent e{DownloadEvent::Kind::finished, *std::get<1>(*data),
                                     path ? std::optional<std::filesystem::path>(path) : std::nullopt,
                                     !*std::get<2>(*data)};
                     g_free(path);
                     (*std::get<0>(*data))(e);
                   }),
                   nullptr);
}

}  // namespace korvane::platform
