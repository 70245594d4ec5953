#pragma once
// GDI+ for the Windows back end: the system headers (flat API) and a
// process-wide start-up count. GDI+ is started when its first user appears
// and shut down when the last one goes, never from DllMain.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>
#include <string_view>

namespace kvgui::win32 {

namespace gp = Gdiplus::DllExports;
using Gdiplus::GpBitmap;
using Gdiplus::GpFont;
using Gdiplus::GpFontFamily;
using Gdiplus::GpGraphics;
using Gdiplus::GpImageAttributes;
using Gdiplus::GpLineGradient;
using Gdiplus::GpPath;
using Gdiplus::GpPen;
using Gdiplus::GpSolidFill;
using Gdiplus::GpStringFormat;

// Keeps GDI+ started for its lifetime; ok() is false if it failed to start.
class GdiplusUser {
public:
    GdiplusUser();
    ~GdiplusUser();
    GdiplusUser(const GdiplusUser&) = delete;
    GdiplusUser& operator=(const GdiplusUser&) = delete;
    bool ok() const { return started; }

private:
    bool started = false;
};

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

} // namespace kvgui::win32
