/* A small X client for the end-to-end tests: one GTK window at a given
 * place that reports what happens to it on standard output, one line each:
 *   mapped <xid>          the window is on screen
 *   click <x> <y> <n>     button n pressed at root coordinates x, y
 *   menu shown|hidden     its popup menu (--menu; opened by button 3)
 *   focus <name>          entry <name> took the keyboard focus (--entries)
 *   typed <name> <n>      entry <name> now holds n characters (never the text)
 * Options: --title T, --geometry X,Y,W,H, --fullscreen, --maximize, --menu,
 * --entries (a plain entry "plain" above a password entry "secret").
 * Standard input takes "focus <name>" to move the focus to an entry; the
 * program ends when standard input closes. */

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static GtkWidget *menu;
static GtkWidget *plain_entry, *secret_entry;

static void say(const char *line) {
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static gboolean on_map(GtkWidget *w, GdkEvent *ev, gpointer data) {
    char line[64];
    snprintf(line, sizeof line, "mapped %lu", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(w)));
    say(line);
    return FALSE;
}

static gboolean on_press(GtkWidget *w, GdkEventButton *ev, gpointer data) {
    char line[96];
    snprintf(line, sizeof line, "click %d %d %u", (int)ev->x_root, (int)ev->y_root, ev->button);
    say(line);
    if (menu && ev->button == 3) gtk_menu_popup_at_pointer(GTK_MENU(menu), (GdkEvent *)ev);
    return TRUE;
}

static void on_menu_map(GtkWidget *w, gpointer data) { say("menu shown"); }
static void on_menu_unmap(GtkWidget *w, gpointer data) { say("menu hidden"); }

static gboolean on_entry_focus(GtkWidget *w, GdkEvent *ev, gpointer name) {
    char line[64];
    snprintf(line, sizeof line, "focus %s", (const char *)name);
    say(line);
    return FALSE;
}

static void on_entry_changed(GtkEditable *e, gpointer name) {
    char line[64];
    snprintf(line, sizeof line, "typed %s %u", (const char *)name, gtk_entry_get_text_length(GTK_ENTRY(e)));
    say(line);
}

static GtkWidget *make_entry(GtkWidget *box, const char *name, gboolean visible) {
    GtkWidget *e = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(e), visible);
    gtk_box_pack_start(GTK_BOX(box), e, FALSE, FALSE, 8);
    g_signal_connect(e, "focus-in-event", G_CALLBACK(on_entry_focus), (gpointer)name);
    g_signal_connect(e, "changed", G_CALLBACK(on_entry_changed), (gpointer)name);
    return e;
}

static gboolean on_stdin(GIOChannel *ch, GIOCondition cond, gpointer data) {
    gchar *line = NULL;
    GIOStatus st = g_io_channel_read_line(ch, &line, NULL, NULL, NULL);
    if (line) {
        g_strchomp(line);
        GtkWidget *entry = NULL;
        if (!strcmp(line, "focus plain")) entry = plain_entry;
        else if (!strcmp(line, "focus secret")) entry = secret_entry;
        if (entry) {
            /* An entry that has the focus already hears no focus-in. */
            if (gtk_widget_has_focus(entry)) on_entry_focus(entry, NULL, entry == plain_entry ? "plain" : "secret");
            else gtk_widget_grab_focus(entry);
        }
    }
    g_free(line);
    if (st == G_IO_STATUS_EOF || st == G_IO_STATUS_ERROR || (cond & (G_IO_HUP | G_IO_ERR))) {
        gtk_main_quit();
        return FALSE;
    }
    return TRUE;
}

int main(int argc, char **argv) {
    gtk_init(&argc, &argv);
    const char *title = "dz-test-window";
    int x = 100, y = 100, w = 400, h = 300;
    gboolean fullscreen = FALSE, maximize = FALSE, with_menu = FALSE, with_entries = FALSE;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--title") && i + 1 < argc) title = argv[++i];
        else if (!strcmp(argv[i], "--geometry") && i + 1 < argc) sscanf(argv[++i], "%d,%d,%d,%d", &x, &y, &w, &h);
        else if (!strcmp(argv[i], "--fullscreen")) fullscreen = TRUE;
        else if (!strcmp(argv[i], "--maximize")) maximize = TRUE;
        else if (!strcmp(argv[i], "--menu")) with_menu = TRUE;
        else if (!strcmp(argv[i], "--entries")) with_entries = TRUE;
    }
    GtkWidget *win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(win), title);
    gtk_window_set_default_size(GTK_WINDOW(win), w, h);
    gtk_window_move(GTK_WINDOW(win), x, y);
    GtkWidget *area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(win), area);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_press), NULL);
    if (with_entries) {
        GtkWidget *box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(area), box);
        plain_entry = make_entry(box, "plain", TRUE);
        secret_entry = make_entry(box, "secret", FALSE);
    }
    g_signal_connect(win, "map-event", G_CALLBACK(on_map), NULL);
    if (with_menu) {
        menu = gtk_menu_new();
        for (int i = 0; i < 3; ++i) {
            char label[16];
            snprintf(label, sizeof label, "Item %d", i + 1);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_menu_item_new_with_label(label));
        }
        gtk_widget_show_all(menu);
        GtkWidget *top = gtk_widget_get_toplevel(menu);
        g_signal_connect(top, "map", G_CALLBACK(on_menu_map), NULL);
        g_signal_connect(top, "unmap", G_CALLBACK(on_menu_unmap), NULL);
    }
    if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(win));
    if (maximize) gtk_window_maximize(GTK_WINDOW(win));
    GIOChannel *in = g_io_channel_unix_new(0);
    g_io_add_watch(in, G_IO_IN | G_IO_HUP | G_IO_ERR, on_stdin, NULL);
    gtk_widget_show_all(win);
    gtk_main();
    return 0;
}
