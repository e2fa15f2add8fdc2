// A bare WebKitGTK window: an 800 x 600 window, a default web view with a persistent data folder,
// an empty page whose document-start script posts one message. Prints "initialized" on it.
//
// Each argument adds one part of what the program does on top, so that the bench can tell where
// the program's extra time and memory go:
//   document-viewer   the cache model the program sets
//   filter            the request filter compiled into a store at each start, as the program does
//   page=<dist>       the program's page, served from the files of <dist> through the app scheme
//   software          compositing without the GPU (hardware acceleration policy "never")
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// Prints one line per message on the "probe" handler, that is once per top-frame document load;
// the message contents are ignored.
void messageCb(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    std::fputs("initialized\n", stdout);
    std::fflush(stdout);
}

// Set by a page= argument; while empty, main loads the built-in empty document and registers no
// app scheme.
std::string pageFolder;

// The page's files as they are on disk, with the content types the program gives them.
void pageRequestCb(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    std::ifstream file(pageFolder + path, std::ios::binary);
    // The heap string is owned by the GBytes below, whose free function deletes it when the last
    // reference goes, so the body outlives this callback while WebKit reads the stream.
    auto* body = new std::string(std::istreambuf_iterator<char>(file), {});
    // Any other extension, .html and unknown ones alike, gets text/html.
    const char* type = path.ends_with(".js")    ? "text/javascript"
                       : path.ends_with(".css") ? "text/css"
                       : path.ends_with(".svg") ? "image/svg+xml"
                                                : "text/html";
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
        body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    // The type is given both as the response's content type and as a header.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "content-type", type);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    // These drop only this function's references, taken by the constructors above.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

void compileFilter(WebKitUserContentManager* manager, const std::string& folder) {
    static const char kRules[] = R"([
  {"trigger": {"url-filter": "^https?://"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^wss?://"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^ftp://"}, "action": {"type": "block"}}
])";
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
    // sizeof minus one leaves the terminating NUL out of the JSON.
    GBytes* rules = g_bytes_new_static(kRules, sizeof kRules - 1);
    WebKitUserContentFilter* filter = nullptr;
    bool done = false;
    // The callback writes through pointers to these locals; they stay valid because the loop below
    // does not return until done is set.
    struct Pending {
        WebKitUserContentFilter** filter;
        bool* done;
    } pending{&filter, &done};
    webkit_user_content_filter_store_save(
        store, "bench", rules, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<Pending*>(data);
            *state->filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result, nullptr);
            *state->done = true;
        },
        &pending);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // A failed compile leaves filter null, its error discarded, and the view starts without a
    // filter.
    if (filter != nullptr) {
        webkit_user_content_manager_add_filter(manager, filter);
        webkit_user_content_filter_unref(filter);
    }
    g_bytes_unref(rules);
    g_object_unref(store);
}

}  // namespace

int main(int argc, char** argv) {
    // gtk_init runs first because it may remove GTK's own options from argv before the loop reads
    // it.
    gtk_init(&argc, &argv);
    bool documentViewer = false, filter = false, software = false;
    // Arguments combine in any order, unknown ones are ignored, and a repeated page= keeps the
    // last folder.
    for (int i = 1; i < argc; ++i) {
        const std::string part = argv[i];
        if (part == "document-viewer") documentViewer = true;
        if (part == "filter") filter = true;
        if (part == "software") software = true;
        if (part.starts_with("page=")) pageFolder = part.substr(5);
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "reference");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    // A fixed folder under the user data directory, so data and compiled filters persist between
    // runs.
    const std::string base = std::string(g_get_user_data_dir()) + "/bench-reference";
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                        (base + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    if (documentViewer)
        webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    if (!pageFolder.empty()) {
        webkit_web_context_register_uri_scheme(context, "app", pageRequestCb, nullptr, nullptr);
    }
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Injected at document start in the top frame only, so the message comes as early as a page
    // can report and once per load.
    WebKitUserScript* script =
        webkit_user_script_new("window.webkit.messageHandlers.probe.postMessage(location.href)",
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // Registering "probe" creates window.webkit.messageHandlers.probe, which the script calls; the
    // "::probe" detail connects only that handler's messages.
    webkit_user_content_manager_register_script_message_handler(manager, "probe");
    g_signal_connect(manager, "script-message-received::probe", G_CALLBACK(messageCb), nullptr);
    // Compiled before the view exists, so the filter's cost falls before the first load starts.
    if (filter) compileFilter(manager, base + "/filters");
    WebKitSettings* settings = webkit_settings_new();
    if (software) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    GtkWidget* view =
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                "user-content-manager", manager, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window), view);
    // Without page=, a minimal document with an about:blank base URI; the user script still fires
    // at its document start.
    if (pageFolder.empty()) {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><title></title>",
                                  "about:blank");
    } else {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
    }
    gtk_widget_show_all(window);
    // SIGTERM quits the main loop, so the bench can stop the process and it exits with status 0
    // through normal teardown.
    g_unix_signal_add(
        SIGTERM,
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
    gtk_main();
    return 0;
}
