/*
 * Installs a GLib structured log writer. While startingUp is true, the writer turns a
 * G_LOG_LEVEL_ERROR message into the start-up failure line on stderr and an immediate exit. Every
 * other message, and any error after startUpFinished, goes to GLib's default writer.
 */
#include "shell/gtk/start_up_guard.hpp"

#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "shell/shell.hpp"

namespace parvola::gtk {
namespace {

// The flag is atomic because the writer runs on whichever thread logs.
std::atomic<bool> startingUp{true};

GLogWriterOutput startUpWriterCb(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer data) noexcept {
    if ((level & G_LOG_LEVEL_ERROR) != 0 && startingUp.load()) {
        const char* message = "fatal error";
        for (gsize i = 0; i < count; ++i) {
            // A length below zero marks a nul-terminated string; a MESSAGE field with an explicit
            // length is skipped, and the default text stays.
            if (std::strcmp(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0) {
                message = static_cast<const char*>(fields[i].value);
            }
        }
        // The prefix is a string_view, which need not end in a nul, so it is printed with an
        // explicit precision.
        std::fprintf(stderr, "%.*s%s\n", static_cast<int>(shell::kStartUpFailurePrefix.size()),
                     shell::kStartUpFailurePrefix.data(), message);
        std::fflush(stderr);
        // GLib would abort right after this writer returns; the start-up failure status is the
        // only way out that keeps the documented outcome.
        _exit(shell::kStartUpFailureStatus);
    }
    return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void installStartUpGuard() {
    static std::atomic<bool> installed{false};
    // The exchange makes only the first call set the writer, since GLib accepts the writer only
    // once.
    if (!installed.exchange(true)) g_log_set_writer_func(startUpWriterCb, nullptr, nullptr);
}

void startUpFinished() { startingUp.store(false); }

}  // namespace parvola::gtk
