/*
 * Runs the GTK shell. It starts the opener, installs the start-up guard, initialises GTK, creates
 * one window and WebViewHost for each window setting, then runs a main loop. The loop ends when
 * the last window is destroyed, a host reports a start failure, or SIGINT or SIGTERM arrives. The
 * destroy handler, the signal handlers and the failure callback all share the stack-held
 * LoopState. Every way out destroys the windows before clearing the hosts.
 */
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "digest/opener.hpp"
#include "shell/gtk/start_up_guard.hpp"
#include "shell/gtk/web_view_host.hpp"
#include "shell/gtk/window.hpp"
#include "shell/shell.hpp"

namespace parvola::shell {
namespace {

// What the event loop's callbacks share while run is on the stack.
struct LoopState {
    GMainLoop* loop = nullptr;
    int openWindows = 0;
    std::optional<Error> failure;
    std::vector<GtkWindow*> windows;
};

void windowDestroyedCb(GtkWidget* widget, gpointer data) noexcept {
    auto* state = static_cast<LoopState*>(data);
    // Erasing keeps the teardown loops from destroying a window twice.
    std::erase(state->windows, GTK_WINDOW(widget));
    // The loop quits only when the count reaches zero.
    if (--state->openWindows == 0) g_main_loop_quit(state->loop);
}

// SIGINT and SIGTERM close the windows like the user would, so the loop ends with status 0.
gboolean quitSignalCb(gpointer data) noexcept {
    auto* state = static_cast<LoopState*>(data);
    // A copy is walked because each destroy runs windowDestroyedCb, which erases from
    // state->windows.
    const auto windows = state->windows;
    for (GtkWindow* window : windows) gtk_widget_destroy(GTK_WIDGET(window));
    g_main_loop_quit(state->loop);
    // The source stays installed; run removes both signal sources after the loop.
    return G_SOURCE_CONTINUE;
}

}  // namespace

std::expected<int, Error> run(Builder builder, AppSettings settings) {
    // Where main has not started the opener yet, it is forked here, still before any GTK thread.
    digest::opener::start();
    gtk::installStartUpGuard();
    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        return std::unexpected(
            Error{std::string("cannot open display ") +
                  (display != nullptr && *display != '\0' ? display : "(unset)")});
    }

    LoopState state;
    state.loop = g_main_loop_new(nullptr, FALSE);
    std::vector<std::unique_ptr<gtk::WebViewHost>> hosts;
    // Shared teardown for every error path: windows are destroyed first, hosts cleared next, and
    // the loop is released last.
    const auto fail = [&](Error error) -> std::expected<int, Error> {
        const auto windows = state.windows;
        for (GtkWindow* window : windows) gtk_widget_destroy(GTK_WIDGET(window));
        hosts.clear();
        g_main_loop_unref(state.loop);
        return std::unexpected(std::move(error));
    };

    for (const auto& windowSettings : settings.windows) {
        auto window = gtk::createWindow(windowSettings, settings.defaultWindowIcon);
        if (!window) return fail(window.error());
        state.windows.push_back(*window);
        // The window is counted and listed before its host is created, so a failing host still has
        // this window torn down by fail.
        ++state.openWindows;
        g_signal_connect(*window, "destroy", G_CALLBACK(windowDestroyedCb), &state);

        auto host = gtk::WebViewHost::create(*window, settings, windowSettings, builder,
                                             [&state](Error error) {
                                                 // Only the first failure is kept; later ones just
                                                 // ask the loop to quit again.
                                                 if (!state.failure)
                                                     state.failure = std::move(error);
                                                 g_main_loop_quit(state.loop);
                                             });
        if (!host) return fail(host.error());
        if (const auto& hook = builder.automationHooks().webViewCreated) {
            hook((*host)->view(), *window);
        }
        (*host)->navigate();
        gtk::presentWindow(*window, windowSettings);
        hosts.push_back(std::move(*host));
    }
    // This is reached when settings.windows is empty.
    if (state.openWindows == 0) return fail(Error{"no window to open"});

    const guint interruptSource = g_unix_signal_add(SIGINT, quitSignalCb, &state);
    const guint terminateSource = g_unix_signal_add(SIGTERM, quitSignalCb, &state);
    g_main_loop_run(state.loop);
    // Both signal sources are removed before state leaves scope, because they point at it.
    g_source_remove(interruptSource);
    g_source_remove(terminateSource);

    // A host failure leaves its windows open, so fail tears them down and returns the stored
    // error.
    if (state.failure) return fail(*state.failure);
    const auto windows = state.windows;
    for (GtkWindow* window : windows) gtk_widget_destroy(GTK_WIDGET(window));
    hosts.clear();
    g_main_loop_unref(state.loop);
    return 0;
}

}  // namespace parvola::shell
