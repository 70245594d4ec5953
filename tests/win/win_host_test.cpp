// The Windows DLL through its exported entry point, as a Windows host loads
// it. A plain program (no test framework on the cross toolchain): prints one
// line per failed check and exits non-zero if any failed.
#include "vst2/host.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace {
int failures = 0;

void check(bool ok, const std::string& what)
{
    if (!ok) {
        std::printf("FAIL %s\n", what.c_str());
        ++failures;
    }
}
} // namespace

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "kestrovalin.dll";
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

    vst2host::Host::shutDown(e);
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "ok", failures);
    return failures ? 1 : 0;
}
