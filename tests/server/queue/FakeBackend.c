/* A stand-in real backend for the tests and the benchmarks: it writes its arguments (argv[0]
 * first) to $FAKE_OUT/args, DEVICE_URI, PRINTER and its user's name to $FAKE_OUT/env, the
 * process's user, group, supplementary groups, blocked signals and the dispositions of SIGPIPE
 * and SIGTERM to $FAKE_OUT/process, copies
 * the document (standard input, or the file in argv[6]) to $FAKE_OUT/data (FAKE_OUT unset: to
 * /dev/null, nothing else written) and exits with $FAKE_STATUS (default 0). Where the folder
 * $FAKE_OUT/$PRINTER exists, the files go there instead: one folder per queue. With
 * $FAKE_LINGER_FD set to a descriptor it inherited, it writes its process id and a newline there
 * once its files are written, and after the document it waits until a signal ends it (a backend
 * still at work), the descriptor open. */
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* disposition(int signal) {
    struct sigaction now;
    if (sigaction(signal, NULL, &now) != 0) return "?";
    if (now.sa_handler == SIG_DFL) return "default";
    return now.sa_handler == SIG_IGN ? "ignored" : "caught";
}

static void put(const char* folder, const char* name, const char* text) {
    char path[4096];
    snprintf(path, sizeof path, "%s/%s", folder, name);
    FILE* file = fopen(path, "w");
    if (!file) exit(1);
    fputs(text, file);
    fclose(file);
}

int main(int argc, char** argv) {
    const char* out = getenv("FAKE_OUT");
    static char queueFolder[4096];
    struct stat status;
    if (out && getenv("PRINTER") &&
        snprintf(queueFolder, sizeof queueFolder, "%s/%s", out, getenv("PRINTER")) <
            (int)sizeof queueFolder &&
        stat(queueFolder, &status) == 0 && S_ISDIR(status.st_mode))
        out = queueFolder;
    if (out) {
        char text[65536] = "";
        for (int i = 0; i < argc; ++i) {
            strncat(text, argv[i], sizeof text - strlen(text) - 2);
            strcat(text, "\n");
        }
        put(out, "args", text);
        const struct passwd* user = getpwuid(geteuid());
        snprintf(text, sizeof text, "%s\n%s\n%s\n",
                 getenv("DEVICE_URI") ? getenv("DEVICE_URI") : "",
                 getenv("PRINTER") ? getenv("PRINTER") : "", user ? user->pw_name : "?");
        put(out, "env", text);
        int length =
            snprintf(text, sizeof text, "uid %d gid %d groups", (int)getuid(), (int)getgid());
        gid_t groups[64];
        const int count = getgroups(64, groups);
        for (int i = 0; i < count; ++i)
            length += snprintf(text + length, sizeof text - (size_t)length, " %d", (int)groups[i]);
        sigset_t blocked;
        sigprocmask(SIG_SETMASK, NULL, &blocked);
        int anyBlocked = 0;
        for (int signal = 1; signal < NSIG; ++signal)
            anyBlocked |= sigismember(&blocked, signal) == 1;
        snprintf(text + length, sizeof text - (size_t)length,
                 "\nblocked signals: %s\nSIGPIPE %s, SIGTERM %s\n", anyBlocked ? "some" : "none",
                 disposition(SIGPIPE), disposition(SIGTERM));
        put(out, "process", text);
    }
    const char* linger = getenv("FAKE_LINGER_FD");
    if (linger) {
        char text[32];
        const int length = snprintf(text, sizeof text, "%d\n", (int)getpid());
        if (write(atoi(linger), text, (size_t)length) != length) return 1;
    }
    int in = 0;
    if (argc == 7 && (in = open(argv[6], O_RDONLY)) < 0) return 1;
    char path[4096];
    snprintf(path, sizeof path, "%s/data", out ? out : "");
    const int data = open(out ? path : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (data < 0) return 1;
    static char buffer[65536];
    for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < got;) {
            const ssize_t wrote = write(data, buffer + at, (size_t)(got - at));
            if (wrote <= 0) return 1;
            at += wrote;
        }
    close(data);
    while (linger) pause();
    return getenv("FAKE_STATUS") ? atoi(getenv("FAKE_STATUS")) : 0;
}
