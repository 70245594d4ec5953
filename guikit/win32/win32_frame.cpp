// The frame's window on Windows: a child window of the host's parent, drawn
// from the frame's GDI+ picture. The host's message loop calls our window
// procedure; it answers WM_PAINT from the picture at once and queues input,
// which pumpEvents (the frame's idle) hands to the frame, so views are only
// ever entered from the frame's idle, as on the other platforms.
#include "guikit/platform.h"
#include "guikit/cview.h"
#include "guikit/win32/gdiplus_context.h"
#include "guikit/win32/module.h"

#include <windowsx.h>

#include <cstdint>
#include <deque>
#include <mutex>

namespace kvgui::platform {

namespace {

constexpr wchar_t kWindowClass[] = L"KestrovalinEditorFrame";
// Input queued between idles beyond this is dropped (oldest first).
constexpr std::size_t kMaxQueued = 256;

// A frame with a picture and no window.
class OffscreenFrame : public Frame {
public:
    // picture is null if the context could not be made, so its users test it. The cast requires
    // create() to hand out a win32::ImageContext.
    OffscreenFrame(int width, int height)
        : picture(static_cast<win32::ImageContext*>(COffscreenContext::create(width, height)))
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
    win32::ImageContext* picture;
};

// Mouse messages carry the buttons, Shift and Control in wParam but have no flag for Alt, so Alt
// is asked from the keyboard state, where a negative value means held down.
int32 buttonState(WPARAM wParam)
{
    int32 b = 0;
    if (wParam & MK_LBUTTON) b |= kLButton;
    if (wParam & MK_MBUTTON) b |= kMButton;
    if (wParam & MK_RBUTTON) b |= kRButton;
    if (wParam & MK_SHIFT) b |= kShift;
    if (wParam & MK_CONTROL) b |= kControl;
    if (GetKeyState(VK_MENU) < 0) b |= kAlt;
    return b;
}

unsigned char keyModifiers()
{
    unsigned char m = 0;
    if (GetKeyState(VK_SHIFT) < 0) m |= MODIFIER_SHIFT;
    if (GetKeyState(VK_MENU) < 0) m |= MODIFIER_ALTERNATE;
    if (GetKeyState(VK_CONTROL) < 0) m |= MODIFIER_CONTROL;
    return m;
}

// Keys without a character; 0 for the others (they arrive as WM_CHAR).
unsigned char virtualKey(WPARAM vk)
{
    switch (vk) {
    case VK_BACK: return VKEY_BACK;
    case VK_TAB: return VKEY_TAB;
    case VK_RETURN: return VKEY_RETURN;
    case VK_ESCAPE: return VKEY_ESCAPE;
    case VK_SPACE: return VKEY_SPACE;
    case VK_END: return VKEY_END;
    case VK_HOME: return VKEY_HOME;
    case VK_LEFT: return VKEY_LEFT;
    case VK_UP: return VKEY_UP;
    case VK_RIGHT: return VKEY_RIGHT;
    case VK_DOWN: return VKEY_DOWN;
    case VK_PRIOR: return VKEY_PAGEUP;
    case VK_NEXT: return VKEY_PAGEDOWN;
    default: return 0;
    }
}

// A copy of what the frame needs from one message, kept until the next idle. distance is used by
// wheel events and key by key events; the others leave them at their defaults.
struct InputEvent {
    enum Kind { kDown, kMove, kUp, kWheel, kKeyDown, kKeyUp } kind;
    CPoint where;
    int32 buttons = 0;
    float distance = 0;
    VstKeyCode key{0, 0, 0};
};

// Guards classUsers together with the registration itself, so that one frame can't unregister the
// class while another is counting on it.
std::mutex classMutex;
int classUsers = 0;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A user is counted only on success, so each true result needs exactly one releaseClass, and a
// false one needs none.
bool acquireClass()
{
    std::lock_guard<std::mutex> lock(classMutex);
    if (classUsers == 0) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        // Without this style Windows sends no double-click messages, and the second press would
        // arrive as an ordinary one.
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = windowProc;
        wc.hInstance = win32::moduleHandle();
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kWindowClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
    }
    ++classUsers;
    return true;
}

// The class goes with its last window, so that a library unloaded and
// loaded again at another address registers its own procedure.
void releaseClass()
{
    std::lock_guard<std::mutex> lock(classMutex);
    if (--classUsers == 0)
        UnregisterClassW(kWindowClass, win32::moduleHandle());
}

class Win32Frame : public OffscreenFrame {
public:
    // The constructor can't report failure, so createFrame asks opened() afterwards. acquireClass
    // comes last in the test: if an earlier condition fails, no class user has been counted.
    Win32Frame(FrameEvents& events, HWND parent, int width, int height)
        : OffscreenFrame(width, height), events(events), width(width), height(height)
    {
        if (!picture || !IsWindow(parent) || !acquireClass())
            return;
        // Set before the window is made, so the destructor gives the class back even if
        // CreateWindowExW fails.
        haveClass = true;
        // The last argument reaches windowProc with WM_NCCREATE, which stores it in the window.
        // Messages sent while CreateWindowExW is still running therefore already find this object.
        hwnd = CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                               width, height, parent, nullptr, win32::moduleHandle(), this);
    }

    ~Win32Frame() override
    {
        if (hwnd) {
            if (GetCapture() == hwnd)
                ReleaseCapture();
            // Detach the object first: the messages that DestroyWindow sends then go to the
            // default procedure and not into a frame that is being destroyed.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            DestroyWindow(hwnd);
            hwnd = nullptr;
        }
        // Only after the window is gone, since Windows refuses to unregister a class that still
        // has windows.
        if (haveClass)
            releaseClass();
    }

    bool opened() const { return hwnd != nullptr; }

    // Copies the picture to the window at once instead of marking the area for a later WM_PAINT.
    void present(const CRect& rect) override
    {
        if (!hwnd)
            return;
        if (HDC dc = GetDC(hwnd)) {
            blit(dc, rect);
            ReleaseDC(hwnd, dc);
        }
    }

    // Works in two stages: waiting messages are dispatched, which fills the queue through
    // handle(), and then the queue is handed to the frame in order.
    void pumpEvents(bool deliverInput) override
    {
        if (!hwnd)
            return;
        // Messages still waiting for our window (hosts that pump only
        // between idles); painting and input reach the window procedure.
        MSG msg;
        // The count bounds the time spent in one idle if messages keep arriving. hwnd is tested
        // each round because a dispatched message may have destroyed the window.
        for (int n = 0; n < 1000 && hwnd && PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE); ++n) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The queue is emptied before delivery, so input that arrives during a callback waits for
        // the next call and can't disturb the loop. With deliverInput false the events taken here
        // are discarded, not kept for later.
        std::deque<InputEvent> events_;
        events_.swap(queue);
        if (!deliverInput)
            return;
        for (InputEvent& e : events_) {
            switch (e.kind) {
            case InputEvent::kDown:
                events.platformMouseDown(e.where, CButtonState(e.buttons));
                break;
            case InputEvent::kMove:
                events.platformMouseMoved(e.where, CButtonState(e.buttons));
                break;
            case InputEvent::kUp: events.platformMouseUp(e.where, CButtonState(e.buttons)); break;
            case InputEvent::kWheel:
                events.platformWheel(e.where, e.distance, CButtonState(e.buttons));
                break;
            case InputEvent::kKeyDown: events.platformKeyDown(e.key); break;
            case InputEvent::kKeyUp: events.platformKeyUp(e.key); break;
            }
            // A callback may have led to WM_DESTROY; the remaining events then have no window to
            // refer to.
            if (!hwnd)
                break;
        }
    }

    // Gives client coordinates, which are negative or beyond the size when the pointer is outside
    // the window.
    bool getMouseLocation(CPoint& where) override
    {
        POINT p;
        if (!hwnd || !GetCursorPos(&p) || !ScreenToClient(hwnd, &p))
            return false;
        where = CPoint(p.x, p.y);
        return true;
    }

    bool isWindowed() const override { return true; }
    void* getWindowHandle() const override { return hwnd; }

    // Runs inside the window procedure and calls no view: it paints, queues input or updates the
    // window state. A case that returns has dealt with the message; one that breaks passes it to
    // DefWindowProcW.
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case WM_ERASEBKGND: return 1; // the picture covers everything
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint also marks the area as painted; without it Windows would keep sending
            // WM_PAINT.
            if (HDC dc = BeginPaint(hwnd, &ps)) {
                blit(dc, CRect(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                               ps.rcPaint.bottom));
                EndPaint(hwnd, &ps);
            }
            return 0;
        }
        case WM_PRINTCLIENT: // PrintWindow and other captures of the window
            blit(reinterpret_cast<HDC>(wParam), CRect(0, 0, width, height));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK: {
            SetFocus(hwnd); // keys go to the window that was clicked
            SetCapture(hwnd); // the drag goes on outside the window
            int32 b = buttonState(wParam);
            // A double click arrives as down, up, double-click, up: this message replaces the
            // second press, so it is queued as a press with an extra flag.
            if (message == WM_LBUTTONDBLCLK || message == WM_MBUTTONDBLCLK ||
                message == WM_RBUTTONDBLCLK)
                b |= kDoubleClick;
            push({InputEvent::kDown, at(lParam), b});
            return 0;
        }
        case WM_LBUTTONUP:
        case WM_MBUTTONUP:
        case WM_RBUTTONUP: {
            // The released button is gone from wParam; report it, as on press.
            int32 b = buttonState(wParam);
            b |= message == WM_LBUTTONUP ? kLButton : message == WM_MBUTTONUP ? kMButton : kRButton;
            // Capture lasts until the last button is up. If the left button is released while the
            // right is held, wParam still has MK_RBUTTON, so the drag keeps the mouse.
            if ((wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0 && GetCapture() == hwnd)
                ReleaseCapture();
            push({InputEvent::kUp, at(lParam), b});
            return 0;
        }
        // A new motion replaces one at the end of the queue, so a long drag can't push presses and
        // releases out. After any other event a new entry is begun, which keeps the order.
        case WM_MOUSEMOVE: {
            InputEvent e{InputEvent::kMove, at(lParam), buttonState(wParam)};
            // Only the latest of a run of motions matters.
            if (!queue.empty() && queue.back().kind == InputEvent::kMove)
                queue.back() = e;
            else
                push(e);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; // screen coordinates
            ScreenToClient(hwnd, &p);
            InputEvent e{InputEvent::kWheel, CPoint(p.x, p.y), buttonState(GET_KEYSTATE_WPARAM(wParam))};
            // Turns the delta into notches: 120 gives 1.0 and -60 gives -0.5, so finer wheels
            // deliver fractions.
            e.distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
            push(e);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP: {
            const unsigned char virt = virtualKey(wParam);
            InputEvent e{message == WM_KEYDOWN ? InputEvent::kKeyDown : InputEvent::kKeyUp, {}, 0};
            e.key.modifier = keyModifiers();
            if (virt) {
                e.key.virt = virt;
                if (virt == VKEY_SPACE)
                    e.key.character = ' ';
            } else if (message == WM_KEYUP) {
                // Releases of character keys: letters and digits as typed unshifted.
                if (wParam >= '0' && wParam <= '9')
                    e.key.character = static_cast<int32>(wParam);
                else if (wParam >= 'A' && wParam <= 'Z')
                    e.key.character = static_cast<int32>(wParam - 'A' + 'a');
                else
                    break;
            } else {
                break; // the character follows as WM_CHAR
            }
            push(e);
            return 0;
        }
        case WM_CHAR: {
            // Space, Return, Tab, Escape and Backspace were queued by WM_KEYDOWN already; taking
            // their characters here would deliver them twice.
            if (wParam < 0x20 || wParam == ' ' || wParam > 0xff)
                return 0; // controls, space and non-Latin-1 have no key code here
            InputEvent e{InputEvent::kKeyDown, {}, 0};
            e.key.character = static_cast<int32>(wParam);
            e.key.modifier = keyModifiers();
            push(e);
            return 0;
        }
        // In a dialog the dialog manager would otherwise take Tab, Return, Escape and the arrows
        // for itself.
        case WM_GETDLGCODE: return DLGC_WANTALLKEYS | DLGC_WANTCHARS | DLGC_WANTARROWS;
        case WM_DESTROY:
            // The host destroyed its window (and ours with it) before closing us.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            // With hwnd null the destructor won't destroy the window again, and present and
            // pumpEvents do nothing. The class user is still given back by the destructor.
            hwnd = nullptr;
            queue.clear();
            return 0;
        default: break;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    // Public because windowProc sets it during creation. It is null before that and again after
    // WM_DESTROY.
    HWND hwnd = nullptr;

private:
    // The macros keep the sign, which matters during a captured drag: a low word of 0xFFFB is x =
    // -5, left of the window, not 65531.
    static CPoint at(LPARAM lParam) { return CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); }

    void push(const InputEvent& e)
    {
        if (queue.size() >= kMaxQueued)
            queue.pop_front();
        queue.push_back(e);
    }

    // Copies part of the picture to the same place in the window. The rectangle is first limited
    // to the picture, because the source offset below is only meaningful inside it.
    void blit(HDC dc, const CRect& rect)
    {
        if (!picture)
            return;
        CRect r = rect;
        r.bound(CRect(0, 0, width, height));
        r.makeIntegral();
        if (r.isEmpty())
            return;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        const int x = static_cast<int>(r.left), y = static_cast<int>(r.top);
        const int w = static_cast<int>(r.getWidth()), h = static_cast<int>(r.getHeight());
        // With a top-down image the scan lines start at row 0: pass all of them.
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(w), static_cast<DWORD>(h), x, height - y - h,
                          0, static_cast<UINT>(height), picture->pixels(), &info, DIB_RGB_COLORS);
    }

    FrameEvents& events;
    int width;
    int height;
    bool haveClass = false;
    // Filled by the window procedure through handle(), emptied by pumpEvents and on WM_DESTROY.
    std::deque<InputEvent> queue;
};

// Finds the frame through the window's user data. That is null before WM_NCCREATE and after the
// frame has detached itself, and such messages get the default handling.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* frame = static_cast<Win32Frame*>(create->lpCreateParams);
        frame->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    auto* frame = reinterpret_cast<Win32Frame*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // WM_NCCREATE must still reach the default procedure: a zero result would make the creation of
    // the window fail.
    if (!frame || message == WM_NCCREATE)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    return frame->handle(message, wParam, lParam);
}

} // namespace

// Falls back to a frame without a window if there is no parent or the window can't be made. The
// failed Win32Frame is destroyed on the way, together with its picture; callers can tell the two
// apart by isWindowed().
std::unique_ptr<Frame> createFrame(FrameEvents& events, void* parent, int width, int height)
{
    if (parent) {
        auto windowed = std::make_unique<Win32Frame>(events, static_cast<HWND>(parent), width, height);
        if (windowed->opened())
            return windowed;
    }
    return std::make_unique<OffscreenFrame>(width, height);
}

// Milliseconds in 32 bits, which wrap to zero after about 49.7 days; take differences in unsigned
// arithmetic.
uint32 systemTicks() { return static_cast<uint32>(::GetTickCount()); }

} // namespace kvgui::platform
