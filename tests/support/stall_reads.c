#define _GNU_SOURCE
#include "stall_reads.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t released = PTHREAD_COND_INITIALIZER;
static int marked;  // whether reads of (device, inode) stall
static dev_t markedDevice;
static ino_t markedInode;
static int waiting;
static const char* report;  // a file created once a read stalls, for a test outside the process
static double pace;         // bytes a second the marked file reads at instead of stalling; 0: stall

static ssize_t (*realRead)(int, void*, size_t);
static ssize_t (*realPread)(int, void*, size_t, off_t);
static ssize_t (*realPread64)(int, void*, size_t, off64_t);
static ssize_t (*realReadv)(int, const struct iovec*, int);

// ISO C has no cast from dlsym's object pointer to a function pointer; the bytes are the same.
static void findNext(const char* name, void* function, size_t size) {
    void* found = dlsym(RTLD_NEXT, name);
    memcpy(function, &found, size);
}

__attribute__((constructor)) static void findRealCalls(void) {
    findNext("read", &realRead, sizeof realRead);
    findNext("pread", &realPread, sizeof realPread);
    findNext("pread64", &realPread64, sizeof realPread64);
    findNext("readv", &realReadv, sizeof realReadv);
    const char* path = getenv("PARVOLA_STALL_PATH");
    if (path != NULL && *path != '\0') parvola_stall_reads_of(path);
    report = getenv("PARVOLA_STALL_REPORT");
    const char* paced = getenv("PARVOLA_STALL_PACE");
    if (paced != NULL) pace = strtod(paced, NULL);
}

void parvola_stall_reads_of(const char* path) {
    struct stat info;
    if (stat(path, &info) != 0) return;
    pthread_mutex_lock(&lock);
    marked = 1;
    markedDevice = info.st_dev;
    markedInode = info.st_ino;
    pthread_mutex_unlock(&lock);
}

void parvola_release_stalled_reads(void) {
    pthread_mutex_lock(&lock);
    marked = 0;
    pthread_cond_broadcast(&released);
    pthread_mutex_unlock(&lock);
}

int parvola_stalled_reads(void) {
    pthread_mutex_lock(&lock);
    const int count = waiting;
    pthread_mutex_unlock(&lock);
    return count;
}

// Waits while fd is the marked file, or for as long as count bytes take at the pace; any other
// descriptor passes at once.
static void stallIfMarked(int fd, size_t count) {
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    pthread_mutex_lock(&lock);
    const int isMarked = marked && info.st_dev == markedDevice && info.st_ino == markedInode;
    if (isMarked && pace > 0) {
        pthread_mutex_unlock(&lock);
        const double seconds = (double)count / pace;
        const struct timespec wait = {(time_t)seconds, (long)((seconds - (time_t)seconds) * 1e9)};
        nanosleep(&wait, NULL);
        return;
    }
    if (isMarked) {
        ++waiting;
        if (report != NULL && *report != '\0') {
            const int made = open(report, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (made >= 0) close(made);
        }
        while (marked) pthread_cond_wait(&released, &lock);
        --waiting;
    }
    pthread_mutex_unlock(&lock);
}

ssize_t read(int fd, void* buffer, size_t count) {
    stallIfMarked(fd, count);
    return realRead(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    stallIfMarked(fd, count);
    return realPread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    stallIfMarked(fd, count);
    return realPread64(fd, buffer, count, offset);
}

ssize_t readv(int fd, const struct iovec* vector, int count) {
    size_t bytes = 0;
    for (int i = 0; i < count; ++i) bytes += vector[i].iov_len;
    stallIfMarked(fd, bytes);
    return realReadv(fd, vector, count);
}
