// The Windows DLL through its exported entry point, as a Windows host loads
// it. A plain program (no test framework on the cross toolchain): prints one
// line per failed check and exits non-zero if any failed.
#include "vst2/host.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace {
int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    }
}

// Lets the plug-in's window handle what the test's actions queued.
void pumpMessages()
{
    MSG msg;
    for (int n = 0; n < 1000 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

void idle(AEffect* e, int times)
{
    for (int i = 0; i < times; ++i) {
        pumpMessages();
        e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f);
        Sleep(5);
    }
}

// A left click at (x, y) of the editor window, as the window receives it.
void click(AEffect* e, HWND window, int x, int y)
{
    PostMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    idle(e, 2);
    PostMessageA(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    idle(e, 3);
}

// The plug-in's child window of parent, or null.
HWND editorWindow(HWND parent) { return FindWindowExA(parent, nullptr, nullptr, nullptr); }

// The window's picture as the window paints it (PrintWindow), 1000 x 700.
struct Capture {
    explicit Capture(HWND window)
    {
        HDC screen = GetDC(window);
        HDC dc = CreateCompatibleDC(screen);
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = kW;
        info.bmiHeader.biHeight = -kH; // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(dc, bitmap);
        if (bits && PrintWindow(window, dc, 0)) {
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            pixels.assign(p, p + kW * kH);
        }
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        ReleaseDC(window, screen);
    }
    bool ok() const { return !pixels.empty(); }
    // 0x00RRGGBB
    std::uint32_t at(int x, int y) const { return ok() ? pixels[y * kW + x] & 0xffffff : 0; }
    static int brightness(std::uint32_t c) { return (c >> 16 & 0xff) + (c >> 8 & 0xff) + (c & 0xff); }
    // Writes the picture as a BMP file (to look at it).
    void save(const char* path) const
    {
        FILE* f = ok() ? std::fopen(path, "wb") : nullptr;
        if (!f)
            return;
        const DWORD bytes = kW * kH * 4;
        BITMAPFILEHEADER file{};
        file.bfType = 0x4d42;
        file.bfOffBits = sizeof file + sizeof info.bmiHeader;
        file.bfSize = file.bfOffBits + bytes;
        std::fwrite(&file, sizeof file, 1, f);
        std::fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, f);
        std::fwrite(pixels.data(), bytes, 1, f);
        std::fclose(f);
    }

    static constexpr int kW = 1000, kH = 700;
    BITMAPINFO info{};
    std::vector<std::uint32_t> pixels;
};

// ---- The preset dialogs, driven as a user would from a thread of its own
// while the editor's thread runs the modal dialog.

std::wstring widen(const std::string& s)
{
    if (s.empty())
        return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w)
{
    if (w.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::string roamingAppData()
{
    PWSTR path = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path)) && path)
        result = narrow(path);
    CoTaskMemFree(path);
    return result;
}

std::string readWholeFile(const std::string& path)
{
    std::string content;
    if (FILE* f = _wfopen(widen(path).c_str(), L"rb")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            content.append(buf, n);
        std::fclose(f);
    }
    return content;
}

bool isFolder(const std::string& path)
{
    const DWORD a = GetFileAttributesW(widen(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Empties and removes a folder of plain files (the presets folder of an
// earlier run).
void removeFolder(const std::string& folder)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(widen(folder + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((widen(folder + "\\") + found.cFileName).c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(widen(folder).c_str());
}

// What the user saw in a dialog and what they did.
struct DialogVisit {
    DialogVisit(const char* title, std::string typed) : title(title), typed(std::move(typed)) {}
    const char* title;
    std::string typed;    // empty: cancel
    bool found = false;
    std::string folder;   // the folder it opened in
    std::string proposed; // the file name it proposed
};

// The file name box of an Explorer-style common dialog.
HWND fileNameBox(HWND dialog)
{
    if (HWND combo = GetDlgItem(dialog, cmb13))
        return combo;
    return GetDlgItem(dialog, edt1);
}

// Prints this process's visible windows; cancels every dialog among them
// when asked (so that a dialog nobody could drive lets the test go on).
void listWindows(bool cancelDialogs)
{
    EnumWindows(
        [](HWND w, LPARAM cancel) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t name[256] = {}, type[64] = {};
            if (pid == GetCurrentProcessId() && IsWindowVisible(w)) {
                GetWindowTextW(w, name, 256);
                GetClassNameW(w, type, 64);
                std::printf("window \"%s\" of class \"%s\"\n", narrow(name).c_str(),
                            narrow(type).c_str());
                if (cancel && std::wcscmp(type, L"#32770") == 0)
                    PostMessageW(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            }
            return TRUE;
        },
        cancelDialogs ? 1 : 0);
}

DWORD WINAPI visitDialog(void* p)
{
    auto* visit = static_cast<DialogVisit*>(p);
    const std::wstring title = widen(visit->title);
    HWND dialog = nullptr;
    for (int i = 0; i < 400 && !dialog; ++i) { // 20 s
        dialog = FindWindowW(L"#32770", title.c_str());
        if (!dialog)
            Sleep(50);
    }
    if (!dialog) {
        listWindows(true);
        return 1;
    }
    visit->found = true;
    Sleep(300); // let it settle on its folder
    wchar_t text[MAX_PATH * 2] = {};
    if (SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH * 2, reinterpret_cast<LPARAM>(text)) > 0)
        visit->folder = narrow(text);
    text[0] = L'\0';
    if (HWND box = fileNameBox(dialog)) {
        SendMessageW(box, WM_GETTEXT, MAX_PATH * 2, reinterpret_cast<LPARAM>(text));
        visit->proposed = narrow(text);
        if (!visit->typed.empty()) {
            // Typed into the box, a character at a time after clearing it.
            HWND edit = box;
            EnumChildWindows(
                box,
                [](HWND w, LPARAM found) -> BOOL {
                    wchar_t type[16] = {};
                    GetClassNameW(w, type, 16);
                    if (_wcsicmp(type, L"Edit") != 0)
                        return TRUE;
                    *reinterpret_cast<HWND*>(found) = w;
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&edit));
            SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
            for (wchar_t c : widen(visit->typed))
                SendMessageW(edit, WM_CHAR, c, 0);
            SendMessageW(edit, WM_GETTEXT, MAX_PATH * 2, reinterpret_cast<LPARAM>(text));
            if (narrow(text) != visit->typed)
                std::printf("typed \"%s\", the box holds \"%s\"\n", visit->typed.c_str(),
                            narrow(text).c_str());
        }
    }
    const int button = visit->typed.empty() ? IDCANCEL : IDOK;
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
    for (int i = 0; i < 100 && IsWindow(dialog); ++i)
        Sleep(50);
    if (IsWindow(dialog)) {
        std::printf("the dialog is still up\n");
        listWindows(true);
    }
    return 0;
}

// Clicks a preset button; the dialog it opens is visited as described.
void clickIntoDialog(AEffect* e, HWND child, int x, DialogVisit& visit)
{
    HANDLE user = CreateThread(nullptr, 0, visitDialog, &visit, 0, nullptr);
    click(e, child, x, 19);
    WaitForSingleObject(user, 30000);
    CloseHandle(user);
    idle(e, 3);
    check(visit.found, std::string("the dialog \"") + visit.title + "\" appears");
}

// LOAD and SAVE through the common dialogs: where they open, the name SAVE
// proposes, the files they write and read.
void checkPresetDialogs(AEffect* e, HWND child)
{
    constexpr int kLoadX = 390, kSaveX = 445;
    const char* kLoadTitle = "Choose A Preset File To Load";
    const char* kSaveTitle = "Choose A Preset File To Save";
    const std::string appData = roamingAppData();
    check(!appData.empty(), "the roaming application data folder");
    const std::string presets = appData + "\\Kestrovalin\\presets";
    removeFolder(presets);
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string elsewhere = std::string(temp) + "kv-presets-elsewhere";
    removeFolder(elsewhere);
    CreateDirectoryW(widen(elsewhere).c_str(), nullptr);

    // The first SAVE opens in the presets folder (created for it), proposing
    // the program's name; a bare name lands there, in text mode.
    const float saved = e->getParameter(e, 0);
    DialogVisit first{kSaveTitle, "first"};
    clickIntoDialog(e, child, kSaveX, first);
    std::printf("SAVE: opened in \"%s\", proposed \"%s\"\n", first.folder.c_str(), first.proposed.c_str());
    check(isFolder(presets), "the first SAVE creates the presets folder");
    check(_stricmp(first.folder.c_str(), presets.c_str()) == 0, "the first SAVE opens in the presets folder");
    check(first.proposed == "Default.kvx", "SAVE proposes a name from the program name");
    const std::string written = readWholeFile(presets + "\\first.kvx");
    check(written.rfind("Kestrovalin 010000\r\nInGain ", 0) == 0, "SAVE writes the preset with CR LF line ends");

    // LOAD opens where SAVE went and brings the saved Gain back.
    e->setParameter(e, 0, 0.125f);
    idle(e, 2);
    DialogVisit load{kLoadTitle, "first.kvx"};
    clickIntoDialog(e, child, kLoadX, load);
    std::printf("LOAD: opened in \"%s\"\n", load.folder.c_str());
    check(_stricmp(load.folder.c_str(), presets.c_str()) == 0, "LOAD opens in the folder SAVE used");
    check(std::fabs(e->getParameter(e, 0) - saved) < 1e-6f, "LOAD applies the saved preset");

    // SAVE elsewhere by a full path; then LOAD opens there, and SAVE
    // proposes the name last used.
    DialogVisit moved{kSaveTitle, elsewhere + "\\moved"};
    clickIntoDialog(e, child, kSaveX, moved);
    check(moved.proposed == "first.kvx", "SAVE proposes the name last loaded");
    check(readWholeFile(elsewhere + "\\moved.kvx") == written, "SAVE by a full path");
    DialogVisit cancelled{kLoadTitle, ""};
    clickIntoDialog(e, child, kLoadX, cancelled);
    std::printf("LOAD: opened in \"%s\"\n", cancelled.folder.c_str());
    check(_stricmp(cancelled.folder.c_str(), elsewhere.c_str()) == 0, "LOAD opens in the last folder used");
    DialogVisit again{kSaveTitle, ""};
    clickIntoDialog(e, child, kSaveX, again);
    check(_stricmp(again.folder.c_str(), elsewhere.c_str()) == 0 && again.proposed == "moved.kvx",
          "SAVE opens in the last folder with the last name");
    check(std::fabs(e->getParameter(e, 0) - saved) < 1e-6f, "cancelled dialogs change nothing");
    removeFolder(elsewhere);
}

// A host scanning plug-ins: loads the DLL, makes an instance, closes it and
// unloads the DLL at once; also with the editor opened (off-screen) and
// closed just before, while its images are still decoding, and after they
// have. The unload must not hang and must really unload (nothing pins the
// DLL); it runs on a thread of its own so that a hang is reported instead
// of stopping the test.
struct ScanJob {
    const char* path;
    int editorStage; // 0: no editor, 1: closed during the decode, 2: after it
};

DWORD WINAPI scanOnce(void* arg)
{
    const auto* job = static_cast<const ScanJob*>(arg);
    {
        vst2host::Library library;
        std::string error;
        if (!library.open(job->path, error))
            return 2;
        vst2host::Host host;
        AEffect* e = host.instantiate(library.entry());
        if (!e)
            return 3;
        if (job->editorStage > 0) {
            e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f);
            if (job->editorStage == 2)
                e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0.0f); // draws: all decoded
            e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        }
        vst2host::Host::shutDown(e);
        library.close();
    }
    return GetModuleHandleA("kestrovalin.dll") ? 4 : 0;
}

void checkScan(const char* path)
{
    for (int stage = 0; stage < 3; ++stage) {
        ScanJob job{path, stage};
        HANDLE thread = CreateThread(nullptr, 0, scanOnce, &job, 0, nullptr);
        check(thread != nullptr, "scan thread");
        if (!thread)
            return;
        const DWORD waited = WaitForSingleObject(thread, 30000);
        check(waited == WAIT_OBJECT_0, "load, instantiate, close and unload at once does not hang");
        if (waited != WAIT_OBJECT_0) {
            std::printf("FAILED: the unload hangs (editor stage %d)\n", stage);
            std::fflush(stdout);
            TerminateProcess(GetCurrentProcess(), 1);
        }
        DWORD code = 1;
        GetExitCodeThread(thread, &code);
        check(code != 4, "the DLL is unloaded after the scan");
        check(code == 0, "scan instance");
        CloseHandle(thread);
    }
}

// The editor in a host window: size, picture, open/close cycles.
void checkEditor(vst2host::Host& host, AEffect* e, const char* snapshot)
{
    check((e->flags & effFlagsHasEditor) != 0, "has an editor");
    ERect* rect = nullptr;
    check(e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0.0f) == 1 && rect, "editor rectangle");
    if (!rect)
        return;
    check(rect->top == 0 && rect->left == 0 && rect->bottom == 700 && rect->right == 1000,
          "editor rectangle is 1000 x 700");

    HWND parent = CreateWindowExA(0, "STATIC", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100,
                                  800, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    check(parent != nullptr, "host window");
    if (!parent)
        return;
    check(e->dispatcher(e, effEditOpen, 0, 0, parent, 0.0f) == 1, "editor opens");
    idle(e, 20);
    HWND child = editorWindow(parent);
    check(child != nullptr, "editor window inside the host window");
    if (child) {
        RECT r{};
        GetWindowRect(child, &r);
        check(r.right - r.left == 1000 && r.bottom - r.top == 700, "editor window is 1000 x 700");
        check(IsWindowVisible(child) != 0, "editor window is visible");
        const Capture picture(child);
        check(picture.ok(), "picture read back");
        if (picture.ok()) {
            // Not a blank window: the dark bar at the top, the light faceplate
            // below it, as the editor draws them from its images.
            const std::uint32_t bar = picture.at(500, 20);
            for (const POINT p : {POINT{270, 200}, POINT{590, 420}}) {
                const std::uint32_t plate = picture.at(p.x, p.y);
                std::printf("picture: top bar %06x, faceplate at %ld,%ld %06x\n",
                            static_cast<unsigned>(bar), p.x, p.y, static_cast<unsigned>(plate));
                check(Capture::brightness(plate) > Capture::brightness(bar) + 200,
                      "faceplate lighter than the top bar");
            }
            // The title text: yellow pixels on the dark bar.
            int yellow = 0;
            for (int y = 4; y < 34; ++y)
                for (int x = 90; x < 260; ++x) {
                    const std::uint32_t c = picture.at(x, y);
                    yellow += (c >> 16 & 0xff) > 170 && (c >> 8 & 0xff) > 120 && (c & 0xff) < 90;
                }
            std::printf("picture: %d title pixels\n", yellow);
            check(yellow > 150, "the title is drawn as text");
            if (snapshot)
                picture.save(snapshot);
        }
    }
    if (child) {
        // A drag on the Gain knob, as the window receives it: 100 pixels up
        // is half the range, reported to the host as an edit.
        const float before = e->getParameter(e, 0);
        host.clearCalls();
        PostMessageA(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(155, 250));
        idle(e, 3);
        PostMessageA(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(155, 200));
        idle(e, 3);
        PostMessageA(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(155, 150));
        idle(e, 3);
        PostMessageA(child, WM_LBUTTONUP, 0, MAKELPARAM(155, 150));
        idle(e, 3);
        const float after = e->getParameter(e, 0);
        std::printf("drag: Gain %.3f -> %.3f\n", before, after);
        check(std::fabs(after - (before + 0.5f)) < 1e-3f, "dragging Gain up by 100 pixels");
        check(GetCapture() != child, "the drag released the mouse");
        check(host.count(audioMasterBeginEdit) >= 1 && host.count(audioMasterEndEdit) >= 1 &&
                  host.count(audioMasterAutomate) >= 1,
              "the drag is reported to the host as an edit");
    }
    if (child) {
        // COPY puts the preset text on the clipboard as CF_TEXT; PASTE of that
        // text brings the copied Gain back.
        const float copied = e->getParameter(e, 0);
        click(e, child, 505, 19);
        std::string text;
        if (OpenClipboard(nullptr)) {
            if (HANDLE data = GetClipboardData(CF_TEXT)) {
                if (const char* bytes = static_cast<const char*>(GlobalLock(data))) {
                    text.assign(bytes, strnlen(bytes, GlobalSize(data)));
                    GlobalUnlock(data);
                }
                check(GlobalSize(data) >= 10000, "the clipboard block holds 10000 bytes");
            }
            CloseClipboard();
        }
        check(text.rfind("Kestrovalin 010000\n", 0) == 0, "COPY puts the preset text on the clipboard");
        e->setParameter(e, 0, 0.25f);
        idle(e, 2);
        click(e, child, 560, 19);
        check(std::fabs(e->getParameter(e, 0) - copied) < 1e-3f, "PASTE applies the clipboard's preset");
    }
    if (child)
        checkPresetDialogs(e, child);
    e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
    pumpMessages();
    check(editorWindow(parent) == nullptr, "close destroys the editor window");

    bool cycles = true;
    for (int i = 0; i < 20 && cycles; ++i) {
        cycles = e->dispatcher(e, effEditOpen, 0, 0, parent, 0.0f) == 1;
        idle(e, 2);
        cycles = cycles && editorWindow(parent) != nullptr;
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        pumpMessages();
        cycles = cycles && editorWindow(parent) == nullptr;
    }
    check(cycles, "20 open/close cycles");
    DestroyWindow(parent);
}
} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IONBF, 0); // every line out, even if the run is cut short
    const char* path = argc > 1 ? argv[1] : "kestrovalin.dll";
    checkScan(path);
    vst2host::Library library;
    std::string error;
    if (!library.open(path, error)) {
        std::printf("FAIL %s\n", error.c_str());
        return 1;
    }
    HMODULE module = GetModuleHandleA("kestrovalin.dll");
    check(module && GetProcAddress(module, "main") == GetProcAddress(module, "VSTPluginMain"),
          "main and VSTPluginMain are the same export");

    vst2host::Host refusing;
    refusing.versionAnswer = 0;
    check(refusing.instantiate(library.entry()) == nullptr, "no instance without a host version");

    vst2host::Host host;
    AEffect* e = host.instantiate(library.entry());
    if (!e) {
        std::printf("FAIL no instance\n");
        return 1;
    }
    check(e->numInputs == 2 && e->numOutputs == 2, "2 in, 2 out");
    check(e->numParams == 24 && e->numPrograms == 1, "24 parameters, 1 program");
    check(e->initialDelay == 3, "latency 3");
    check(e->uniqueID == 0x004B5658, "unique id");
    check((e->flags & effFlagsCanReplacing) != 0, "can replace");
    char text[256] = {};
    e->dispatcher(e, effGetEffectName, 0, 0, text, 0.0f);
    check(std::strcmp(text, "Kestrovalin") == 0, "effect name");
    e->dispatcher(e, effGetParamName, 6, 0, text, 0.0f);
    check(std::strcmp(text, "RightGrid") == 0, "parameter name");
    e->dispatcher(e, effGetParamDisplay, 2, 0, text, 0.0f);
    check(std::strcmp(text, "0.200") == 0, "parameter display");
    e->dispatcher(e, effGetProgramName, 0, 0, text, 0.0f);
    check(std::strcmp(text, "Default") == 0, "program name");
    check(e->dispatcher(e, effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent"), 0.0f) == 1,
          "canDo MIDI");

    vst2host::Host::startUp(e, 48000.0f, 512);
    check(host.count(audioMasterWantMidi) == 1, "asks for MIDI on resume");

    // Two seconds of signal: finite output, warm-up over, sound comes out.
    std::vector<float> l(512), r(512), ol(512), orr(512);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    double energy = 0;
    bool finite = true;
    for (int block = 0; block < 200; ++block) {
        for (int k = 0; k < 512; ++k) {
            double t = (block * 512 + k) / 48000.0;
            l[k] = static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 220 * t));
            r[k] = l[k];
        }
        e->processReplacing(e, in, out, 512);
        for (int k = 0; k < 512; ++k) {
            finite = finite && std::isfinite(ol[k]) && std::isfinite(orr[k]);
            if (block > 150)
                energy += ol[k] * ol[k];
        }
    }
    check(finite, "finite output");
    check(energy > 1.0, "sound after the warm-up");

    // Power off repeats the input bit for bit.
    e->setParameter(e, 8, 0.0f);
    e->processReplacing(e, in, out, 512);
    check(std::memcmp(ol.data(), l.data(), 512 * sizeof(float)) == 0, "power off is bit-exact");

    checkEditor(host, e, argc > 2 ? argv[2] : nullptr); // optional: where to save the editor's picture

    vst2host::Host::shutDown(e);
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "ok", failures);
    return failures ? 1 : 0;
}
