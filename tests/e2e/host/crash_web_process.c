// Preloaded into the program by a test: WebKit's web process ends as it starts, the way a broken
// installation would, while every other process runs normally. PARVOLA_CRASH_DELAY_MS > 0 lets it
// live that long first, so it dies after WebKit has taken it on rather than while being launched.
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void* endLater(void* delay) {
    const long ms = (long)delay;
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
    _exit(127);
    return NULL;
}

__attribute__((constructor)) static void endWebProcess(void) {
    if (strcmp(program_invocation_short_name, "WebKitWebProcess") != 0) return;
    const char* text = getenv("PARVOLA_CRASH_DELAY_MS");
    const long delay = text ? atol(text) : 0;
    if (delay <= 0) _exit(127);
    pthread_t thread;
    pthread_create(&thread, NULL, endLater, (void*)delay);
}
