// A read-only file system whose files never answer an open or a read, as a dead network share or
// a hung FUSE server does. Listing and stat-ing them answers at once, so a file dialog can show
// them. Each open is written to the log first, one line with the file's path, so a test can tell
// whether and how often the program opened one.
//   parvola_hanging_fs LOG MOUNTPOINT NAME...
// It stays in the foreground until it is killed; the test unmounts it first.
#define FUSE_USE_VERSION 31
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* logPath;
static char** names;
static int nameCount;

static int listed(const char* path) {
    for (int i = 0; i < nameCount; ++i) {
        if (path[0] == '/' && strcmp(path + 1, names[i]) == 0) return 1;
    }
    return 0;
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
    if (!listed(path)) return -ENOENT;
    info->st_mode = S_IFREG | 0644;
    info->st_nlink = 1;
    info->st_size = 1 << 20;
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

// Never returns: the caller's open or read waits for as long as the file system lives.
static void hang(void) {
    for (;;) pause();
}

static int openCb(const char* path, struct fuse_file_info* file) {
    (void)file;
    if (!listed(path)) return -ENOENT;
    const int log = open(logPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (log >= 0) {
        dprintf(log, "%s\n", path);
        close(log);
    }
    hang();
    return -EIO;
}

static int readCb(const char* path, char* buffer, size_t size, off_t offset,
                  struct fuse_file_info* file) {
    (void)path;
    (void)buffer;
    (void)size;
    (void)offset;
    (void)file;
    hang();
    return -EIO;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: %s LOG MOUNTPOINT NAME...\n", argv[0]);
        return 2;
    }
    logPath = argv[1];
    names = argv + 3;
    nameCount = argc - 3;
    static const struct fuse_operations operations = {
        .getattr = getattrCb,
        .readdir = readdirCb,
        .open = openCb,
        .read = readCb,
    };
    // Foreground and many-threaded, so that one hung open leaves the next call answered.
    char* fuseArgs[] = {argv[0], "-f", "-o", "ro", argv[2], NULL};
    return fuse_main(5, fuseArgs, &operations, NULL);
}
