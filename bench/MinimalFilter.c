// The floor of a queue-side program's start-up (bench/backend_bench.py): a CUPS filter or
// backend that does nothing but copy its document (the file argument, else standard input) to
// standard output, in C, linked to the C library alone.
//     minimal_filter job-id user title copies options [file]
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 6 || argc > 7) return 1;
    int in = argc == 7 ? open(argv[6], O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (in < 0) return 1;
    char buffer[65536];
    for (;;) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) return 0;
        if (got < 0) return 1;
        for (ssize_t done = 0; done < got;) {
            ssize_t written = write(STDOUT_FILENO, buffer + done, (size_t)(got - done));
            if (written < 0) return 1;
            done += written;
        }
    }
}
