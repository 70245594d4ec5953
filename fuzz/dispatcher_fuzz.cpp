// libFuzzer target: the built plug-in binary as a careless or hostile host
// drives it. Each input makes one instance through VSTPluginMain and then
// plays a sequence of calls taken from the input's bytes: dispatcher calls
// with any opcode, index, value and opt, parameter sets and gets, and blocks
// through both process entries. Pointers are never random addresses: each is
// null or a buffer of the size hosts hand over, guarded on both sides by
// canary bytes that are checked after every call (an overrun that stays
// inside a sanitizer's redzone still shows). The editor opens off-screen.
//
//   kv-fuzz-dispatcher corpus/dispatcher     (see fuzz/README.md)
#include "shell/private_request.h"
#include "vst2/aeffect.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Entry = AEffect* (*)(audioMasterCallback);
Entry entry = nullptr;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    switch (opcode) {
    case audioMasterVersion:
        return 2400;
    case audioMasterGetSampleRate:
        return 48000;
    case audioMasterGetBlockSize:
        return 512;
    default:
        return 0;
    }
}

// A buffer with canaries before and after it.
class Guarded {
public:
    static constexpr std::size_t kGuard = 64;
    static constexpr unsigned char kCanary = 0xA5;

    explicit Guarded(std::size_t size) : size(size), bytes(size + 2 * kGuard, kCanary)
    {
        std::memset(data(), 0, size);
    }
    unsigned char* data() { return bytes.data() + kGuard; }
    std::size_t length() const { return size; }
    void check(const char* what) const
    {
        for (std::size_t i = 0; i < kGuard; ++i) {
            if (bytes[i] != kCanary || bytes[kGuard + size + i] != kCanary) {
                std::fprintf(stderr, "canary overwritten around a %zu-byte buffer by %s\n", size, what);
                std::abort();
            }
        }
    }

private:
    std::size_t size;
    std::vector<unsigned char> bytes;
};

// A text of the fuzzer's bytes, terminated, in a guarded buffer.
Guarded textBuffer(FuzzedDataProvider& in)
{
    const std::string s = in.ConsumeRandomLengthString(300);
    Guarded g(s.size() + 1);
    std::memcpy(g.data(), s.c_str(), s.size() + 1);
    return g;
}

constexpr std::size_t kHostTextSize = 64; // the smallest text buffer hosts pass

// The events a block may carry: a few MIDI or SysEx records with any content.
struct Events {
    std::vector<Guarded> records;
    std::vector<unsigned char> list; // VstEvents with numEvents pointers

    explicit Events(FuzzedDataProvider& in)
    {
        const int count = in.ConsumeIntegralInRange(0, 6);
        records.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            records.emplace_back(sizeof(VstMidiEvent));
            auto* e = reinterpret_cast<VstMidiEvent*>(records.back().data());
            e->type = in.ConsumeBool() ? kVstMidiType : in.ConsumeIntegral<VstInt32>();
            e->byteSize = in.ConsumeBool() ? static_cast<VstInt32>(sizeof(VstMidiEvent))
                                           : in.ConsumeIntegral<VstInt32>();
            e->deltaFrames = in.ConsumeIntegral<VstInt32>();
            const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(16);
            if (!raw.empty())
                std::memcpy(reinterpret_cast<unsigned char*>(e) + 16, raw.data(), raw.size());
        }
        list.assign(offsetof(VstEvents, events) + sizeof(VstEvent*) * (count ? count : 1), 0);
        reinterpret_cast<VstEvents*>(list.data())->numEvents = count;
        // The list really has count entries, past the declared two.
        auto* slots = reinterpret_cast<VstEvent**>(list.data() + offsetof(VstEvents, events));
        for (int i = 0; i < count; ++i)
            slots[i] = reinterpret_cast<VstEvent*>(records[static_cast<std::size_t>(i)].data());
    }
    void check() const
    {
        for (const Guarded& g : records)
            g.check("effProcessEvents");
    }
};

VstInt32 anyOpcode(FuzzedDataProvider& in)
{
    // Mostly the defined range, where the code is; sometimes anything.
    return in.ConsumeIntegralInRange(0, 9) ? in.ConsumeIntegralInRange<VstInt32>(0, 80)
                                           : in.ConsumeIntegral<VstInt32>();
}

VstInt32 anyIndex(FuzzedDataProvider& in)
{
    return in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(-2, 30) : in.ConsumeIntegral<VstInt32>();
}

void dispatch(AEffect* e, FuzzedDataProvider& in)
{
    const VstInt32 opcode = anyOpcode(in);
    const VstInt32 index = anyIndex(in);
    VstIntPtr value = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstIntPtr>(-2, 1 << 16)
                                       : in.ConsumeIntegral<VstIntPtr>();
    const float opt = in.ConsumeFloatingPoint<float>();

    switch (opcode) {
    case effClose:
        return; // the caller ends the instance
    case effSetProgramName:
    case effString2Parameter:
    case effCanDo: {
        Guarded text = textBuffer(in);
        e->dispatcher(e, opcode, index, value, text.data(), opt);
        text.check("a text given to the plug-in");
        return;
    }
    case effProcessEvents: {
        Events events(in);
        e->dispatcher(e, opcode, index, value, events.list.data(), opt);
        events.check();
        return;
    }
    case effSetChunk: {
        Guarded chunk(in.ConsumeIntegralInRange<std::size_t>(0, 512));
        const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(chunk.length());
        if (!raw.empty())
            std::memcpy(chunk.data(), raw.data(), raw.size());
        e->dispatcher(e, opcode, index, static_cast<VstIntPtr>(chunk.length()), chunk.data(), opt);
        chunk.check("effSetChunk");
        return;
    }
    case effSetSpeakerArrangement:
    case effGetSpeakerArrangement: {
        // Both value and ptr are pointers here.
        Guarded a(1024), b(1024);
        e->dispatcher(e, opcode, index, reinterpret_cast<VstIntPtr>(a.data()), b.data(), opt);
        a.check("a speaker arrangement");
        b.check("a speaker arrangement");
        return;
    }
    case effVendorSpecific:
        if (index == kv::request::kPrivateTag) {
            // Our tools' private request: its callers hand the record the
            // opcode names, with its size. The picture request writes a
            // file and stays out.
            if (in.ConsumeBool()) {
                Guarded record(sizeof(kv::request::IdentifyRecord));
                reinterpret_cast<kv::request::IdentifyRecord*>(record.data())->size =
                    sizeof(kv::request::IdentifyRecord);
                e->dispatcher(e, opcode, index, kv::request::kOpIdentify, record.data(), opt);
                record.check("the identify request");
            } else {
                Guarded record(sizeof(kv::request::MeterRecord));
                reinterpret_cast<kv::request::MeterRecord*>(record.data())->size =
                    sizeof(kv::request::MeterRecord);
                e->dispatcher(e, opcode, index, kv::request::kOpMeters, record.data(), opt);
                record.check("the meter request");
            }
            return;
        }
        break;
    case effEditOpen:
        // No window: the editor opens off-screen (no display in the fuzzer).
        e->dispatcher(e, opcode, index, 0, nullptr, opt);
        return;
    default:
        break;
    }
    // Everything else: null, or a zeroed or filled buffer of a host's size,
    // big enough for every record the interface defines for an opcode.
    switch (in.ConsumeIntegralInRange(0, 2)) {
    case 0:
        e->dispatcher(e, opcode, index, value, nullptr, opt);
        break;
    case 1: {
        Guarded out(opcode == effGetParameterProperties || opcode == effGetInputProperties ||
                            opcode == effGetOutputProperties || opcode == effGetMidiKeyName ||
                            opcode == effGetMidiProgramName || opcode == effGetMidiProgramCategory ||
                            opcode == effGetCurrentMidiProgram
                        ? 512
                        : kHostTextSize);
        e->dispatcher(e, opcode, index, value, out.data(), opt);
        out.check("an output buffer");
        break;
    }
    default: {
        Guarded filled(kHostTextSize);
        const std::vector<std::uint8_t> raw = in.ConsumeBytes<std::uint8_t>(kHostTextSize - 1);
        if (!raw.empty())
            std::memcpy(filled.data(), raw.data(), raw.size());
        e->dispatcher(e, opcode, index, value, filled.data(), opt);
        filled.check("a filled buffer");
        break;
    }
    }
}

void process(AEffect* e, FuzzedDataProvider& in, bool replacing)
{
    const VstInt32 frames = in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(0, 4096)
                                             : in.ConsumeIntegralInRange<VstInt32>(-4, 70);
    const std::size_t n = frames > 0 ? static_cast<std::size_t>(frames) : 1;
    Guarded inL(n * sizeof(float)), inR(n * sizeof(float)), outL(n * sizeof(float)),
        outR(n * sizeof(float));
    auto* il = reinterpret_cast<float*>(inL.data());
    auto* ir = reinterpret_cast<float*>(inR.data());
    const float level = in.ConsumeFloatingPoint<float>(); // any float, NaN and infinities too
    for (std::size_t i = 0; i < n; ++i) {
        il[i] = (i & 1) ? level : 0.25f;
        ir[i] = (i % 3) ? -level : 0.0f;
    }
    float* inputs[2] = {il, ir};
    float* outputs[2] = {reinterpret_cast<float*>(outL.data()), reinterpret_cast<float*>(outR.data())};
    // Sometimes a null channel, as a broken host might pass.
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        outputs[in.ConsumeBool()] = nullptr;
    if (in.ConsumeIntegralInRange(0, 15) == 0)
        inputs[in.ConsumeBool()] = nullptr;
    if (replacing)
        e->processReplacing(e, inputs, outputs, frames);
    else
        e->process(e, inputs, outputs, frames);
    inL.check("a block");
    inR.check("a block");
    outL.check("a block");
    outR.check("a block");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    unsetenv("DISPLAY");
    void* library = dlopen(KV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", KV_PLUGIN_PATH, dlerror());
        std::exit(1);
    }
    entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    if (!entry) {
        std::fprintf(stderr, "%s exports no VSTPluginMain\n", KV_PLUGIN_PATH);
        std::exit(1);
    }
    return 0; // the library stays loaded for the whole run
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    AEffect* e = entry(hostCallback);
    if (!e)
        return 0;
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
        case 0:
            e->setParameter(e, anyIndex(in), in.ConsumeFloatingPoint<float>());
            break;
        case 1:
            (void)e->getParameter(e, anyIndex(in));
            break;
        case 2:
            process(e, in, true);
            break;
        case 3:
            process(e, in, false);
            break;
        default:
            dispatch(e, in);
            break;
        }
    }
    e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
