// watch.cpp - --watch: runs the file, and each time it is saved runs the new version.
//
// Every version runs in a child process of its own, so that ending a version ends its
// window and everything it holds. A child compiles first and reports over a pipe
// whether the version is good; only then is the previous child (and its window) ended
// and the new one let go. A version that does not compile has printed its message and
// exits, and the last good window stays until the next save. Saves are seen through
// inotify on the file's folder, which also catches editors that save by renaming a new
// file over the old one, and for a symbolic link on the folder of the file it names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "runtime/runtime.h"

namespace driver {

namespace {

// A child whose user closed the window (or lost the X server) ends with this status,
// which ends the watch too.
constexpr int kWindowGoneStatus = 99;

// Several events arrive for one save; the run starts once the folder has been quiet
// for this long.
constexpr int kSettleMs = 60;

struct Child {
    pid_t pid = -1;
    int exitFd = -1; // read end of a pipe that only the child writes: hangs up when it ends
};

void windowGoneInChild() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(kWindowGoneStatus);
}

// The child's side: compile, report "good" with one byte, wait for the go, run. A
// watch that ends in any way (Ctrl-C, kill, a crash) takes its running version and
// that version's window with it.
[[noreturn]] void runChild(Options o, int ready, int go, pid_t watcher) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != watcher) _exit(0); // the watch ended before the line above
    o.watch = false;
    runtime::windowGoneHook = windowGoneInChild;
    Compiled program;
    int status = compile(o, &program);
    std::fflush(stdout);
    if (status >= 0) _exit(status);
    if (o.check) _exit(0); // --watch --check: each save is checked, nothing runs
    char b = 1;
    if (write(ready, &b, 1) != 1 || read(go, &b, 1) != 1) _exit(0);
    close(ready);
    close(go);
    status = execute(o, program);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

void end(Child& c) {
    if (c.pid <= 0) return;
    kill(c.pid, SIGKILL);
    waitpid(c.pid, nullptr, 0);
    if (c.exitFd >= 0) close(c.exitFd);
    c = Child{};
}

// Starts the file's current version. When it compiles, the running child is ended and
// the new one takes its place; otherwise the running child stays.
void launch(const Options& o, Child& running) {
    int ready[2], go[2], life[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(go, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    if (pipe2(life, O_CLOEXEC) != 0) {
        for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
        return;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t watcher = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        close(life[0]);
        runChild(o, ready[1], go[0], watcher); // life[1] stays open until it ends
    }
    close(ready[1]);
    close(go[0]);
    close(life[1]);
    char b;
    if (pid > 0 && read(ready[0], &b, 1) == 1) {
        end(running);
        running.pid = pid;
        running.exitFd = life[0];
        [[maybe_unused]] ssize_t n = write(go[1], &b, 1);
    } else {
        if (pid > 0) waitpid(pid, nullptr, 0); // it has said why it failed
        close(life[0]);
    }
    close(ready[0]);
    close(go[1]);
}

// A place that holds the file: a watched folder and the file's name in it.
struct Place {
    int wd = -1;
    std::string name;
};

// Watches the folder of the path for files closed after writing and files renamed into
// it; false when the folder cannot be watched.
bool watchPlace(int fd, const std::string& path, Place* place) {
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    place->name = slash == std::string::npos ? path : path.substr(slash + 1);
    place->wd = inotify_add_watch(fd, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    return place->wd >= 0;
}

// True when the events read from the inotify descriptor name the watched file in one
// of its places, or when the kernel's queue overflowed and dropped events that may have.
bool namesFile(int fd, const Place* places, int count) {
    alignas(inotify_event) char buf[4096];
    bool hit = false;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
        for (char* p = buf; p < buf + n;) {
            auto* e = reinterpret_cast<inotify_event*>(p);
            if (e->mask & IN_Q_OVERFLOW) hit = true;
            for (int i = 0; i < count && e->len; ++i)
                if (e->wd == places[i].wd && places[i].name == e->name) hit = true;
            p += sizeof(inotify_event) + e->len;
        }
    }
    return hit;
}

} // namespace

int watch(const Options& o) {
    // The file's own place, and where it lives when it is a symbolic link: an editor
    // that saves through the link writes the file it names.
    Place places[2];
    int count = 1;
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0 || !watchPlace(fd, o.file, &places[0])) {
        std::fprintf(stderr, "pixjit: cannot watch %s: %s\n", o.file, std::strerror(errno));
        return 1;
    }
    if (char* target = realpath(o.file, nullptr)) {
        if (watchPlace(fd, target, &places[1])) count = 2;
        std::free(target);
    }

    Child running;
    launch(o, running);
    for (;;) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {running.exitFd, POLLIN, 0}};
        if (poll(fds, running.exitFd >= 0 ? 2 : 1, -1) < 0) continue; // EINTR
        if (fds[1].revents) { // the running version ended by itself
            int status = 0;
            waitpid(running.pid, &status, 0);
            close(running.exitFd);
            running = Child{};
            if (WIFEXITED(status) && WEXITSTATUS(status) == kWindowGoneStatus) return 0;
        }
        if (!(fds[0].revents & POLLIN) || !namesFile(fd, places, count)) continue;
        // Other files of the folder (frames written there, an editor's backups) do not
        // put the run off.
        pollfd quiet{fd, POLLIN, 0};
        while (poll(&quiet, 1, kSettleMs) > 0 && namesFile(fd, places, count)) {
        }
        launch(o, running);
    }
}

} // namespace driver
