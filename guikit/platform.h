#pragma once
// The one interface between the platform-neutral kit and its back end
// (window, events, drawing, image decoding, fonts, clipboard, file dialog,
// clock). Exactly one back end is linked; it defines every function here.
#include "guikit/cbitmap.h"
#include "guikit/cdrawcontext.h"
#include "vst2/aeffect.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvgui {
class CFileExtension;
}

namespace kvgui::platform {

// What a platform frame reports to its CFrame (GUI thread, from pumpEvents).
class FrameEvents {
public:
    virtual ~FrameEvents() = default;
    virtual void platformMouseDown(const CPoint& where, const CButtonState& buttons) = 0;
    virtual void platformMouseMoved(const CPoint& where, const CButtonState& buttons) = 0;
    virtual void platformMouseUp(const CPoint& where, const CButtonState& buttons) = 0;
    virtual void platformWheel(const CPoint& where, float distance, const CButtonState& buttons) = 0;
    virtual bool platformKeyDown(VstKeyCode& key) = 0;
    virtual bool platformKeyUp(VstKeyCode& key) = 0;
};

// The frame's picture and, when there is one, its window.
class Frame {
public:
    virtual ~Frame() = default;
    // The picture the frame draws into; the same object for the frame's life.
    virtual COffscreenContext* backBuffer() = 0;
    // Shows the given part of the picture in the window (no-op off-screen).
    virtual void present(const CRect& rect) = 0;
    // Shows several parts at once (a back end may answer them with one
    // round trip to its server).
    virtual void presentAll(const CRect* rects, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            present(rects[i]);
    }
    // Drains the window's pending events: exposures are answered from the
    // picture, input goes to the FrameEvents when deliverInput is set and is
    // dropped otherwise.
    virtual void pumpEvents(bool deliverInput) = 0;
    // Pointer position relative to the frame; false if unknown.
    virtual bool getMouseLocation(CPoint& where) = 0;
    // True when the frame lives in a window on screen.
    virtual bool isWindowed() const = 0;
    // The frame's own window (X11: the Window id), null off-screen.
    virtual void* getWindowHandle() const = 0;
};

// A frame of width x height inside parent (the host's window; X11: the
// Window id). With a null parent, or when no window can be made, the frame
// is off-screen: it has a picture and no window.
std::unique_ptr<Frame> createFrame(FrameEvents& events, void* parent, int width, int height);

// PNG bytes stored in the module itself, where the system has such a store
// (Windows: the module's resources of type "PNG"); {} where it has none.
CResourceData moduleResourceData(int32 resourceId);

// Decodes PNG bytes; null if they are not a PNG the back end can read.
std::shared_ptr<const IPlatformBitmap> decodePng(const unsigned char* data, std::size_t size);

// The installed family that a face name resolves to; never empty.
std::string resolveFontFamily(const char* name, int32 style);

// Plain-text clipboard (UTF-8). setText makes the process the owner of the
// clipboard; the text stays available to other programs until another
// program takes the clipboard or the last clipboard user releases it.
// getText reads the clipboard with a bounded wait; at most maxBytes bytes.
bool clipboardSetText(std::string_view text);
bool clipboardGetText(std::string& text, std::size_t maxBytes);
// Users of the clipboard (one per editor) keep its server alive.
void clipboardAcquire();
void clipboardRelease();

// A file dialog as the file selector describes it.
struct FileDialogRequest {
    enum Style { kOpen = 0, kSave, kDirectory };
    Style style = kOpen;
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters; // (description, extension)
    std::string defaultExtension;                             // without the dot; may be empty
    std::string initialDirectory;
    std::string defaultSaveName;
    // Called about every 30 ms while the dialog is up (keeps the window drawn).
    std::function<void()> pump;
};
// Runs the dialog modally; true and the chosen path if the user confirmed.
bool runFileDialog(const FileDialogRequest& request, std::string& path);
// False when this system has no way to show a file dialog at all (Linux:
// neither zenity nor kdialog is installed).
bool fileDialogAvailable();

// Milliseconds of a monotonic clock.
uint32 systemTicks();

// Keeps the library that holds the kit loaded while a worker thread of ours
// runs; every hold is released once, from another thread than the worker.
// Windows needs it: unloading would run the static destructors under the
// loader lock, where no thread can end. Elsewhere the static destructors
// join such a worker and these do nothing.
void holdLibrary();
void releaseLibrary();

} // namespace kvgui::platform
