#pragma once
// Host side of the VST 2.4 interface, for our tools and tests: loads a
// plug-in binary through its exported entry point, as a DAW does, and
// answers its callbacks like a DAW, recording every call.
#include "vst2/aeffect.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vst2host {

// A loaded plug-in binary. Unloads on destruction.
class Library {
public:
    using EntryProc = AEffect* (*)(audioMasterCallback);

    Library() = default;
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the binary and finds VSTPluginMain, else main. On failure returns
    // false and leaves a one-line reason in `error`.
    bool open(const std::string& path, std::string& error);
    void close();
    EntryProc entry() const { return entryProc; }

private:
    void* handle = nullptr;
    EntryProc entryProc = nullptr;
};

struct HostCall {
    AEffect* effect;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
    std::string text; // the text argument of canDo
    std::thread::id thread;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Calls the entry point; null if the plug-in refused. The host owns the
    // record's resvd1 field and keeps its own pointer there.
    AEffect* instantiate(Library::EntryProc entry);

    // Convenience wrappers for the dispatcher.
    static VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0f);

    // The DAW-like start-up and shut-down sequences.
    static void startUp(AEffect* e, float sampleRate, VstInt32 blockSize);
    static void shutDown(AEffect* e);

    std::vector<HostCall> calls() const;
    std::size_t count(VstInt32 opcode) const;
    void clearCalls();

    // What the host answers.
    VstIntPtr versionAnswer = kVstVersion;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;

    static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                              void* ptr, float opt);

private:
    VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                     float opt);

    mutable std::mutex mutex;
    std::vector<HostCall> log;
};

} // namespace vst2host
