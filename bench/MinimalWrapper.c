// The floor of a backend wrapper's cost per job (bench/queue_drain.py, bench/backend_bench.py):
// the least a wrapper can do. It takes the real URI from its own (`NAME:REAL-URI`), runs the
// real backend ($CUPS_SERVERBIN/backend/SCHEME) with the same arguments and DEVICE_URI the real
// URI, copies its document (the file argument, else standard input) into the real backend
// through a pipe, and ends with its status. Run as root, it runs a world-executable backend as
// lp (cups-files.conf's default User and Group), as cupsd would run it and as billingcode does.
// Built three times: linked to the C library alone; with BC_WITH_CUPS, also reading the job's
// options with libcups's cupsParseOptions (the least a wrapper that reads the options as CUPS
// does can cost); with BC_WITH_JOURNAL, also accounting the job in an SQLite journal the way
// billingcode does (bench/MinimalJournal.c): one durable record before the real backend runs
// and one after, with its status.
//     minimal_wrapper job-id user title copies options [file]
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef BC_WITH_CUPS
#include <cups/cups.h>
#endif

#ifdef BC_WITH_JOURNAL
// bench/MinimalJournal.c: the journal named by $BC_BENCH_JOURNAL, opened (made when missing)
// for writing, or NULL after a message on standard error; one record of the job, its backend
// status -1 while the backend has not run; 0 when it is committed.
struct minimal_journal;
struct minimal_journal* minimal_journal_open(const char* options);
int minimal_journal_record(struct minimal_journal* journal, char** argv, int backend_status);
void minimal_journal_close(struct minimal_journal* journal);
#endif

extern char** environ;

static int copy(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) return 1;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = write(out, buffer + done, (size_t)(got - done));
            if (written < 0) return 1;
            done += written;
        }
    }
}

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) return 1;
#ifdef BC_WITH_CUPS
    cups_option_t* options = NULL;
    int count = cupsParseOptions(argv[5], 0, &options);
    if (count < 0) return 1;
    cupsFreeOptions(count, options);
#endif
    const char* uri = getenv("DEVICE_URI");
    const char* real = uri ? strchr(uri, ':') : NULL;
    const char* scheme_end = real ? strchr(real + 1, ':') : NULL;
    const char* bin = getenv("CUPS_SERVERBIN");
    if (real == NULL || scheme_end == NULL || bin == NULL) return 1;
    char program[4096];
    int n = snprintf(program, sizeof program, "%s/backend/%.*s", bin, (int)(scheme_end - real - 1),
                     real + 1);
    if (n < 0 || (size_t)n >= sizeof program) return 1;
    if (setenv("DEVICE_URI", real + 1, 1) != 0) return 1;

    // cupsd runs a backend as root only when the file is neither world-executable nor writable
    // by its group or others; any other it runs as its User and Group.
    struct stat file;
    if (stat(program, &file) != 0) return 1;
    int drop = geteuid() == 0 && (file.st_mode & (S_IWGRP | S_IWOTH | S_IXOTH)) != 0;
    uid_t uid = 0;
    gid_t gid = 0;
    if (drop) {
        const struct passwd* user = getpwnam("lp");
        const struct group* group = getgrnam("lp");
        if (user == NULL || group == NULL || user->pw_uid == 0) return 1;
        uid = user->pw_uid;
        gid = group->gr_gid;
    }

#ifdef BC_WITH_JOURNAL
    struct minimal_journal* journal = minimal_journal_open(argv[5]);
    if (journal == NULL || minimal_journal_record(journal, argv, -1) != 0) return 4;
#endif

    int in = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    int fds[2];
    if (in < 0 || pipe(fds) != 0) return 1;
    signal(SIGPIPE, SIG_IGN);
    // vfork, the least way to start the backend: the child borrows this one's memory until it
    // runs the backend, and makes only system calls until then.
    pid_t child = vfork();
    if (child < 0) return 1;
    if (child == 0) {
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        close(fds[1]);
        // The group list first, while this process may still change it.
        if (drop && (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
        char* args[7] = {argv[0], argv[1], argv[2], argv[3], argv[4], argv[5], NULL};
        execve(program, args, environ);
        _exit(127);
    }
    close(fds[0]);
    int failed = copy(in, fds[1]);
    close(fds[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
#ifdef BC_WITH_JOURNAL
    int recorded = minimal_journal_record(
        journal, argv, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    minimal_journal_close(journal);
    if (recorded != 0) return 1;
#endif
    if (failed) return 1;
    return code;
}
