// The frame's window on Linux: a child window of the host's parent on our
// own Display connection, drawn from the frame's cairo picture. Events are
// drained in the frame's idle; no thread is started. X errors on our
// connection (a parent the host destroyed early, say) are caught by an
// error handler installed only around our own X calls.
#include "guikit/platform.h"
#include "guikit/cview.h"
#include "guikit/x11-cairo/cairo_context.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace kvgui::platform {

namespace {

// Every X call of ours, on whichever host GUI thread, runs under this one
// lock. Xlib itself is thread-safe, but the extension libraries that cairo
// uses (XShm through libXext, XRender) keep process-wide lists of
// connections whose lookups are not: one editor's window drawing while
// another editor's connection closes on another thread corrupted the heap.
// Our X work is short; kit callbacks (which may run a modal dialog) are never
// made with the lock held.
std::recursive_mutex& xLock()
{
    static std::recursive_mutex lock;
    return lock;
}
using XGuard = std::lock_guard<std::recursive_mutex>;

// Catches X errors of our connection while it is up; errors of other
// connections go to the handler that was there before. The destructor syncs
// first, so every error our requests caused arrives while the trap is up.
//
// Xlib has one error handler per process, and editors may run on several
// host GUI threads at once, each with its own connection. So the handler is
// installed once for all traps of the process (counted under a lock) and
// finds the trap in the chain of the calling thread: Xlib reports an error
// on the thread that reads it from the connection, the one whose trap is up.
class ErrorTrap {
public:
    // `closing`: the trap spans XCloseDisplay, which syncs by itself (and
    // runs the close hooks of libraries such as cairo, whose deferred frees
    // may fail on a window that is gone); the connection is gone by the
    // time the trap ends, so it must not sync again.
    explicit ErrorTrap(Display* display, bool closing = false)
        : display(display), outer(active), closing(closing)
    {
        active = this;
        install();
    }
    ~ErrorTrap()
    {
        if (!closing)
            XSync(display, False);
        active = outer;
        uninstall();
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    bool caught() const { return errors > 0; }
    void sync() { XSync(display, False); }

private:
    using Handler = int (*)(Display*, XErrorEvent*);

    static int handler(Display* d, XErrorEvent* e)
    {
        for (ErrorTrap* t = active; t; t = t->outer) {
            if (t->display == d) {
                ++t->errors;
                return 0;
            }
        }
        // Not ours: the handler from before the first trap decides.
        if (Handler previous = before.load(std::memory_order_acquire))
            return previous(d, e);
        return 0;
    }

    static void install()
    {
        std::lock_guard<std::mutex> lock(installMutex);
        if (installed++ == 0)
            before.store(XSetErrorHandler(handler), std::memory_order_release);
    }
    static void uninstall()
    {
        std::lock_guard<std::mutex> lock(installMutex);
        if (--installed > 0)
            return;
        Handler current = XSetErrorHandler(before.load(std::memory_order_acquire));
        if (current != handler)
            XSetErrorHandler(current); // the host set its own meanwhile: keep it
    }

    static thread_local ErrorTrap* active; // this thread's innermost trap
    static inline std::mutex installMutex;
    static inline int installed = 0;
    static inline std::atomic<Handler> before{nullptr};

    Display* display;
    ErrorTrap* outer;
    bool closing;
    int errors = 0;
};

thread_local ErrorTrap* ErrorTrap::active = nullptr;

// A frame with a picture and no window.
class OffscreenFrame : public Frame {
public:
    OffscreenFrame(int width, int height)
        : picture(static_cast<cairo::ImageContext*>(COffscreenContext::create(width, height)))
    {
    }
    ~OffscreenFrame() override
    {
        if (picture)
            picture->forget();
    }
    COffscreenContext* backBuffer() override { return picture; }
    void present(const CRect&) override {}
    void pumpEvents(bool) override {}
    bool getMouseLocation(CPoint&) override { return false; }
    bool isWindowed() const override { return false; }
    void* getWindowHandle() const override { return nullptr; }

protected:
    cairo::ImageContext* picture;
};

int32 buttonState(unsigned int state)
{
    int32 b = 0;
    if (state & Button1Mask) b |= kLButton;
    if (state & Button2Mask) b |= kMButton;
    if (state & Button3Mask) b |= kRButton;
    if (state & ShiftMask) b |= kShift;
    if (state & ControlMask) b |= kControl;
    if (state & Mod1Mask) b |= kAlt;
    return b;
}

int32 buttonBit(unsigned int button)
{
    switch (button) {
    case Button1: return kLButton;
    case Button2: return kMButton;
    case Button3: return kRButton;
    default: return 0;
    }
}

VstKeyCode keyCode(XKeyEvent& ev)
{
    char text[8] = {};
    KeySym sym = NoSymbol;
    const int n = XLookupString(&ev, text, sizeof text - 1, &sym, nullptr);
    VstKeyCode k{0, 0, 0};
    switch (sym) {
    case XK_BackSpace: k.virt = VKEY_BACK; break;
    case XK_Tab: k.virt = VKEY_TAB; break;
    case XK_Return:
    case XK_KP_Enter: k.virt = VKEY_RETURN; break;
    case XK_Escape: k.virt = VKEY_ESCAPE; break;
    case XK_space: k.virt = VKEY_SPACE; k.character = ' '; break;
    case XK_End: k.virt = VKEY_END; break;
    case XK_Home: k.virt = VKEY_HOME; break;
    case XK_Left:
    case XK_KP_Left: k.virt = VKEY_LEFT; break;
    case XK_Up:
    case XK_KP_Up: k.virt = VKEY_UP; break;
    case XK_Right:
    case XK_KP_Right: k.virt = VKEY_RIGHT; break;
    case XK_Down:
    case XK_KP_Down: k.virt = VKEY_DOWN; break;
    case XK_Page_Up: k.virt = VKEY_PAGEUP; break;
    case XK_Page_Down: k.virt = VKEY_PAGEDOWN; break;
    default:
        if (n == 1 && static_cast<unsigned char>(text[0]) >= 0x20)
            k.character = static_cast<unsigned char>(text[0]);
        break;
    }
    if (ev.state & ShiftMask) k.modifier |= MODIFIER_SHIFT;
    if (ev.state & Mod1Mask) k.modifier |= MODIFIER_ALTERNATE;
    if (ev.state & ControlMask) k.modifier |= MODIFIER_CONTROL;
    return k;
}

class X11Frame : public OffscreenFrame {
public:
    X11Frame(FrameEvents& events, Window parent, int width, int height)
        : OffscreenFrame(width, height), events(events), width(width), height(height)
    {
        if (!picture)
            return;
        XGuard lock(xLock());
        display = XOpenDisplay(nullptr);
        if (!display)
            return;
        if (!createWindow(parent)) {
            destroyWindow();
            closeDisplay();
        }
    }

    ~X11Frame() override
    {
        XGuard lock(xLock());
        if (display) {
            destroyWindow();
            closeDisplay();
        }
    }

    bool opened() const { return display != nullptr && window != 0 && !gone; }

    void present(const CRect& rect) override { presentAll(&rect, 1); }
    // Every part under one trap: one round trip for the whole redraw.
    void presentAll(const CRect* rects, std::size_t count) override
    {
        if (!surface || gone || count == 0)
            return;
        XGuard lock(xLock());
        ErrorTrap trap(display);
        for (std::size_t i = 0; i < count; ++i)
            copyToWindow(rects[i]);
    }

    void pumpEvents(bool deliverInput) override
    {
        if (!display)
            return;
        CRect exposed;
        std::size_t count = 0;
        do {
            count = fetchEvents(exposed);
            for (std::size_t i = 0; i < count && !gone; ++i)
                handleEvent(queued[i], deliverInput);
        } while (count == queued.size() && !gone);
        if (!exposed.isEmpty()) {
            XGuard lock(xLock());
            ErrorTrap trap(display);
            copyToWindow(exposed);
        }
    }

    // The pointer as the window's events last placed it; the server is
    // asked only while that is unknown (before the first crossing event,
    // during another client's grab).
    bool getMouseLocation(CPoint& where) override
    {
        if (!display || !window || gone)
            return false;
        if (pointer == Pointer::kUnknown)
            queryPointer();
        if (pointer != Pointer::kKnown)
            return false;
        where = pointerAt;
        return true;
    }

    bool isWindowed() const override { return true; }
    void* getWindowHandle() const override
    {
        return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    }

private:
    enum class Pointer { kUnknown, kKnown, kOutside };

    void track(int x, int y)
    {
        pointer = Pointer::kKnown;
        pointerAt = CPoint(x, y);
    }

    // Takes up to queued.size() pending events of our window off the
    // connection, under the lock; exposures are gathered into `exposed` and
    // a run of motions keeps only the latest. With nothing queued and
    // nothing to read there is no trap, and so no round trip (every request
    // of ours was synced under its own trap already).
    std::size_t fetchEvents(CRect& exposed)
    {
        XGuard lock(xLock());
        if (XPending(display) == 0)
            return 0;
        ErrorTrap trap(display);
        std::size_t count = 0;
        while (count < queued.size() && XPending(display) > 0) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (ev.xany.window != window)
                continue;
            if (ev.type == Expose) {
                exposed.unite(CRect(ev.xexpose.x, ev.xexpose.y, ev.xexpose.x + ev.xexpose.width,
                                    ev.xexpose.y + ev.xexpose.height));
                continue;
            }
            if (ev.type == MotionNotify && count > 0 && queued[count - 1].type == MotionNotify) {
                queued[count - 1] = ev; // only the latest of a run of motions matters
                continue;
            }
            queued[count++] = ev;
            if (ev.type == DestroyNotify)
                break;
        }
        return count;
    }

    // One event, with the lock released: what it calls in the kit may draw
    // (and take the lock again) or run a modal dialog.
    void handleEvent(XEvent& ev, bool deliverInput)
    {
        switch (ev.type) {
        case EnterNotify:
            pointer = Pointer::kKnown;
            pointerAt = CPoint(ev.xcrossing.x, ev.xcrossing.y);
            break;
        case LeaveNotify:
            // Left for good, or held by another client's grab (then no
            // motion comes and the position must be asked again).
            pointer = ev.xcrossing.mode == NotifyNormal ? Pointer::kOutside : Pointer::kUnknown;
            break;
        case DestroyNotify:
            gone = true;
            break;
        case ButtonPress:
            track(ev.xbutton.x, ev.xbutton.y);
            if (deliverInput)
                buttonPress(ev.xbutton);
            break;
        case ButtonRelease:
            track(ev.xbutton.x, ev.xbutton.y);
            if (deliverInput && buttonBit(ev.xbutton.button)) {
                // A press released elsewhere was a drag: the next press
                // starts a click of its own, never a double-click.
                if (std::abs(ev.xbutton.x - lastPressX) >= kDoubleClickSlop ||
                    std::abs(ev.xbutton.y - lastPressY) >= kDoubleClickSlop)
                    lastButton = 0;
                const int32 state = buttonState(ev.xbutton.state);
                events.platformMouseUp(CPoint(ev.xbutton.x, ev.xbutton.y),
                                       CButtonState(state | buttonBit(ev.xbutton.button)));
            }
            break;
        case MotionNotify:
            track(ev.xmotion.x, ev.xmotion.y);
            if (deliverInput)
                events.platformMouseMoved(CPoint(ev.xmotion.x, ev.xmotion.y),
                                          CButtonState(buttonState(ev.xmotion.state)));
            break;
        case KeyPress:
        case KeyRelease:
            if (deliverInput) {
                VstKeyCode k{0, 0, 0};
                {
                    XGuard lock(xLock()); // may read the keyboard map from the server
                    k = keyCode(ev.xkey);
                }
                if (ev.type == KeyPress)
                    events.platformKeyDown(k);
                else
                    events.platformKeyUp(k);
            }
            break;
        default:
            break;
        }
    }

    void queryPointer()
    {
        XGuard lock(xLock());
        ErrorTrap trap(display);
        Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        const Bool same = XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y,
                                        &mask);
        trap.sync();
        if (!same || trap.caught())
            return; // unknown still: asked again next time
        // Inside, the window's motion events follow the pointer from here;
        // outside, its next crossing event says where it came in.
        if (x >= 0 && y >= 0 && x < width && y < height)
            track(x, y);
        else
            pointer = Pointer::kOutside;
    }

    // The child window and its cairo surface; false if the server refused.
    bool createWindow(Window parent)
    {
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes;
        if (!XGetWindowAttributes(display, parent, &parentAttributes))
            return false;
        XSetWindowAttributes a{};
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                       KeyPressMask | KeyReleaseMask | StructureNotifyMask | EnterWindowMask |
                       LeaveWindowMask;
        a.background_pixmap = None;
        a.bit_gravity = NorthWestGravity;
        window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWEventMask | CWBackPixmap | CWBitGravity, &a);
        trap.sync();
        if (trap.caught() || !window) {
            gone = true; // nothing of ours to destroy
            return false;
        }
        // Some hosts read the child's size from its hints.
        if (XSizeHints* hints = XAllocSizeHints()) {
            hints->flags = PSize | PMinSize | PMaxSize | PBaseSize;
            hints->width = hints->min_width = hints->max_width = hints->base_width = width;
            hints->height = hints->min_height = hints->max_height = hints->base_height = height;
            XSetWMNormalHints(display, window, hints);
            XFree(hints);
        }
        XMapWindow(display, window);
        XWindowAttributes own;
        if (XGetWindowAttributes(display, window, &own))
            surface = cairo_xlib_surface_create(display, window, own.visual, width, height);
        trap.sync();
        return !trap.caught() && surface && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
    }

    void buttonPress(XButtonEvent& e)
    {
        const CPoint where(e.x, e.y);
        int32 state = buttonState(e.state);
        if (e.button == Button4 || e.button == Button5) {
            events.platformWheel(where, e.button == Button4 ? 1.0f : -1.0f, CButtonState(state));
            return;
        }
        const int32 bit = buttonBit(e.button);
        if (!bit)
            return;
        // Keys go to the window that was clicked.
        {
            XGuard lock(xLock());
            ErrorTrap trap(display);
            XSetInputFocus(display, window, RevertToParent, e.time);
        }
        const bool doubleClick = bit == lastButton && e.time - lastPressTime < kDoubleClickMs &&
                                 std::abs(e.x - lastPressX) < kDoubleClickSlop &&
                                 std::abs(e.y - lastPressY) < kDoubleClickSlop;
        // A third press starts over: a double-click and the next press are
        // never another double-click.
        lastButton = doubleClick ? 0 : bit;
        lastPressTime = e.time;
        lastPressX = e.x;
        lastPressY = e.y;
        state |= bit;
        if (doubleClick)
            state |= kDoubleClick;
        events.platformMouseDown(where, CButtonState(state));
    }

    void copyToWindow(const CRect& rect)
    {
        if (!surface || gone || !picture)
            return;
        CRect r = rect;
        r.bound(CRect(0, 0, width, height));
        r.makeIntegral();
        if (r.isEmpty())
            return;
        cairo_t* cr = cairo_create(surface);
        cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
        cairo_clip(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_surface_flush(picture->surface());
        cairo_set_source_surface(cr, picture->surface(), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        XFlush(display);
    }

    void destroyWindow()
    {
        ErrorTrap trap(display);
        if (surface) {
            cairo_surface_finish(surface);
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
        if (window && !gone) {
            XUnmapWindow(display, window);
            XDestroyWindow(display, window);
        }
        window = 0;
    }

    void closeDisplay()
    {
        if (!display)
            return;
        ErrorTrap trap(display, true);
        XSync(display, False);
        XCloseDisplay(display);
        display = nullptr;
    }

    // Two presses of one button this close in time (ms) and place (pixels)
    // make a double-click.
    static constexpr Time kDoubleClickMs = 300;
    static constexpr int kDoubleClickSlop = 4;

    FrameEvents& events;
    int width;
    int height;
    Display* display = nullptr;
    Window window = 0;
    cairo_surface_t* surface = nullptr;
    bool gone = false;
    Pointer pointer = Pointer::kUnknown;
    CPoint pointerAt;
    int32 lastButton = 0;
    Time lastPressTime = 0;
    int lastPressX = 0;
    int lastPressY = 0;
    std::array<XEvent, 64> queued{};
};

} // namespace

std::unique_ptr<Frame> createFrame(FrameEvents& events, void* parent, int width, int height)
{
    if (parent) {
        const Window parentWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent));
        auto windowed = std::make_unique<X11Frame>(events, parentWindow, width, height);
        if (windowed->opened())
            return windowed;
    }
    return std::make_unique<OffscreenFrame>(width, height);
}

uint32 systemTicks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms =
        static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32>(ms);
}

} // namespace kvgui::platform
