/*
 * Puts up a parent window for an editor and reads back the pixels of the single child found in it.
 * A failed connection leaves the members zero, which ok() reports and child() and pixelSum() turn
 * into 0.
 */
#include "host_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kvtest {

HostWindow::HostWindow()
{
    display = XOpenDisplay(nullptr);
    if (!display)
        return;
    parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(display, parent);
    // Waits until the server has handled the requests, so the window exists before another client
    // uses its id.
    XSync(display, False);
}

HostWindow::~HostWindow()
{
    if (!display)
        return;
    if (parent)
        XDestroyWindow(display, parent);
    XCloseDisplay(display);
}

unsigned long HostWindow::child() const
{
    if (!ok())
        return 0;
    Window root = 0, up = 0, *kids = nullptr;
    unsigned int n = 0;
    Window w = 0;
    if (XQueryTree(display, parent, &root, &up, &kids, &n) && n == 1)
        w = kids[0];
    if (kids)
        XFree(kids);
    return w;
}

unsigned long long HostWindow::pixelSum(int x, int y, int width, int height) const
{
    const Window w = child();
    if (!w)
        return 0;
    XImage* image = XGetImage(display, w, x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return 0;
    unsigned long long sum = 0;
    // Pixels 5, 7 in a row give 5*1 + 7*2 = 19, mirrored 7*1 + 5*2 = 17.
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            sum += (XGetPixel(image, i, j) & 0xffffff) * static_cast<unsigned long long>(i + 1);
    XDestroyImage(image);
    return sum;
}

} // namespace kvtest
