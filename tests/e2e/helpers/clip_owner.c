/* A clipboard owner for the end-to-end tests and the benchmark: takes the
 * CLIPBOARD selection with the given targets, each answered with the bytes
 * of a file, and reports on standard output, one line each:
 *   owned <ms>            the selection is ours (CLOCK_REALTIME, milliseconds)
 *   asked <target> <ms>   a client asked for the target's data
 *   lost                  another client took the selection; the program ends
 * Usage: dz_clip_owner [--stall=MS] [--answer-after=MS] TARGET=FILE [TARGET=FILE ...]
 *   --stall=MS          answers nothing at all (not even TARGETS) for MS ms
 *                       after taking the selection, like a busy program
 *   --answer-after=MS   waits MS ms before handing over each target's data
 * Ends as well when standard input closes. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef struct {
    char *target;
    gchar *bytes;
    gsize len;
} Offer;

static Offer offers[16];
static int n_offers;
static long answer_after_ms;

static void say(const char *line) {
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static void on_get(GtkClipboard *cb, GtkSelectionData *sd, guint info, gpointer data) {
    char line[300];
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    snprintf(line, sizeof line, "asked %s %.3f", offers[info].target, ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6);
    say(line);
    if (answer_after_ms > 0) g_usleep((gulong)answer_after_ms * 1000);
    gtk_selection_data_set(sd, gtk_selection_data_get_target(sd), 8, (const guchar *)offers[info].bytes,
                           (gint)offers[info].len);
}

static void on_clear(GtkClipboard *cb, gpointer data) {
    say("lost");
    gtk_main_quit();
}

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer data) {
    char buf[256];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    GtkTargetEntry entries[16];
    long stall_ms = 0;
    int first = 1;
    for (; first < argc && strncmp(argv[first], "--", 2) == 0; ++first) {
        if (strncmp(argv[first], "--stall=", 8) == 0) stall_ms = atol(argv[first] + 8);
        else if (strncmp(argv[first], "--answer-after=", 15) == 0) answer_after_ms = atol(argv[first] + 15);
    }
    for (int i = first; i < argc && n_offers < 16; ++i) {
        /* Targets may hold "=" (charset=utf-8); the file name follows the last one. */
        char *eq = strrchr(argv[i], '=');
        if (!eq) {
            fprintf(stderr, "usage: %s TARGET=FILE...\n", argv[0]);
            return 2;
        }
        *eq = '\0';
        Offer *o = &offers[n_offers];
        o->target = argv[i];
        if (!g_file_get_contents(eq + 1, &o->bytes, &o->len, NULL)) {
            fprintf(stderr, "cannot read %s\n", eq + 1);
            return 2;
        }
        entries[n_offers].target = o->target;
        entries[n_offers].flags = 0;
        entries[n_offers].info = (guint)n_offers;
        ++n_offers;
    }
    if (n_offers == 0) return 2;
    GtkClipboard *cb = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(cb, entries, (guint)n_offers, on_get, on_clear, NULL)) {
        fprintf(stderr, "cannot own the clipboard\n");
        return 1;
    }
    gdk_display_flush(gdk_display_get_default());
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char line[64];
    snprintf(line, sizeof line, "owned %.3f", ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6);
    say(line);
    if (stall_ms > 0) g_usleep((gulong)stall_ms * 1000);
    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_main();
    return 0;
}
