// The X11 CLIPBOARD selection.
//
// Copying makes a small process-wide server the selection's owner: it has
// its own xcb connection (xcb is thread-safe; Xlib without XInitThreads is
// not, and a plug-in must never call that) and its own thread, which
// answers TARGETS, TIMESTAMP, UTF8_STRING, TEXT and STRING requests, so
// other programs can paste our text after the editor has closed. The thread
// is started by the first copy and stopped when the last clipboard user
// goes (or when the library is unloaded), so no thread outlives the library.
//
// Pasting converts the selection on a short-lived connection of the calling
// thread and waits at most kPasteTimeoutMs for the owner's answer. Texts
// that do not fit one X request (INCR transfers) are not supported.
#include "guikit/platform.h"

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace kvgui::platform {

namespace {

// One budget for a whole paste: both conversions tried by clipboardGetText() share the same
// deadline.
constexpr int kPasteTimeoutMs = 1000;
// How long setText() blocks its caller while the server thread claims the selection.
constexpr int kClaimTimeoutMs = 1000;

// Steady clock, so setting the system time does not move a deadline.
std::uint64_t nowMs()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// The 0 asks the server to create the atom if it does not exist yet. Each call waits for a round
// trip; a failed one yields XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// Produces the STRING form of the text, with a question mark for each character beyond U+00FF. The
// result is never longer than the input, which answer() relies on when it checks the size before
// converting.
std::string utf8ToLatin1(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else if ((c & 0xe0) == 0xc0 && i + 1 < s.size()) {
            // Takes five bits from the lead byte and six from the next: C3 A9 gives (3 << 6) | 29
            // hex = E9, which is é. Code points from 100 hex up become a question mark.
            const unsigned cp = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3fu);
            out += cp < 0x100u ? static_cast<char>(cp) : static_cast<char>(0x3f);
            i += 2;
        } else {
            // Three- and four-byte sequences lie outside Latin-1.
            std::size_t len = (c & 0xf0) == 0xe0 ? 3 : (c & 0xf8) == 0xf0 ? 4 : 1;
            out += '?';
            // May step past the end when the last sequence is cut short; the loop condition then
            // ends the conversion.
            i += len;
        }
    }
    return out;
}

// The reverse direction, for pasted STRING data. Every byte from 80 hex up becomes two: E9 gives
// C3 (C0 | 3) and A9 (80 | 29), so the result can be twice as long as the input.
std::string latin1ToUtf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Atom numbers for one connection's use; the server and each paste load their own set. STRING is
// predefined by X and needs no request.
struct Atoms {
    xcb_atom_t clipboard, targets, timestamp, utf8, text, string, stamp, paste, incr;
    void load(xcb_connection_t* c)
    {
        clipboard = intern(c, "CLIPBOARD");
        targets = intern(c, "TARGETS");
        timestamp = intern(c, "TIMESTAMP");
        utf8 = intern(c, "UTF8_STRING");
        text = intern(c, "TEXT");
        string = XCB_ATOM_STRING;
        stamp = intern(c, "_KV_CLIPBOARD_STAMP");
        paste = intern(c, "_KV_CLIPBOARD_PASTE");
        incr = intern(c, "INCR");
    }
};

// Makes a window that is never mapped and exists to own a selection and hold properties.
// Input-only windows must have depth and border 0, hence the zero border and the copied depth,
// which is 0 as well. Returns XCB_WINDOW_NONE if the display reports no screen.
xcb_window_t createHiddenWindow(xcb_connection_t* c, std::uint32_t eventMask)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem)
        return XCB_WINDOW_NONE;
    xcb_window_t w = xcb_generate_id(c);
    std::uint32_t values[1] = {eventMask};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, it.data->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    return w;
}

// Owns the selection on behalf of the process. Callers enter through setText(), which leaves the
// text in pendingText and wakes the thread; the thread makes the claim in two steps, startClaim()
// and finishClaim(), and reports back through the ticket numbers and the condition variable.
// Methods ending in Locked expect the caller to hold the mutex.
class ClipboardServer {
public:
    ~ClipboardServer()
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopLocked();
    }

    // Only counts; the connection and the thread wait for the first setText().
    void acquire()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++users;
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The check for 0 keeps a surplus release from wrapping the count below zero.
        if (users > 0 && --users == 0)
            stopLocked();
    }

    // Blocks until the thread has answered this claim, the thread has ended or the time is up, and
    // returns true only if the selection became ours. The mutex is free during the wait, which
    // finishClaim() needs to publish its answer.
    bool setText(std::string_view newText)
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (!running && !startLocked())
            return false;
        pendingText.assign(newText.data(), newText.size());
        // Tickets tell a caller which answer covers it. With claims 4 and 5 both waiting,
        // finishClaim() may take the newest text and answer 5, which satisfies both callers since
        // each tests for its own number or higher.
        const std::uint64_t ticket = ++claimRequested;
        wake('c');
        const bool answered = done.wait_for(lock, std::chrono::milliseconds(kClaimTimeoutMs), [&] {
            return claimAnswered >= ticket || !running;
        });
        return answered && running && claimAnswered >= ticket && claimSucceeded;
    }

private:
    // Each failure path undoes the steps before it, leaving conn null. The window and the atoms
    // must exist before the thread starts, because serve() uses them without the mutex.
    bool startLocked()
    {
        int screen = 0;
        conn = xcb_connect(nullptr, &screen);
        // A failed xcb connection is still an object that has to be disconnected.
        if (!conn || xcb_connection_has_error(conn)) {
            if (conn)
                xcb_disconnect(conn);
            conn = nullptr;
            return false;
        }
        // Non-blocking, so that serve() can read the pipe until it is empty without getting stuck.
        if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            xcb_disconnect(conn);
            conn = nullptr;
            return false;
        }
        atoms.load(conn);
        window = createHiddenWindow(conn, XCB_EVENT_MASK_PROPERTY_CHANGE);
        xcb_flush(conn);
        owned = false;
        running = true;
        thread = std::thread([this] { serve(); });
        return true;
    }

    // Ends the thread first and only then closes what it uses: the window, the connection and the
    // pipe. The text goes too, so nothing can be pasted from here afterwards.
    void stopLocked()
    {
        if (!running && !thread.joinable())
            return;
        wake('q');
        std::thread t = std::move(thread);
        // serve() takes the mutex on its way out, so joining while holding it would deadlock. It
        // is locked again below because the caller's lock guard will unlock it.
        mutex.unlock();
        if (t.joinable())
            t.join();
        mutex.lock();
        if (conn) {
            xcb_destroy_window(conn, window);
            xcb_flush(conn);
            xcb_disconnect(conn);
            conn = nullptr;
        }
        close(wakePipe[0]);
        close(wakePipe[1]);
        wakePipe[0] = wakePipe[1] = -1;
        running = false;
        owned = false;
        text.clear();
        done.notify_all();
    }

    // Sends one command byte to the thread: q to quit, c to claim. The thread sleeps in poll()
    // without a timeout, so a changed field alone would go unnoticed.
    void wake(char c)
    {
        if (wakePipe[1] >= 0) {
            ssize_t n = write(wakePipe[1], &c, 1);
            (void)n;
        }
    }

    // The server thread.
    void serve()
    {
        bool quit = false;
        while (!quit) {
            // Events are drained before sleeping because xcb may already have read some into its
            // own queue, for instance while finishClaim() waited for a reply. poll() sees only the
            // socket and would sleep on them.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
                handle(ev);
                std::free(ev);
            }
            // A lost connection ends the thread; the code after the loop then releases any
            // setText() still waiting.
            if (xcb_connection_has_error(conn))
                break;
            pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0)
                continue;
            if (fds[1].revents & POLLIN) {
                char buf[16];
                ssize_t n;
                // Several wake-ups may arrive in one read, so each byte is handled in turn.
                while ((n = read(wakePipe[0], buf, sizeof buf)) > 0)
                    for (ssize_t i = 0; i < n; ++i) {
                        if (buf[i] == 'q')
                            quit = true;
                        else if (buf[i] == 'c')
                            startClaim();
                    }
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        running = false;
        owned = false;
        done.notify_all();
    }

    // Ownership needs a real server time: touch a property of our window and
    // take the time of the PropertyNotify that follows.
    void startClaim()
    {
        // Appending zero bytes changes nothing in the property but still raises a PropertyNotify,
        // which handle() passes to finishClaim() with its time.
        xcb_change_property(conn, XCB_PROP_MODE_APPEND, window, atoms.stamp, XCB_ATOM_STRING, 8, 0,
                            nullptr);
        xcb_flush(conn);
    }

    // Second half of a claim. Takes the newest text and ticket together, asks for the selection,
    // and publishes the outcome. The mutex is not held during the round trip to the X server, so
    // other callers can queue a claim meanwhile.
    void finishClaim(xcb_timestamp_t time)
    {
        std::uint64_t ticket;
        {
            std::lock_guard<std::mutex> lock(mutex);
            text = pendingText;
            ticket = claimRequested;
        }
        // This request has no reply, and the server ignores it if its time is older than the
        // current owner's. Asking for the owner afterwards is what shows whether it worked.
        xcb_set_selection_owner(conn, window, atoms.clipboard, time);
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, atoms.clipboard), nullptr);
        const bool ok = reply && reply->owner == window;
        std::free(reply);
        std::lock_guard<std::mutex> lock(mutex);
        owned = ok;
        ownedSince = time;
        claimSucceeded = ok;
        claimAnswered = ticket;
        done.notify_all();
    }

    void handle(xcb_generic_event_t* ev)
    {
        // The mask drops the top bit, which marks events sent by another client, so those are
        // handled like the server's own.
        switch (ev->response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_property_notify_event_t*>(ev);
            if (e->window == window && e->atom == atoms.stamp)
                finishClaim(e->time);
            break;
        }
        case XCB_SELECTION_CLEAR: {
            auto* e = reinterpret_cast<xcb_selection_clear_event_t*>(ev);
            if (e->selection == atoms.clipboard) {
                std::lock_guard<std::mutex> lock(mutex);
                // Another program has taken the clipboard. The text stays stored, but answer()
                // refuses requests from now on.
                owned = false;
            }
            break;
        }
        case XCB_SELECTION_REQUEST:
            answer(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
            break;
        default:
            break;
        }
    }

    // Writes the requested form into a property of the asking window, then sends the notification.
    // A refusal is sent as well, with no property named, so the requestor need not wait for its
    // own timeout.
    void answer(const xcb_selection_request_event_t& req)
    {
        std::string data;
        bool have = false;
        xcb_timestamp_t since = 0;
        {
            // Copies the state under the lock, so the X requests below run without it.
            std::lock_guard<std::mutex> lock(mutex);
            have = owned;
            data = text;
            since = ownedSince;
        }
        // Older clients may leave the property empty; the target's atom then serves as its name.
        xcb_atom_t property = req.property != XCB_ATOM_NONE ? req.property : req.target;
        // One request must carry the whole property (no INCR transfers).
        const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(conn)) * 4 - 64;
        if (!have || req.selection != atoms.clipboard) {
            property = XCB_ATOM_NONE;
        } else if (req.target == atoms.targets) {
            const xcb_atom_t list[] = {atoms.targets, atoms.timestamp, atoms.utf8, atoms.text,
                                       atoms.string};
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM,
                                32, sizeof list / sizeof list[0], list);
        } else if (req.target == atoms.timestamp) {
            // Format 32 means four-byte items in xcb, so the 32-bit timestamp can be passed as it
            // is.
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property,
                                XCB_ATOM_INTEGER, 32, 1, &since);
        } else if ((req.target == atoms.utf8 || req.target == atoms.text) && data.size() <= maxBytes) {
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property, atoms.utf8, 8,
                                static_cast<std::uint32_t>(data.size()), data.data());
        } else if (req.target == atoms.string && data.size() <= maxBytes) {
            const std::string latin1 = utf8ToLatin1(data);
            xcb_change_property(conn, XCB_PROP_MODE_REPLACE, req.requestor, property, atoms.string,
                                8, static_cast<std::uint32_t>(latin1.size()), latin1.data());
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = req.time;
        notify.requestor = req.requestor;
        notify.selection = req.selection;
        notify.target = req.target;
        notify.property = property;
        xcb_send_event(conn, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&notify));
        xcb_flush(conn);
    }

    std::mutex mutex;
    // Signalled when a claim is answered and when the thread ends.
    std::condition_variable done;
    int users = 0;
    bool running = false;
    std::thread thread;
    // Read end, then write end; -1 while closed, which makes wake() do nothing.
    int wakePipe[2] = {-1, -1};
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    Atoms atoms{};
    // Guarded by mutex:
    std::string pendingText;
    // What answer() hands out. It is replaced from pendingText in finishClaim(), so a new copy is
    // not served before its claim is under way.
    std::string text;
    bool owned = false;
    // Server time of the last claim, given out for TIMESTAMP requests.
    xcb_timestamp_t ownedSince = 0;
    std::uint64_t claimRequested = 0;
    std::uint64_t claimAnswered = 0;
    bool claimSucceeded = false;
};

// Created on first use and destroyed with the library's statics, where the destructor joins the
// thread.
ClipboardServer& server()
{
    static ClipboardServer instance;
    return instance;
}

// Waits for the SelectionNotify for our window, up to the deadline.
xcb_selection_notify_event_t* waitForNotify(xcb_connection_t* c, xcb_window_t w,
                                            std::uint64_t deadline)
{
    // Queued events are looked at before the clock, so an answer that has already arrived counts
    // even at the deadline. The caller must free the returned event; other events are discarded
    // here.
    for (;;) {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
            if ((ev->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                reinterpret_cast<xcb_selection_notify_event_t*>(ev)->requestor == w)
                return reinterpret_cast<xcb_selection_notify_event_t*>(ev);
            std::free(ev);
        }
        if (xcb_connection_has_error(c))
            return nullptr;
        const std::uint64_t now = nowMs();
        if (now >= deadline)
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(deadline - now));
    }
}

// Asks the owner for one target and reads the answer from the paste property. Returns false,
// leaving out alone, on a refusal, a timeout, an INCR transfer or data that is not in 8-bit units.
bool convert(xcb_connection_t* c, xcb_window_t w, const Atoms& atoms, xcb_atom_t target,
             std::uint64_t deadline, std::size_t maxBytes, std::string& out)
{
    xcb_convert_selection(c, w, atoms.clipboard, target, atoms.paste, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_selection_notify_event_t* notify = waitForNotify(c, w, deadline);
    if (!notify)
        return false;
    const bool refused = notify->property == XCB_ATOM_NONE;
    std::free(notify);
    if (refused)
        return false;
    // Property lengths are counted in four-byte words. The extra one covers the remainder: a limit
    // of 10 bytes asks for 10 / 4 + 1 = 3 words, or 12 bytes.
    const std::uint32_t words = static_cast<std::uint32_t>(maxBytes / 4 + 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 1, w, atoms.paste, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
    if (!reply)
        return false;
    bool ok = false;
    if (reply->type != atoms.incr && reply->format == 8) {
        const char* data = static_cast<const char*>(xcb_get_property_value(reply));
        std::size_t n = static_cast<std::size_t>(xcb_get_property_value_length(reply));
        std::string value(data, n);
        out = reply->type == atoms.string ? latin1ToUtf8(value) : value;
        // The limit is applied after conversion, since Latin-1 text can grow on its way to UTF-8.
        if (out.size() > maxBytes)
            out.resize(maxBytes);
        ok = true;
    }
    std::free(reply);
    return ok;
}

} // namespace

bool clipboardSetText(std::string_view text) { return server().setText(text); }

// Works on a connection of its own and never takes the server's mutex, so pasting our own text is
// answered by the server thread like any other request. The caller's text changes only on success.
bool clipboardGetText(std::string& text, std::size_t maxBytes)
{
    int screen = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    Atoms atoms{};
    atoms.load(c);
    bool ok = false;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atoms.clipboard), nullptr);
    // Without an owner nobody would fill the property, so an empty clipboard fails here at once.
    const bool hasOwner = owner && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    if (hasOwner) {
        xcb_window_t w = createHiddenWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
        const std::uint64_t deadline = nowMs() + kPasteTimeoutMs;
        std::string value;
        // UTF-8 comes first because it loses nothing; STRING is for owners that refuse it. If the
        // first attempt takes 300 ms, the second has 700 ms left.
        ok = convert(c, w, atoms, atoms.utf8, deadline, maxBytes, value) ||
             convert(c, w, atoms, atoms.string, deadline, maxBytes, value);
        if (ok)
            text = std::move(value);
        xcb_destroy_window(c, w);
        xcb_flush(c);
    }
    xcb_disconnect(c);
    return ok;
}

void clipboardAcquire() { server().acquire(); }
void clipboardRelease() { server().release(); }

} // namespace kvgui::platform
