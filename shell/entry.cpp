// The plug-in's exported entry point, also exported as `main` for hosts
// that look for the older name.
#include "shell/controlsgui.h"

#include <new>

#ifdef _WIN32
#include <windows.h>
#ifdef KV_GUIKIT_WIN32
#include "guikit/module.h"
#endif
// Exported through exports.def, which also names `main`.
#define KV_EXPORT extern "C"
#else
#define KV_EXPORT extern "C" __attribute__((visibility("default")))
#endif

KV_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster)
{
    if (!audioMaster || audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try {
        auto* effect = new (std::nothrow) kv::Controlsgui(audioMaster);
        return effect ? effect->getAeffect() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

#ifdef _WIN32
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/)
{
    if (reason == DLL_PROCESS_ATTACH) {
#ifdef KV_GUIKIT_WIN32
        // The editor's window class and images live in this module. Only
        // the handle is recorded here: GDI+ and windows start on first use.
        kvgui::setModuleHandle(instance);
#endif
    }
    return TRUE;
}
#else
#ifdef KV_STATIC_CXX_RUNTIME
// The C++ runtime linked into this library sets aside a pool for throwing
// exceptions when memory runs out (about 71 kB) and never frees it: every
// load and unload of the plug-in would lose it. Freed when the library is
// unloaded, after the other static destructors (none throws after that).
namespace __gnu_cxx {
void __freeres();
}
namespace {
__attribute__((destructor(101))) void freeRuntimePool() { __gnu_cxx::__freeres(); }
} // namespace
#endif

// `main`: a second name of the same function (same address); the linker's
// version script exports exactly these two symbols.
KV_EXPORT AEffect* vstMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
#endif
