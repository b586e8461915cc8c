/* A library preloaded (LD_PRELOAD) into a program under test, to give it a file system it
 * cannot otherwise be given on the test machine, and to stop it at a chosen point:
 * - VYK_SHIM_NO_LINK set: link() and linkat() fail with EPERM, as on a folder that takes no
 *   second name of a file (vfat, some network file systems).
 * - VYK_SHIM_KILL_AFTER=N: the process kills itself (SIGKILL) right after its Nth change of a
 *   name (rename, renameat, renameat2, unlink, unlinkat), done or failed.
 * - VYK_SHIM_LOG=FILE: each change of a name and each fsync/fdatasync is appended to FILE, one
 *   line each: "rename A B", "unlink A", "fsync PATH" (the path of the descriptor); and each
 *   listing of a folder opened (opendir, fdopendir): "list PATH".
 * - VYK_SHIM_APPEND_TO=PATH: right before the first rename onto PATH (or exchange with it), a
 *   line "appended" is appended to the file at PATH, as a program that edits a file in place
 *   at that moment would.
 * The real calls are found with dlsym(RTLD_NEXT). */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long g_changes = 0;

static void log_line(const char* what, const char* a, const char* b) {
    const char* file = getenv("VYK_SHIM_LOG");
    if (!file) return;
    const int saved = errno;
    char line[8192];
    const int n = snprintf(line, sizeof line, "%s %s%s%s\n", what, a ? a : "", b ? " " : "", b ? b : "");
    const int fd = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (n > 0) {
            const ssize_t w = write(fd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
            (void)w;
        }
        close(fd);
    }
    errno = saved;
}

static void changed(const char* what, const char* a, const char* b) {
    log_line(what, a, b);
    const char* v = getenv("VYK_SHIM_KILL_AFTER");
    if (v && ++g_changes == atol(v)) raise(SIGKILL);
}

static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

static void append_before(const char* to) {
    static int done = 0;
    const char* path = getenv("VYK_SHIM_APPEND_TO");
    if (done || !path || !to || strcmp(path, to) != 0) return;
    done = 1;
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
        const ssize_t w = write(fd, "appended\n", 9);
        (void)w;
        close(fd);
    }
    errno = saved;
}

int link(const char* from, const char* to) {
    if (getenv("VYK_SHIM_NO_LINK")) {
        errno = EPERM;
        return -1;
    }
    int (*f)(const char*, const char*) = (int (*)(const char*, const char*))real("link");
    return f(from, to);
}

int linkat(int fd1, const char* from, int fd2, const char* to, int flags) {
    if (getenv("VYK_SHIM_NO_LINK")) {
        errno = EPERM;
        return -1;
    }
    int (*f)(int, const char*, int, const char*, int) = (int (*)(int, const char*, int, const char*, int))real("linkat");
    return f(fd1, from, fd2, to, flags);
}

int rename(const char* from, const char* to) {
    int (*f)(const char*, const char*) = (int (*)(const char*, const char*))real("rename");
    append_before(to);
    const int r = f(from, to);
    changed("rename", from, to);
    return r;
}

int renameat(int fd1, const char* from, int fd2, const char* to) {
    int (*f)(int, const char*, int, const char*) = (int (*)(int, const char*, int, const char*))real("renameat");
    append_before(to);
    const int r = f(fd1, from, fd2, to);
    changed("rename", from, to);
    return r;
}

int renameat2(int fd1, const char* from, int fd2, const char* to, unsigned flags) {
    int (*f)(int, const char*, int, const char*, unsigned) =
        (int (*)(int, const char*, int, const char*, unsigned))real("renameat2");
    append_before(to);
    const int r = f(fd1, from, fd2, to, flags);
    changed(flags == 0 ? "rename" : "rename2", from, to);
    return r;
}

int unlink(const char* name) {
    int (*f)(const char*) = (int (*)(const char*))real("unlink");
    const int r = f(name);
    changed("unlink", name, NULL);
    return r;
}

int unlinkat(int fd, const char* name, int flags) {
    int (*f)(int, const char*, int) = (int (*)(int, const char*, int))real("unlinkat");
    const int r = f(fd, name, flags);
    changed("unlink", name, NULL);
    return r;
}

/* A line naming the path of the descriptor. */
static void log_descriptor(const char* what, int fd) {
    char link_name[64], path[4096];
    snprintf(link_name, sizeof link_name, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link_name, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    log_line(what, path, NULL);
}

int fsync(int fd) {
    int (*f)(int) = (int (*)(int))real("fsync");
    const int r = f(fd);
    if (r == 0) log_descriptor("fsync", fd);
    return r;
}

int fdatasync(int fd) {
    int (*f)(int) = (int (*)(int))real("fdatasync");
    const int r = f(fd);
    if (r == 0) log_descriptor("fsync", fd);
    return r;
}

DIR* opendir(const char* name) {
    DIR* (*f)(const char*) = (DIR * (*)(const char*)) real("opendir");
    DIR* d = f(name);
    if (d) log_line("list", name, NULL);
    return d;
}
DIR* fdopendir(int fd) {
    DIR* (*f)(int) = (DIR * (*)(int)) real("fdopendir");
    DIR* d = f(fd);
    if (d) log_descriptor("list", fd);
    return d;
}
