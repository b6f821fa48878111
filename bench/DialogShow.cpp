// Showing GTK 3's print dialog, as an application shows it: ROUNDS times in one process, each a
// new GtkPrintUnixDialog shown, waited for until its window is drawn once and then until GTK has
// nothing left to do (every idle handler run, the dialog laid out and drawn again as needed),
// then destroyed. Prints one line per round: the milliseconds from gtk_widget_show to the first
// draw, and to the end of that work; the first round's line then gives both again counted from
// before gtk_init, which loads the module. Run with and without GTK_MODULES=billingcode-gtk-module
// (bench/dialog_show.py), the difference is the time the module adds: to the first draw, what
// it does when the dialog shows; to the end, the panel opened into its page as well. The print
// server is not asked on GTK's thread, so it is not in either.
//
// Usage: bench_dialog_show ROUNDS
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2 || std::atoi(argv[1]) <= 0) {
        std::fprintf(stderr, "usage: bench_dialog_show ROUNDS\n");
        return 2;
    }
    using Clock = std::chrono::steady_clock;
    using Ms = std::chrono::duration<double, std::milli>;
    // Before GTK starts, and so before it loads the modules GTK_MODULES names: the first round
    // also gives its times from here.
    const auto beforeInit = Clock::now();
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    const int rounds = std::atoi(argv[1]);
    for (int round = 0; round < rounds; ++round) {
        GtkWidget* dialog = gtk_print_unix_dialog_new("Print", nullptr);
        bool drawn = false;
        g_signal_connect_after(dialog, "draw",
                               G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer data) -> gboolean {
                                   *static_cast<bool*>(data) = true;
                                   return FALSE;
                               }),
                               &drawn);
        const auto start = Clock::now();
        gtk_widget_show(dialog);
        while (!drawn) gtk_main_iteration_do(TRUE);
        const Ms first = Clock::now() - start;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        const Ms settled = Clock::now() - start;
        if (round == 0)
            std::printf("%.3f %.3f %.3f %.3f\n", first.count(), settled.count(),
                        Ms(start - beforeInit).count() + first.count(),
                        Ms(start - beforeInit).count() + settled.count());
        else
            std::printf("%.3f %.3f\n", first.count(), settled.count());
        gtk_widget_destroy(dialog);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    return 0;
}
