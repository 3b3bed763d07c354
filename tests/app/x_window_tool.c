/* Looks at and closes top-level windows by title, for the black-box test of
 * the program under Xvfb (there is no window manager to ask).
 *   x_window_tool colourful TITLE   prints the share of strongly coloured pixels
 *   x_window_tool close TITLE       sends WM_DELETE_WINDOW, as a close button would
 * Exit status 0, or 1 when no mapped window has that title. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static Window Find(Display *d, Window w, const char *title, int depth)
{
    char *name = NULL;
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && XFetchName(d, w, &name) && name) {
        int same = strcmp(name, title) == 0;
        XFree(name);
        if (same && a.width > 400)
            return w;
    }
    if (depth > 3)
        return 0;
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            found = Find(d, kids[i], title, depth + 1);
        if (kids)
            XFree(kids);
    }
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s colourful|close TITLE\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(NULL);
    if (!d) {
        fprintf(stderr, "no display\n");
        return 2;
    }
    Window w = Find(d, DefaultRootWindow(d), argv[2], 0);
    if (!w) {
        XCloseDisplay(d);
        return 1;
    }
    if (strcmp(argv[1], "close") == 0) {
        XEvent e;
        memset(&e, 0, sizeof e);
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &e);
        XFlush(d);
    } else {
        XWindowAttributes a;
        XGetWindowAttributes(d, w, &a);
        XImage *img = XGetImage(d, w, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
        if (!img) {
            XCloseDisplay(d);
            return 1;
        }
        long coloured = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                unsigned long p = XGetPixel(img, x, y);
                int r = (int)((p >> 16) & 0xFF), g = (int)((p >> 8) & 0xFF), b = (int)(p & 0xFF);
                int mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
                int mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
                if (mx - mn > 160)
                    ++coloured;
            }
        printf("%.4f\n", (double)coloured / ((double)a.width * a.height));
        XDestroyImage(img);
    }
    XCloseDisplay(d);
    return 0;
}
