#include "platform/linux/gtk_shell.h"

#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "assets/content_policy.h"
#include "platform/linux/downloads.h"
#include "platform/linux/page_bridge.h"

namespace velt::host {
AssetTable bundle_assets();
}

namespace velt::host::linux_shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* scheme = "velt";
constexpr const char* app_origin_prefix = "velt://localhost/";

bool is_app_uri(const char* uri) {
  return uri && g_str_has_prefix(uri, app_origin_prefix);
}

bool is_app_blob_uri(const char* uri) {
  return uri && g_str_has_prefix(uri, "blob:") && is_app_uri(uri + 5);
}

// Links the page cannot follow inside the window open in the user's browser; anything
// else (file:, custom schemes, …) is simply refused.
bool opens_externally(const char* uri) {
  return uri && (g_str_has_prefix(uri, "https://") || g_str_has_prefix(uri, "http://") ||
                 g_str_has_prefix(uri, "mailto:"));
}

// WebKit connects ahead of time to hosts it expects the page to need: DNS prefetching of
// link hosts, <link rel=preconnect|dns-prefetch|prefetch> and early hints. For an app whose
// links lead elsewhere (and are refused or sent to the browser) that is a connection to a
// foreign host the user never chose, telling it the user's address. All of it is off.
void disable_speculative_connections(WebKitSettings* settings) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_dns_prefetching(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  static constexpr const char* speculative[] = {"LinkPreconnect", "LinkDNSPrefetch", "LinkPrefetch",
                                                "LinkPreconnectEarlyHints"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* f = webkit_feature_list_get(features, i);
    for (const char* id : speculative)
      if (g_strcmp0(webkit_feature_get_identifier(f), id) == 0) webkit_settings_set_feature_enabled(settings, f, FALSE);
  }
  webkit_feature_list_unref(features);
}

void open_externally(GtkWidget* parent, const char* uri) {
  GError* error = nullptr;
  GtkWindow* w = parent ? GTK_WINDOW(gtk_widget_get_toplevel(parent)) : nullptr;
  if (!gtk_show_uri_on_window(w, uri, GDK_CURRENT_TIME, &error)) {
    std::cerr << "velt-host: cannot open link in the browser: " << (error ? error->message : "") << "\n";
    g_clear_error(&error);
  }
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const GtkShell* shell = static_cast<const GtkShell*>(data);
  const AssetResponse r = answer_request(
      shell->page().assets,
      is_app_uri(webkit_uri_scheme_request_get_uri(request))
          ? std::optional<std::string_view>(webkit_uri_scheme_request_get_path(request))
          : std::nullopt,
      shell->page().content_policy);
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", r.content_type.c_str());
  if (!r.content_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", r.content_policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;  // default handling
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // An object URL the page made itself (a saved recovery key, a received file) is
  // downloaded, never shown in place of the application.
  if (is_app_blob_uri(uri)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // Everything else leaves the app: a link the user followed goes to the browser.
  if (webkit_navigation_action_is_user_gesture(action) && opens_externally(uri))
    open_externally(GTK_WIDGET(view), uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no second window; decide-policy already sent the link to the browser
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The page reaches notifications through veltHost; the web platform's own
  // notification permission stays refused so nothing bypasses the host.
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<std::pair<GtkShell*, std::string>*>(data);
  const auto& close = self->first->events().close_requested;
  return close && close(self->second) ? TRUE : FALSE;
}

gboolean on_instance_socket(gint, GIOCondition, gpointer data) {
  static_cast<GtkShell*>(data)->on_second_instance_ready();
  return G_SOURCE_CONTINUE;
}

struct MenuHandler {
  GtkShell* shell;
  std::string id;
};

void on_menu_activate(GtkMenuItem*, gpointer data) {
  auto* h = static_cast<MenuHandler*>(data);
  if (h->shell->events().menu_event) h->shell->events().menu_event(h->id);
}

void free_menu_handler(gpointer data, GClosure*) { delete static_cast<MenuHandler*>(data); }

std::string read_self_exe() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw std::runtime_error("cannot find the program's own path");
  return p.string();
}

GdkPixbuf* pixbuf_from(const std::vector<std::uint8_t>& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void GtkMainWindow::show() { gtk_widget_show(window_); }
void GtkMainWindow::unminimize() { gtk_window_deiconify(GTK_WINDOW(window_)); }
void GtkMainWindow::set_focus() { gtk_window_present(GTK_WINDOW(window_)); }
void GtkMainWindow::hide() { gtk_widget_hide(window_); }

GtkShell::GtkShell(std::string app_id, std::string product_name)
    : app_id_(std::move(app_id)), product_name_(std::move(product_name)) {}

GtkShell::~GtkShell() {
  *alive_ = false;
  if (instance_watch_) g_source_remove(instance_watch_);
}

bool GtkShell::register_single_instance(const std::vector<std::string>& args) {
  char* cwd = g_get_current_dir();
  Handover h{args, cwd ? cwd : ""};
  g_free(cwd);
  instance_ = SingleInstance::acquire(runtime_dir(), app_id_, h);
  return instance_ != nullptr;
}

void GtkShell::register_notifications() { notifications_ = true; }

void GtkShell::register_autostart(const std::vector<std::string>& launch_args) {
  // A missing config home only makes the autostart calls fail later; it is no reason
  // not to start.
  try {
    autostart_.emplace(default_autostart_dir(), app_id_, product_name_, read_self_exe(), launch_args);
  } catch (const std::exception& e) {
    autostart_error_ = e.what();
  }
}

const XdgAutostart& GtkShell::autostart() const {
  if (!autostart_) throw std::runtime_error(autostart_error_.empty() ? "autostart not registered" : autostart_error_);
  return *autostart_;
}

void GtkShell::autostart_enable() { autostart().enable(); }
void GtkShell::autostart_disable() { autostart().disable(); }
bool GtkShell::autostart_is_enabled() { return autostart().is_enabled(); }

void GtkShell::build(const WindowConfig& config, const PageConfig& page) {
  page_ = page;
  g_set_prgname(app_id_.c_str());
  g_set_application_name(product_name_.c_str());
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open the display");

  const AssetTable bundle = bundle_assets();
  const AssetEntry* icon = bundle.find("/velt.png");
  if (!icon) throw std::runtime_error("the bundle has an icon");
  const std::vector<std::uint8_t> icon_png = decompress(*icon);
  GdkPixbuf* icon_pixbuf = pixbuf_from(icon_png);
  if (!icon_pixbuf) throw std::runtime_error("the bundle has an icon");

  // The tray and the notification daemon want the icon as a file.
  const fs::path icon_dir = fs::path(g_get_user_cache_dir()) / app_id_;
  fs::create_directories(icon_dir);
  icon_path_ = (icon_dir / "velt-tray.png").string();
  {
    std::ofstream out(icon_path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(icon_png.data()), static_cast<std::streamsize>(icon_png.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + icon_path_);
  }

  if (notifications_) notifier_ = std::make_unique<Notifier>(product_name_, icon_path_);

  // The web view keeps its storage in the per-user folders named by the application id.
  const std::string data_dir = (fs::path(g_get_user_data_dir()) / app_id_).string();
  const std::string cache_dir = (fs::path(g_get_user_cache_dir()) / app_id_).string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, scheme, on_scheme_request, this, nullptr);
  handle_downloads(context);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (notifier_) install_page_bridge(content, notifier_.get());

  web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                           content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  disable_speculative_connections(settings);
  // The process tests and benchmarks read what the page writes to its console.
  const char* console = std::getenv("VELT_HOST_CONSOLE");
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, console && console[0] == '1');
  g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(web_view_, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(web_view_, "permission-request", G_CALLBACK(on_permission_request), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry hints{};
  hints.min_width = config.min_width;
  hints.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_focus_on_map(GTK_WINDOW(window), config.focus);
  gtk_window_set_keep_above(GTK_WINDOW(window), config.always_on_top);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), config.skip_taskbar);
  gtk_window_set_icon(GTK_WINDOW(window), icon_pixbuf);
  gtk_window_set_default_icon(icon_pixbuf);
  g_object_unref(icon_pixbuf);
  if (config.maximized) gtk_window_maximize(GTK_WINDOW(window));
  if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));
  g_signal_connect_data(window, "delete-event", G_CALLBACK(on_delete), new std::pair<GtkShell*, std::string>(this, config.label),
                        [](gpointer d, GClosure*) { delete static_cast<std::pair<GtkShell*, std::string>*>(d); },
                        GConnectFlags(0));
  window_label_ = config.label;
  window_ = std::make_unique<GtkMainWindow>(window);

  if (instance_)
    instance_watch_ = g_unix_fd_add(instance_->listen_fd(), G_IO_IN, on_instance_socket, this);

  webkit_web_view_load_uri(web_view_, (std::string(app_origin_prefix) + config.url).c_str());
  if (config.visible) window_->show();
}

namespace {

// A hand-over read on its own thread, on its way back to the main loop.
struct ReadHandover {
  GtkShell* shell;
  std::shared_ptr<bool> alive;
  bool ok = false;
  Handover handover;
};

constexpr int max_handover_readers = 4;

}  // namespace

void GtkShell::on_second_instance_ready() {
  if (!instance_) return;
  const int fd = instance_->accept_peer();
  if (fd < 0) return;
  // The main loop never reads from a peer: a slow or stalled one would freeze the window.
  // Each connection gets a thread with an overall deadline; a flood of them is cut off.
  if (handover_readers_ >= max_handover_readers) {
    ::close(fd);
    return;
  }
  ++handover_readers_;
  auto* job = new ReadHandover{this, alive_, false, {}};
  std::thread([fd, job] {
    job->ok = SingleInstance::read_handover(fd, job->handover);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* j = static_cast<ReadHandover*>(d);
          if (*j->alive) j->shell->on_handover_read(j->ok, std::move(j->handover));
          return G_SOURCE_REMOVE;
        },
        job, [](gpointer d) { delete static_cast<ReadHandover*>(d); });
  }).detach();
}

void GtkShell::on_handover_read(bool ok, Handover h) {
  --handover_readers_;
  if (ok && events_.second_instance) events_.second_instance(h.args, h.cwd);
}

int GtkShell::run(std::function<void()> setup) {
  auto* pending = new std::function<void()>(std::move(setup));
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      pending, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
  // Ctrl-C in a terminal or a session ending: leave the loop so the single-instance
  // socket is removed and queued notifications go out.
  auto quit = [](gpointer self) -> gboolean {
    static_cast<GtkShell*>(self)->exit(0);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGINT, quit, this);
  g_unix_signal_add(SIGTERM, quit, this);
  gtk_main();
  return exit_code_;
}

void GtkShell::exit(int code) {
  exit_code_ = code;
  gtk_main_quit();
}

fs::path GtkShell::app_data_dir(const std::string& app_id) {
  const char* data_home = g_get_user_data_dir();
  if (!data_home || data_home[0] != '/') throw std::runtime_error("no per-user data folder");
  return fs::path(data_home) / app_id;
}

Window* GtkShell::window(const std::string& label) {
  return window_ && label == window_label_ ? window_.get() : nullptr;
}

void GtkShell::build_tray(const TrayConfig& tray) {
  const fs::path icon(icon_path_);
  indicator_ = app_indicator_new_with_path(tray.id.c_str(), icon.stem().c_str(),
                                           APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                           icon.parent_path().c_str());
  if (!indicator_) throw std::runtime_error("cannot create the tray icon");
  app_indicator_set_title(indicator_, tray.tooltip.c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* open_item = nullptr;
  for (const MenuItem& entry : tray.menu) {
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case MenuItemKind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case MenuItemKind::check_item:
        item = gtk_check_menu_item_new_with_label(entry.text.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
        check_items_[entry.id] = GTK_CHECK_MENU_ITEM(item);
        break;
      case MenuItemKind::item:
        item = gtk_menu_item_new_with_label(entry.text.c_str());
        if (!open_item) open_item = item;
        break;
    }
    gtk_widget_set_sensitive(item, entry.enabled);
    if (entry.kind != MenuItemKind::separator)
      g_signal_connect_data(item, "activate", G_CALLBACK(on_menu_activate), new MenuHandler{this, entry.id},
                            free_menu_handler, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator_, GTK_MENU(menu));
  // Status notifier hosts open the menu on every click and offer no left-button
  // release; their secondary activation (a middle click) stands in for it and opens
  // the window, as the first menu item does.
  if (open_item && !tray.menu_on_left_click) app_indicator_set_secondary_activate_target(indicator_, open_item);
  app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
}

void GtkShell::set_menu_item_checked(const std::string& item_id, bool checked) {
  auto it = check_items_.find(item_id);
  if (it == check_items_.end()) throw std::runtime_error("no check item " + item_id);
  gtk_check_menu_item_set_active(it->second, checked);
}

void GtkShell::report_fatal(const std::string& message) { std::cerr << message << std::endl; }

}  // namespace velt::host::linux_shell
