#pragma once
// The library (shared object or DLL) that holds the kit, as the system names
// it. The library's own entry code records it when the system loads it
// (Windows: the instance handle DllMain receives); a back end that keeps
// window classes or resources in the module reads it from here. Where the
// system passes none, nothing needs recording.

namespace kvgui {

// Records the module; any thread, usually once at load.
void setModuleHandle(void* module);
// The recorded module, or null if none was recorded.
void* moduleHandle();

} // namespace kvgui
