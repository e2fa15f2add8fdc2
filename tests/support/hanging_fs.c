// A file system whose calls of one kind never answer, as a dead network share or a hung FUSE
// server does. Every call to it is written to the log first, one line "CALL PATH", so a test can
// tell whether and how often the program made one.
//   parvola_hanging_fs [--hang=CALL] LOG MOUNTPOINT NAME...
// CALL is what never answers:
//   open    (the default) opens and reads; listing and stat-ing answer, so a dialog shows the files
//   stat    stat of a listed file, once the process got SIGUSR1 (the file answers and reads until
//           then, so it can be digested first; the program's later looks at it hang)
//   create  creating a file; the listed files answer and read as CONTENT
//   write   writing a created file; creating answers
//   full    nothing hangs: writing a created file fails with ENOSPC, as on a full disk
// In every mode but open the listed files hold the bytes of kContent. The attribute and entry
// caches are off, so every stat reaches this process. It stays in the foreground until it is
// killed; the test unmounts it first.
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum Hang { HangOpen, HangStat, HangCreate, HangWrite, HangNone };

static const char kContent[] = "bytes on a share that stops answering\n";
static enum Hang hangs = HangOpen;
static const char* logPath;
static char** names;
static int nameCount;
// Set by SIGUSR1: from then on the stat mode's stats hang.
static volatile sig_atomic_t statsHang;

static void armStats(int signal) {
    (void)signal;
    statsHang = 1;
}
// The files made by create, which answer stat afterwards (the write mode's records).
static char created[16][256];
static int createdCount;
static pthread_mutex_t createdLock = PTHREAD_MUTEX_INITIALIZER;

static int listed(const char* path) {
    for (int i = 0; i < nameCount; ++i) {
        if (path[0] == '/' && strcmp(path + 1, names[i]) == 0) return 1;
    }
    return 0;
}

static int madeHere(const char* path) {
    pthread_mutex_lock(&createdLock);
    int found = 0;
    for (int i = 0; i < createdCount && !found; ++i) found = strcmp(created[i], path) == 0;
    pthread_mutex_unlock(&createdLock);
    return found;
}

static void note(const char* call, const char* path) {
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0) {
        dprintf(log, "%s %s\n", call, path);
        close(log);
    }
}

// Never returns: the caller's call waits for as long as the file system lives.
static void hang(void) {
    for (;;) pause();
}

static int getattrCb(const char* path, struct stat* info, struct fuse_file_info* file) {
    (void)file;
    memset(info, 0, sizeof *info);
    info->st_uid = getuid();
    info->st_gid = getgid();
    info->st_mtime = info->st_ctime = info->st_atime = 1700000000;
    if (strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (madeHere(path)) {
        info->st_mode = S_IFREG | 0644;
        info->st_nlink = 1;
        return 0;
    }
    if (!listed(path)) return -ENOENT;
    if (hangs == HangStat && statsHang) {
        note("stat", path);
        hang();
    }
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = hangs == HangOpen ? 1 << 20 : (off_t)(sizeof kContent - 1);
    return 0;
}

static int readdirCb(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
                     struct fuse_file_info* file, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)file;
    (void)flags;
    if (strcmp(path, "/") != 0) return -ENOENT;
    fill(buffer, ".", NULL, 0, 0);
    fill(buffer, "..", NULL, 0, 0);
    for (int i = 0; i < nameCount; ++i) fill(buffer, names[i], NULL, 0, 0);
    return 0;
}

static int openCb(const char* path, struct fuse_file_info* file) {
    (void)file;
    if (madeHere(path)) return 0;
    if (!listed(path)) return -ENOENT;
    note("open", path);
    if (hangs == HangOpen) hang();
    return 0;
}

static int readCb(const char* path, char* buffer, size_t size, off_t offset,
                  struct fuse_file_info* file) {
    (void)file;
    if (hangs == HangOpen) hang();
    if (!listed(path)) return -EIO;
    const off_t length = (off_t)(sizeof kContent - 1);
    if (offset >= length) return 0;
    size_t count = (size_t)(length - offset);
    if (count > size) count = size;
    memcpy(buffer, kContent + offset, count);
    return (int)count;
}

static int createCb(const char* path, mode_t mode, struct fuse_file_info* file) {
    (void)mode;
    (void)file;
    note("create", path);
    if (hangs == HangCreate) hang();
    pthread_mutex_lock(&createdLock);
    if (createdCount < 16) snprintf(created[createdCount++], sizeof created[0], "%s", path);
    pthread_mutex_unlock(&createdLock);
    return hangs == HangWrite || hangs == HangNone ? 0 : -EROFS;
}

static int writeCb(const char* path, const char* buffer, size_t size, off_t offset,
                   struct fuse_file_info* file) {
    (void)buffer;
    (void)offset;
    (void)file;
    note("write", path);
    if (hangs == HangNone) return -ENOSPC;
    hang();
    return (int)size;
}

static int unlinkCb(const char* path) {
    note("unlink", path);
    return 0;
}

static int truncateCb(const char* path, off_t size, struct fuse_file_info* file) {
    (void)path;
    (void)size;
    (void)file;
    return 0;
}

int main(int argc, char** argv) {
    int first = 1;
    if (argc > 1 && strncmp(argv[1], "--hang=", 7) == 0) {
        const char* call = argv[1] + 7;
        if (strcmp(call, "stat") == 0) hangs = HangStat;
        else if (strcmp(call, "create") == 0) hangs = HangCreate;
        else if (strcmp(call, "write") == 0) hangs = HangWrite;
        else if (strcmp(call, "full") == 0) hangs = HangNone;
        else if (strcmp(call, "open") != 0) {
            fprintf(stderr, "%s: --hang takes open, stat, create, write or full\n", argv[0]);
            return 2;
        }
        first = 2;
    }
    if (argc - first < 3) {
        fprintf(stderr, "usage: %s [--hang=CALL] LOG MOUNTPOINT NAME...\n", argv[0]);
        return 2;
    }
    signal(SIGUSR1, armStats);
    logPath = argv[first];
    names = argv + first + 2;
    nameCount = argc - first - 2;
    static const struct fuse_operations operations = {
        .getattr = getattrCb,
        .readdir = readdirCb,
        .open = openCb,
        .read = readCb,
        .create = createCb,
        .write = writeCb,
        .unlink = unlinkCb,
        .truncate = truncateCb,
    };
    // Foreground and many-threaded, so that one hung call leaves the next one answered.
    char* fuseArgs[] = {argv[0], "-f", "-o",
                        hangs == HangOpen ? "ro" : "rw,attr_timeout=0,entry_timeout=0,negative_timeout=0",
                        argv[first + 1], NULL};
    return fuse_main(5, fuseArgs, &operations, NULL);
}
