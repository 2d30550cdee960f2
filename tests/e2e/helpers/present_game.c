/* A stand-in game for the frame-capture tests: an X window that shows
 * frames at a fixed rate, either through the X Present extension or with
 * plain XPutImage (no Present at all). It reports on standard output:
 *   mapped <xid>      the window is mapped
 *   presented <n>     the n frames asked for were shown (--frames)
 *   shown <n>         its first n frames were shown (--tell), and it goes on
 * Options: --rate HZ (default 100), --frames N (0, the default: until ended),
 * --fullscreen, --size WxH (default 320x240), --draw (XPutImage only),
 * --strips K (--draw: each frame in K bands, top to bottom), --child (frames
 * go to a child window made once the frames start), --wait (start on a line
 * "go" on standard input), --tell N, --stall-ms MS (default 300: SIGUSR1
 * holds the next frame back that long from the last one shown), --vsync
 * (each present waits for the next vertical blank, so presents beyond the
 * refresh rate are skipped; without it the game presents at once, as one
 * with vsync off does). Each frame is on the server before the next is
 * made. With --frames the program ends when standard input closes;
 * otherwise it runs until it is ended. */

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xpresent.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static volatile sig_atomic_t stall_asked;
static void on_usr1(int sig) { (void)sig; stall_asked = 1; }

static void say(const char *line) {
    fputs(line, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

static void add_ns(struct timespec *t, long ns) {
    t->tv_nsec += ns;
    while (t->tv_nsec >= 1000000000L) {
        t->tv_nsec -= 1000000000L;
        t->tv_sec++;
    }
}

static int present_opcode;

/* Counts the CompleteNotify events of our own presents. */
static long drain(Display *d, long done) {
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == GenericEvent && ev.xcookie.extension == present_opcode && XGetEventData(d, &ev.xcookie)) {
            if (ev.xcookie.evtype == PresentCompleteNotify) {
                XPresentCompleteNotifyEvent *c = ev.xcookie.data;
                if (c->kind == PresentCompleteKindPixmap) done++;
            }
            XFreeEventData(d, &ev.xcookie);
        }
    }
    return done;
}

int main(int argc, char **argv) {
    double rate = 100;
    long frames = 0, stall_ms = 300, tell = 0;
    int fullscreen = 0, draw = 0, strips = 1, child = 0, wait_go = 0, vsync = 0;
    unsigned w = 320, h = 240;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : "";
        if (!strcmp(a, "--rate")) rate = atof(v), i++;
        else if (!strcmp(a, "--frames")) frames = atol(v), i++;
        else if (!strcmp(a, "--strips")) strips = atoi(v), i++;
        else if (!strcmp(a, "--tell")) tell = atol(v), i++;
        else if (!strcmp(a, "--stall-ms")) stall_ms = atol(v), i++;
        else if (!strcmp(a, "--size")) sscanf(v, "%ux%u", &w, &h), i++;
        else if (!strcmp(a, "--fullscreen")) fullscreen = 1;
        else if (!strcmp(a, "--draw")) draw = 1;
        else if (!strcmp(a, "--child")) child = 1;
        else if (!strcmp(a, "--wait")) wait_go = 1;
        else if (!strcmp(a, "--vsync")) vsync = 1;
        else {
            fprintf(stderr, "present_game: unknown option %s\n", a);
            return 2;
        }
    }
    if (rate <= 0 || strips < 1) return 2;
    signal(SIGUSR1, on_usr1);

    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "present_game: no display\n");
        return 1;
    }
    int ev_base, err_base;
    if (!draw && !XPresentQueryExtension(d, &present_opcode, &ev_base, &err_base)) {
        fprintf(stderr, "present_game: no Present extension\n");
        return 1;
    }
    int scr = DefaultScreen(d);
    if (fullscreen) {
        w = DisplayWidth(d, scr);
        h = DisplayHeight(d, scr);
    }
    Window win = XCreateSimpleWindow(d, RootWindow(d, scr), 0, 0, w, h, 0, 0, BlackPixel(d, scr));
    /* No background, as a GL game's window: the server paints nothing of
     * its own on exposure, so every change of the contents is a frame. */
    XSetWindowBackgroundPixmap(d, win, None);
    XStoreName(d, win, "present_game");
    long pid = getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, (unsigned char *)&pid, 1);
    if (fullscreen) {
        Atom fs = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace, (unsigned char *)&fs, 1);
    }
    XSelectInput(d, win, StructureNotifyMask);
    XMapWindow(d, win);
    /* Mapped is all it waits for: a window mapped under another one is
     * never exposed, and a window without a background needs no
     * exposure before its frames. */
    for (int mapped = 0; !mapped;) {
        XEvent ev;
        XNextEvent(d, &ev);
        if (ev.type == MapNotify && ev.xmap.window == win) mapped = 1;
    }
    char line[64];
    snprintf(line, sizeof line, "mapped %lu", (unsigned long)win);
    say(line);

    if (wait_go) {
        char buf[64];
        while (fgets(buf, sizeof buf, stdin) && strncmp(buf, "go", 2) != 0) {}
    }

    Window target = win;
    if (child) {
        target = XCreateSimpleWindow(d, win, 0, 0, w, h, 0, 0, BlackPixel(d, scr));
        XSetWindowBackgroundPixmap(d, target, None);
        XMapWindow(d, target);
        XSync(d, False);
    }
    if (!draw) XPresentSelectInput(d, target, PresentCompleteNotifyMask);

    int depth = DefaultDepth(d, scr);
    Pixmap pix[2] = {0, 0};
    GC gc = XCreateGC(d, target, 0, NULL);
    /* Two images filled once, shown in turn: filling a full-screen image
     * pixel by pixel for every frame would cap the frame rate on its own. */
    XImage *img[2] = {NULL, NULL};
    if (draw) {
        for (int k = 0; k < 2; k++) {
            char *data = calloc((size_t)w * h, 4);
            img[k] = XCreateImage(d, DefaultVisual(d, scr), depth, ZPixmap, 0, data, w, h, 32, 0);
            for (unsigned y = 0; y < h; y++)
                for (unsigned x = 0; x < w; x++) XPutPixel(img[k], x, y, k ? 0x303030 : 0x606060);
        }
    } else {
        pix[0] = XCreatePixmap(d, target, w, h, depth);
        pix[1] = XCreatePixmap(d, target, w, h, depth);
    }

    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    long period_ns = (long)(1e9 / rate);
    long done = 0;
    for (long i = 0; frames == 0 || i < frames; i++) {
        add_ns(&next, period_ns);
        /* A game that fell behind (a busy machine) does not make up for the
         * frames it missed: the next one goes at once, and the schedule goes
         * on from there. A stall then starts from the last frame shown,
         * rather than paying off a debt without a pause on screen. */
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec)) next = now;
        if (stall_asked) {
            stall_asked = 0;
            add_ns(&next, stall_ms * 1000000L);
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        unsigned long color = (i & 1) ? 0x303030 : 0x606060;
        if (draw) {
            for (int s = 0; s < strips; s++) {
                unsigned top = h * s / strips, bottom = h * (s + 1) / strips;
                XPutImage(d, target, gc, img[i & 1], 0, top, 0, top, w, bottom - top);
            }
            /* Each frame is drawn before the next is made: a game ahead of
             * the server would have its pauses filled by the server's
             * backlog. */
            XSync(d, False);
        } else {
            Pixmap p = pix[i & 1];
            XSetForeground(d, gc, color);
            XFillRectangle(d, p, gc, 0, 0, w, h);
            XPresentPixmap(d, target, p, (uint32_t)i, None, None, 0, 0, None, None, None,
                           vsync ? PresentOptionNone : PresentOptionAsync, 0, 0, 0, NULL, 0);
            XSync(d, False);
            done = drain(d, done);
        }
        if (i + 1 == tell) {
            snprintf(line, sizeof line, "shown %ld", tell);
            say(line);
        }
    }
    if (frames == 0) return 0;
    XSync(d, False);
    if (!draw) {
        while (done < frames) {
            XEvent ev;
            XPeekEvent(d, &ev);
            done = drain(d, done);
        }
    }
    snprintf(line, sizeof line, "presented %ld", frames);
    say(line);
    char buf[64];
    while (fgets(buf, sizeof buf, stdin)) {}
    XCloseDisplay(d);
    return 0;
}
