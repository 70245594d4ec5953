#pragma once
// The module (DLL) that holds the kit: its window class and its PNG
// resources live there.
#include <windows.h>

namespace kvgui::win32 {

// The handle recorded with kvgui::setModuleHandle, or else the module that
// contains this code.
HINSTANCE moduleHandle();

} // namespace kvgui::win32
