// The plug-in's exported entry point, also exported as `main` for hosts
// that look for the older name.
#include "shell/controlsgui.h"

#include <new>

#define KV_EXPORT extern "C" __attribute__((visibility("default")))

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

// `main`: a second name of the same function (same address); the linker's
// version script exports exactly these two symbols.
KV_EXPORT AEffect* vstMainAlias(audioMasterCallback audioMaster) __asm__("main")
    __attribute__((alias("VSTPluginMain")));
