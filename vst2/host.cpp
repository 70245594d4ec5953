/*
 * Loads a plug-in library, obtains an effect record from its entry point, drives it through its
 * dispatcher and answers the requests it sends back. Library supplies the entry pointer that
 * Host::instantiate calls. Each request enters through the static Host::callback, which finds the
 * Host from the record's resvd1 or, while the entry point is still running, from a thread-local
 * pointer, then passes it to answer. That logs the call under a mutex before replying, so tests
 * can query the log from another thread.
 */
#include "vst2/host.h"

#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vst2host {

namespace {
// The host that is creating an instance right now, on this thread: calls
// made from inside the entry point arrive before resvd1 is set.
thread_local Host* loadingHost = nullptr;
} // namespace

Library::~Library() { close(); }

namespace {
#ifdef _WIN32
void* openLibrary(const std::string& path, std::string& why)
{
    HMODULE m = LoadLibraryA(path.c_str());
    if (!m)
        why = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(m);
}
void* findSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}
void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
void* openLibrary(const std::string& path, std::string& why)
{
    // RTLD_NOW makes an unresolved symbol fail the load here instead of at a later call;
    // RTLD_LOCAL keeps the plug-in's symbols from resolving references in libraries loaded
    // afterwards.
    void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* text = dlerror();
        why = text ? text : "unknown error";
    }
    return h;
}
void* findSymbol(void* handle, const char* name) { return dlsym(handle, name); }
void closeLibrary(void* handle) { dlclose(handle); }
#endif
} // namespace

// Any library already held is unloaded first, so after a failure entry() is null even if an
// earlier open had succeeded.
bool Library::open(const std::string& path, std::string& error)
{
    close();
    std::string why;
    handle = openLibrary(path, why);
    if (!handle) {
        error = "cannot load plug-in " + path + ": " + why;
        return false;
    }
    void* sym = findSymbol(handle, "VSTPluginMain");
    if (!sym)
        sym = findSymbol(handle, "main");
    if (!sym) {
        error = "plug-in " + path + " exports neither VSTPluginMain nor main";
        close();
        return false;
    }
    entryProc = reinterpret_cast<EntryProc>(sym);
    return true;
}

// Can be called repeatedly, since the handle is cleared. Finish with effects from this library
// first: their dispatcher code is unmapped once the last reference goes.
void Library::close()
{
    if (handle)
        closeLibrary(handle);
    handle = nullptr;
    entryProc = nullptr;
}

Host::Host() = default;
Host::~Host() = default;

AEffect* Host::instantiate(Library::EntryProc entry)
{
    if (!entry)
        return nullptr;
    // Saving the outer value lets an entry point that itself triggers another instantiate on this
    // thread get its own host back afterwards.
    Host* previous = loadingHost;
    loadingHost = this;
    AEffect* effect = entry(&Host::callback);
    loadingHost = previous;
    if (!effect || effect->magic != kEffectMagic)
        return nullptr;
    effect->resvd1 = reinterpret_cast<VstIntPtr>(this);
    return effect;
}

VstIntPtr Host::dispatch(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

void Host::startUp(AEffect* e, float rate, VstInt32 frames)
{
    dispatch(e, effOpen);
    dispatch(e, effGetVstVersion);
    // Rate and block size go in before effMainsChanged switches processing on, so the effect can
    // size its buffers in resume.
    dispatch(e, effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(e, effSetBlockSize, 0, frames);
    dispatch(e, effMainsChanged, 0, 1);
}

void Host::shutDown(AEffect* e)
{
    dispatch(e, effMainsChanged, 0, 0);
    // A plug-in normally frees its record on effClose, so e must not be used after this.
    dispatch(e, effClose);
}

VstIntPtr Host::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                         void* ptr, float opt)
{
    Host* host = nullptr;
    if (effect && effect->resvd1)
        host = reinterpret_cast<Host*>(effect->resvd1);
    else
        host = loadingHost;
    if (!host)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->answer(effect, opcode, index, value, ptr, opt);
}

VstIntPtr Host::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                       void* ptr, float opt)
{
    HostCall call{effect, opcode, index, value, opt, {}, std::this_thread::get_id()};
    // Copies at most 256 characters, so the log entry stays valid after the plug-in's buffer is
    // gone.
    if (opcode == audioMasterCanDo && ptr)
        call.text.assign(static_cast<const char*>(ptr), strnlen(static_cast<const char*>(ptr), 256));
    {
        // The lock covers just the append; the answer fields below are read without it.
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(call);
    }
    switch (opcode) {
    case audioMasterVersion:
        return versionAnswer;
    case audioMasterGetSampleRate:
        // The fraction is dropped: 22050.5 is answered as 22050.
        return static_cast<VstIntPtr>(sampleRate);
    case audioMasterGetBlockSize:
        return blockSize;
    case audioMasterCanDo:
        return call.text == "sizeWindow" ? 1 : 0;
    case audioMasterSizeWindow:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterIOChanged:
        return 1;
    case audioMasterGetVendorString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "kestrovalin");
        return ptr ? 1 : 0;
    case audioMasterGetProductString:
        if (ptr)
            std::strcpy(static_cast<char*>(ptr), "test host");
        return ptr ? 1 : 0;
    default:
        return 0;
    }
}

std::vector<HostCall> Host::calls() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

std::size_t Host::count(VstInt32 opcode) const
{
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t n = 0;
    for (const HostCall& c : log)
        n += c.opcode == opcode;
    return n;
}

void Host::clearCalls()
{
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}

} // namespace vst2host
