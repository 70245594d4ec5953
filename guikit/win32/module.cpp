// The module handle, and the built-in resource provider: PNG images stored
// as Win32 resources of type "PNG" in the module.
#include "guikit/win32/module.h"
#include "guikit/cbitmap.h"
#include "guikit/module.h"
#include "guikit/platform.h"

namespace kvgui::win32 {

HINSTANCE moduleHandle()
{
    if (void* m = kvgui::moduleHandle())
        return static_cast<HINSTANCE>(m);
    HMODULE own = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleHandle), &own);
    return own;
}

} // namespace kvgui::win32

namespace kvgui::platform {

// Resource memory is mapped with the module and stays valid while it is loaded.
CResourceData moduleResourceData(int32 resourceId)
{
    HINSTANCE module = win32::moduleHandle();
    if (!module || resourceId <= 0 || resourceId > 0xffff)
        return {};
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"PNG");
    if (!info)
        return {};
    HGLOBAL handle = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const void* data = handle ? LockResource(handle) : nullptr;
    if (!data || size == 0)
        return {};
    return {static_cast<const unsigned char*>(data), static_cast<std::size_t>(size)};
}

void holdLibrary()
{
    HMODULE own = nullptr; // one more reference on the module
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                       reinterpret_cast<LPCWSTR>(&holdLibrary), &own);
}

void releaseLibrary()
{
    // The caller's code stays mapped: the host holds its own reference.
    if (HINSTANCE module = win32::moduleHandle())
        FreeLibrary(module);
}

} // namespace kvgui::platform
