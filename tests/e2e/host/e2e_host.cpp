// The program as main builds it (same settings, asset table, command handler and shell), plus a
// control channel for end-to-end tests: JSON lines in on stdin, replies and events out on fd 3.
//
// Requests:  {"id": n, "op": "<op>", ...}; every request gets {"id": n, "ok": true, "value": …}
//            or {"id": n, "ok": false, "error": "…"}.
// Events:    {"event": "<name>", ...} whenever something happens that a test may wait for.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "assets/embedded_assets.hpp"
#include "core/app_settings.hpp"
#include "core/command.hpp"
#include "digest/opener.hpp"
#include "shell/shell.hpp"

namespace {

using nlohmann::json;

struct Driver {
    WebKitWebView* view = nullptr;
    GtkWindow* window = nullptr;
    std::deque<std::vector<std::string>> fileChoices;
    std::string input;
    int out = 3;
    GtkWidget* dragSource = nullptr;
    std::vector<std::string> dragUris;
};

Driver driver;

void send(const json& message) {
    const std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const auto n = ::write(driver.out, line.data() + written, line.size() - written);
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

void reply(const json& id, json value) {
    send({{"id", id}, {"ok", true}, {"value", std::move(value)}});
}
void fail(const json& id, const std::string& error) {
    send({{"id", id}, {"ok", false}, {"error", error}});
}

json windowInfo() {
    gint width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(driver.window, &width, &height);
    gtk_window_get_position(driver.window, &x, &y);
    GtkAllocation view{};
    gtk_widget_get_allocation(GTK_WIDGET(driver.view), &view);
    GdkPixbuf* icon = gtk_window_get_icon(driver.window);
    json iconInfo = nullptr;
    if (icon != nullptr) {
        const guchar* pixels = gdk_pixbuf_read_pixels(icon);
        const int stride = gdk_pixbuf_get_rowstride(icon);
        const int cx = gdk_pixbuf_get_width(icon) / 2, cy = gdk_pixbuf_get_height(icon) / 2;
        iconInfo = {{"width", gdk_pixbuf_get_width(icon)},
                    {"height", gdk_pixbuf_get_height(icon)},
                    {"hasAlpha", gdk_pixbuf_get_has_alpha(icon) != 0},
                    {"corner", {pixels[0], pixels[1], pixels[2], pixels[3]}},
                    {"center",
                     {pixels[cy * stride + cx * 4], pixels[cy * stride + cx * 4 + 1],
                      pixels[cy * stride + cx * 4 + 2], pixels[cy * stride + cx * 4 + 3]}}};
    }
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(driver.window));
    return {
        {"name", gtk_widget_get_name(GTK_WIDGET(driver.window))},
        {"title", gtk_window_get_title(driver.window)},
        {"width", width},
        {"height", height},
        {"x", x},
        {"y", y},
        {"viewWidth", view.width},
        {"viewHeight", view.height},
        {"scale", gtk_widget_get_scale_factor(GTK_WIDGET(driver.window))},
        {"resizable", gtk_window_get_resizable(driver.window) != 0},
        {"decorated", gtk_window_get_decorated(driver.window) != 0},
        {"deletable", gtk_window_get_deletable(driver.window) != 0},
        {"skipTaskbar", gtk_window_get_skip_taskbar_hint(driver.window) != 0},
        {"visible", gtk_widget_get_visible(GTK_WIDGET(driver.window)) != 0},
        {"mapped", gdkWindow != nullptr && gdk_window_is_visible(gdkWindow)},
        {"icon", iconInfo},
        {"uri", webkit_web_view_get_uri(driver.view) ? webkit_web_view_get_uri(driver.view) : ""},
        {"zoom", webkit_web_view_get_zoom_level(driver.view)},
        {"developerExtras", webkit_settings_get_enable_developer_extras(
                                webkit_web_view_get_settings(driver.view)) != 0},
    };
}

void evalDoneCb(GObject* source, GAsyncResult* result, gpointer data) {
    auto* id = static_cast<json*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        fail(*id, error ? error->message : "evaluation failed");
        if (error) g_error_free(error);
    } else {
        json out = nullptr;
        if (!jsc_value_is_undefined(value)) {
            gchar* text = jsc_value_to_json(value, 0);
            if (text != nullptr) {
                out = json::parse(text, nullptr, false);
                g_free(text);
            }
        }
        reply(*id, out);
        g_object_unref(value);
    }
    delete id;
}

// A small window that offers the given file URIs as a drag source, for drops driven by xdotool.
// The list goes out byte for byte as text/uri-list (each item and CR LF), so that a test can
// offer items no well-behaved source would, such as one with a NUL inside.
void dragDataGetCb(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    std::string list;
    for (const auto& uri : driver.dragUris) list += uri + "\r\n";
    gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                           reinterpret_cast<const guchar*>(list.data()),
                           static_cast<gint>(list.size()));
}

// request.paths are local files, offered as their file: URIs; request.uris go out as they are.
json openDragSource(const json& request) {
    driver.dragUris.clear();
    for (const auto& path : request.value("paths", json::array())) {
        gchar* uri = g_filename_to_uri(path.get<std::string>().c_str(), nullptr, nullptr);
        driver.dragUris.emplace_back(uri ? uri : "");
        g_free(uri);
    }
    for (const auto& uri : request.value("uris", json::array())) {
        driver.dragUris.push_back(uri.get<std::string>());
    }
    if (driver.dragSource == nullptr) {
        driver.dragSource = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(driver.dragSource), "drag source");
        // A group of its own, as another program's window would have: the host's modal file
        // dialog holds the pointer of its own group only.
        GtkWindowGroup* group = gtk_window_group_new();
        gtk_window_group_add_window(group, GTK_WINDOW(driver.dragSource));
        g_object_unref(group);
        gtk_window_set_default_size(GTK_WINDOW(driver.dragSource), 80, 80);
        GtkWidget* box = gtk_event_box_new();
        gtk_container_add(GTK_CONTAINER(driver.dragSource), box);
        static const GtkTargetEntry kUriList{const_cast<gchar*>("text/uri-list"), 0, 0};
        gtk_drag_source_set(box, GDK_BUTTON1_MASK, &kUriList, 1, GDK_ACTION_COPY);
        g_signal_connect(box, "drag-data-get", G_CALLBACK(dragDataGetCb), nullptr);
        gtk_window_move(GTK_WINDOW(driver.dragSource), request.value("x", 900),
                        request.value("y", 20));
        gtk_widget_show_all(driver.dragSource);
    }
    gint x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(driver.dragSource), &x, &y);
    return {{"x", x + 40}, {"y", y + 40}};
}

// Wall-clock milliseconds, the clock the page's performance.timeOrigin + performance.now() keeps.
double wallMs() { return static_cast<double>(g_get_real_time()) / 1000.0; }

// The page's clock read between two readings of the host's, so that a test can set times from
// either side against each other (the offset within half the round trip).
void pageClockDoneCb(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<std::pair<json, double>*>(data);
    const double after = wallMs();
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value == nullptr) {
        fail(pending->first, error ? error->message : "evaluation failed");
        if (error) g_error_free(error);
    } else {
        reply(pending->first, {{"hostBefore", pending->second},
                               {"page", jsc_value_to_double(value)},
                               {"hostAfter", after}});
        g_object_unref(value);
    }
    delete pending;
}

// Reports the moment any file dialog is answered, before the host's own handler runs, so that a
// bench can time what follows the answer from the program's side.
gboolean dialogAnsweredCb(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    send({{"event", "file-dialog-answered"},
          {"response", g_value_get_int(&values[1])},
          {"atMs", wallMs()}});
    return TRUE;
}

void handle(const json& request) {
    const json id = request.value("id", json());
    const std::string op = request.value("op", "");
    try {
        if (op == "eval") {
            // The body of an async function: `return` gives the value, `await` may be used.
            const std::string body = request.at("js").get<std::string>();
            webkit_web_view_call_async_javascript_function(driver.view, body.c_str(), -1, nullptr,
                                                           nullptr, nullptr, nullptr, evalDoneCb,
                                                           new json(id));
        } else if (op == "page-clock") {
            auto* pending = new std::pair<json, double>(id, wallMs());
            webkit_web_view_call_async_javascript_function(
                driver.view, "return performance.timeOrigin + performance.now()", -1, nullptr,
                nullptr, nullptr, nullptr, pageClockDoneCb, pending);
        } else if (op == "choose-files") {
            driver.fileChoices.push_back(request.at("paths").get<std::vector<std::string>>());
            reply(id, nullptr);
        } else if (op == "window") {
            reply(id, windowInfo());
        } else if (op == "clipboard") {
            auto* pending = new json(id);
            gtk_clipboard_request_text(
                gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                [](GtkClipboard*, const gchar* text, gpointer data) {
                    auto* id = static_cast<json*>(data);
                    reply(*id, text ? json(text) : json(nullptr));
                    delete id;
                },
                pending);
        } else if (op == "drag-source") {
            reply(id, openDragSource(request));
        } else if (op == "close") {
            reply(id, nullptr);
            gtk_window_close(driver.window);
        } else {
            fail(id, "unknown op " + op);
        }
    } catch (const std::exception& exception) {
        fail(id, exception.what());
    }
}

gboolean inputCb(GIOChannel* channel, GIOCondition condition, gpointer) {
    gchar buffer[4096];
    gsize count = 0;
    const auto status =
        (condition & G_IO_IN) != 0
            ? g_io_channel_read_chars(channel, buffer, sizeof buffer, &count, nullptr)
            : G_IO_STATUS_EOF;
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        // The test went away: close like a user would, so the host never outlives it.
        if (driver.window != nullptr) gtk_window_close(driver.window);
        return G_SOURCE_REMOVE;
    }
    driver.input.append(buffer, count);
    for (auto end = driver.input.find('\n'); end != std::string::npos;
         end = driver.input.find('\n')) {
        const std::string line = driver.input.substr(0, end);
        driver.input.erase(0, end + 1);
        auto request = json::parse(line, nullptr, false);
        if (request.is_object()) handle(request);
    }
    return G_SOURCE_CONTINUE;
}

// A queued answer stands in for the user's choice in the host's file dialog; with none queued the
// user picks in the real dialog. Either way the host digests the answer.
std::optional<std::vector<std::string>> chooseFiles() {
    if (driver.fileChoices.empty()) {
        send({{"event", "file-chooser-dialog"}});
        return std::nullopt;
    }
    auto paths = std::move(driver.fileChoices.front());
    driver.fileChoices.pop_front();
    send({{"event", "file-chooser"}, {"selected", paths}});
    return paths;
}

void loadChangedCb(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    const char* uri = webkit_web_view_get_uri(view);
    const char* names[] = {"load-started", "load-redirected", "load-committed", "load-finished"};
    send({{"event", names[event]}, {"uri", uri ? uri : ""}});
}

// Reports the menu the user is about to see (after the shell's own handler has edited it).
gboolean contextMenuCb(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer) {
    json actions = json::array();
    for (GList* item = webkit_context_menu_get_items(menu); item != nullptr; item = item->next) {
        const auto action = webkit_context_menu_item_get_stock_action(
            static_cast<WebKitContextMenuItem*>(item->data));
        GEnumClass* actionsClass =
            static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
        GEnumValue* value = g_enum_get_value(actionsClass, action);
        actions.push_back(value ? value->value_nick : "unknown");
        g_type_class_unref(actionsClass);
    }
    send({{"event", "context-menu"}, {"actions", actions}});
    return FALSE;
}

// The page engine's stand-in for a plain browser: WebKit's own chooser of the page's file input,
// which the program cancels, is answered with the queued paths instead. Their names are the
// bench's plain ASCII ones, which WebKit's percent-decoding leaves as they are.
gboolean runFileChooserCb(WebKitWebView*, WebKitFileChooserRequest* request, gpointer) {
    if (driver.fileChoices.empty()) {
        webkit_file_chooser_request_cancel(request);
        return TRUE;
    }
    auto paths = std::move(driver.fileChoices.front());
    driver.fileChoices.pop_front();
    send({{"event", "file-chooser"}, {"selected", paths}});
    std::vector<const gchar*> names;
    for (const auto& path : paths) names.push_back(path.c_str());
    names.push_back(nullptr);
    webkit_file_chooser_request_select_files(request, names.data());
    return TRUE;
}

void attach(void* view, void* window) {
    driver.view = WEBKIT_WEB_VIEW(view);
    driver.window = GTK_WINDOW(window);
    if (std::getenv("PARVOLA_E2E_PAGE_ENGINE") != nullptr) {
        // The shell's own handler, which cancels the chooser, goes first; GLib's matched
        // disconnect needs a function or data to match, which chosen_files.cpp keeps to itself.
        const guint signal = g_signal_lookup("run-file-chooser", WEBKIT_TYPE_WEB_VIEW);
        while (const gulong handler = g_signal_handler_find(driver.view, G_SIGNAL_MATCH_ID, signal,
                                                            0, nullptr, nullptr, nullptr)) {
            g_signal_handler_disconnect(driver.view, handler);
        }
        g_signal_connect(driver.view, "run-file-chooser", G_CALLBACK(runFileChooserCb), nullptr);
    }
    // The signal exists once its class does; the class stays for the hook's sake.
    g_type_class_ref(GTK_TYPE_NATIVE_DIALOG);
    g_signal_add_emission_hook(g_signal_lookup("response", GTK_TYPE_NATIVE_DIALOG), 0,
                               dialogAnsweredCb, nullptr, nullptr);
    g_signal_connect(driver.view, "load-changed", G_CALLBACK(loadChangedCb), nullptr);
    g_signal_connect(driver.view, "context-menu", G_CALLBACK(contextMenuCb), nullptr);
    GIOChannel* channel = g_io_channel_unix_new(STDIN_FILENO);
    g_io_channel_set_encoding(channel, nullptr, nullptr);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    g_io_add_watch(channel, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), inputCb,
                   nullptr);
    g_io_channel_unref(channel);
    send({{"event", "ready"}});
}

}  // namespace

// Test-only: a JSON object on the command line overrides fields of the window's settings, so a
// test can check that a changed setting changes the window.
void overrideWindowSettings(parvola::WindowSettings& window, const json& fields) {
    const auto text = [&](const char* name, std::string& field) {
        if (fields.contains(name)) field = fields[name].get<std::string>();
    };
    const auto number = [&](const char* name, double& field) {
        if (fields.contains(name)) field = fields[name].get<double>();
    };
    const auto optional = [&](const char* name, std::optional<double>& field) {
        if (fields.contains(name)) field = fields[name].get<double>();
    };
    const auto flag = [&](const char* name, bool& field) {
        if (fields.contains(name)) field = fields[name].get<bool>();
    };
    text("title", window.title);
    number("width", window.width);
    number("height", window.height);
    optional("x", window.x);
    optional("y", window.y);
    optional("minWidth", window.minWidth);
    optional("minHeight", window.minHeight);
    optional("maxWidth", window.maxWidth);
    optional("maxHeight", window.maxHeight);
    flag("center", window.center);
    flag("resizable", window.resizable);
    flag("closable", window.closable);
    flag("decorations", window.decorations);
    flag("skipTaskbar", window.skipTaskbar);
    flag("alwaysOnTop", window.alwaysOnTop);
    flag("visible", window.visible);
    flag("focus", window.focus);
    flag("fileDropEnabled", window.fileDropEnabled);
}

int main(int argc, char** argv) {
    // As the program does: the opener is forked while this process is still small.
    parvola::digest::opener::start();
    if (::fcntl(3, F_GETFD) == -1) driver.out = STDOUT_FILENO;

    parvola::shell::Builder builder;
    builder.invokeHandler(parvola::handleCommand);
    builder.automation({
        .webViewCreated = attach,
        .pageInitialized =
            [](const std::string& url) {
                send({{"event", "initialized"}, {"url", url}});
            },
        .openExternal =
            [](const std::string& target) {
                send({{"event", "open-external"}, {"target", target}});
            },
        .chooseFiles = chooseFiles,
    });

    auto settings =
        parvola::buildAppSettings(parvola::embeddedAssetTable(), parvola::embeddedWindowIcon());
    if (!settings) return parvola::shell::reportStartUpFailure(settings.error());
    // The window's settings come first when given, as a JSON object; what follows is the
    // program's own command line.
    int first = 0;
    if (argc > 1 && argv[1][0] == '{') {
        overrideWindowSettings(settings->windows.at(0), json::parse(argv[1]));
        first = 1;
    }
    const auto request = parvola::shell::readCommandLine(argc - first, argv + first);
    if (!request.message.empty()) std::fputs(request.message.c_str(), stderr);
    builder.startupFile(request.file);
    auto status = parvola::shell::run(std::move(builder), std::move(*settings));
    if (!status) return parvola::shell::reportStartUpFailure(status.error());
    send({{"event", "exit"}, {"status", *status}});
    return *status;
}
