// The LV2 DSP binary as a host drives it: loaded from the built bundle,
// reached through lv2_descriptor, its ports connected and run block by
// block, side by side with the VST2 binary loaded through VSTPluginMain.
// The two must give the same samples for the same input, settings and
// block sizes.
#include "vst2/host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUri = "https://brindlewave.io/plugins/kestrovalin";
constexpr int kControls = 11;
std::string bundleFile(const char* name) { return std::string(KV_LV2_BUNDLE) + "/" + name; }

// The controls' defaults as the bundle's description gives them to a host,
// on the ports' own scales (dB, ms, s, %, positions).
std::vector<float> readPortDefaults()
{
    std::ifstream in(bundleFile("kestrovalin.ttl"));
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::vector<float> d(kControls, std::numeric_limits<float>::quiet_NaN());
    for (int i = 0; i < kControls; ++i) {
        const std::size_t at = text.find("lv2:index " + std::to_string(i) + " ;");
        const std::size_t def = at == std::string::npos ? at : text.find("lv2:default ", at);
        if (def != std::string::npos)
            d[static_cast<std::size_t>(i)] = std::strtof(text.c_str() + def + 12, nullptr);
    }
    return d;
}
const std::vector<float> kPortDefaults = readPortDefaults();

// A test signal that keeps the compressor busy: drum-like bursts, a bass
// sine and quiet noise, stereo with different left and right.
std::vector<float> makeSignal(double rate, double seconds, int channel)
{
    const std::size_t n = static_cast<std::size_t>(rate * seconds);
    std::vector<float> x(n);
    uint32_t seed = 12345u + static_cast<uint32_t>(channel) * 777u;
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
        const double beat = std::fmod(t, 0.25);
        const double burst = std::exp(-beat * 30.0) * std::sin(2 * pi * (60.0 + 40.0 * channel) * t);
        const double bass = 0.3 * std::sin(2 * pi * 110.0 * t + channel);
        x[i] = static_cast<float>(0.5 * burst + bass * (0.5 + 0.5 * std::sin(2 * pi * 0.7 * t)) + 0.05 * noise);
    }
    return x;
}

// The LV2 side: one instance of the bundle's DSP binary.
class Lv2Plugin {
public:
    Lv2Plugin()
    {
        handle = dlopen(bundleFile("kestrovalin_dsp.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        auto fn = reinterpret_cast<LV2_Descriptor_Function>(dlsym(handle, "lv2_descriptor"));
        if (fn)
            descriptor = fn(0);
    }
    ~Lv2Plugin()
    {
        close();
        if (handle)
            dlclose(handle);
    }
    bool loaded() const { return descriptor != nullptr; }
    const LV2_Descriptor* desc() const { return descriptor; }

    void open(double rate)
    {
        close();
        const LV2_Feature* none[] = {nullptr};
        instance = descriptor->instantiate(descriptor, rate, KV_LV2_BUNDLE, none);
        for (int i = 0; i < kControls; ++i)
            control[i] = kPortDefaults[static_cast<std::size_t>(i)];
        for (int i = 0; i < kControls; ++i)
            descriptor->connect_port(instance, static_cast<uint32_t>(i), &control[i]);
        for (int i = 0; i < 5; ++i)
            descriptor->connect_port(instance, static_cast<uint32_t>(15 + i), &outputs[i]);
        descriptor->activate(instance);
    }
    void close()
    {
        if (instance) {
            descriptor->deactivate(instance);
            descriptor->cleanup(instance);
            instance = nullptr;
        }
    }
    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t n)
    {
        descriptor->connect_port(instance, 11, const_cast<float*>(inL));
        descriptor->connect_port(instance, 12, const_cast<float*>(inR));
        descriptor->connect_port(instance, 13, outL);
        descriptor->connect_port(instance, 14, outR);
        descriptor->run(instance, n);
    }

    LV2_Handle instance = nullptr;
    float control[kControls] = {};
    float outputs[5] = {}; // gain reduction L, R, input level, output level, latency

private:
    void* handle = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
};

// The VST2 side.
class VstPlugin {
public:
    bool open(double rate, int block)
    {
        std::string error;
        if (!library.open(KV_VST2_PATH, error))
            return false;
        host.sampleRate = static_cast<float>(rate);
        host.blockSize = block;
        effect = host.instantiate(library.entry());
        if (!effect)
            return false;
        vst2host::Host::startUp(effect, static_cast<float>(rate), block);
        return true;
    }
    void close()
    {
        if (effect)
            vst2host::Host::shutDown(effect);
        effect = nullptr;
    }
    ~VstPlugin() { close(); }

    vst2host::Library library;
    vst2host::Host host;
    AEffect* effect = nullptr;
};

// One setting on both scales: the port value and the VST2 value it maps to.
struct Setting {
    int index;
    float port;
    float vst;
};

struct Case {
    const char* name;
    std::vector<Setting> settings;
};

// Settings whose port values map exactly onto the VST2 values.
const std::vector<Case> kCases = {
    {"defaults", {}},
    {"gain 25 dB, ratio 0.3", {{0, 25.0f, 0.5f}, {4, 0.3f, 0.3f}}},
    {"gain 40 dB, volume -10 dB", {{0, 40.0f, 0.8f}, {1, -10.0f, 0.8f}}},
    {"grids and mix", {{5, 0.7f, 0.7f}, {6, 0.1f, 0.1f}, {7, 50.0f, 0.5f}}},
    {"mix 25 %, volume -25 dB", {{7, 25.0f, 0.25f}, {1, -25.0f, 0.5f}, {0, 25.0f, 0.5f}}},
    {"release and ratio ends", {{3, 1.74f, 1.0f}, {4, 0.0f, 0.0f}, {0, 10.0f, 0.2f}}},
    {"release shortest", {{3, 0.4f, 0.0f}, {4, 1.0f, 1.0f}, {0, 10.0f, 0.2f}}},
    {"sidechain 150 Hz", {{10, 1.0f, 0.5f}, {0, 30.0f, 0.6f}}},
    {"sidechain 300 Hz", {{10, 2.0f, 1.0f}, {0, 30.0f, 0.6f}}},
    {"attack shortest", {{2, 0.4f, 0.0f}, {0, 20.0f, 0.4f}}},
    {"attack longest", {{2, 42.0f, 1.0f}, {0, 20.0f, 0.4f}}},
    {"power off", {{8, 0.0f, 0.0f}, {0, 50.0f, 1.0f}}},
    {"autogain off", {{9, 0.0f, 0.0f}}},
};

// Renders both plug-ins over the same input in blocks whose sizes repeat
// `blocks`, applying `change` (if any) to both at frame `changeAt`. Returns
// the number of samples that differ; `what` says where the first one is.
struct Render {
    std::vector<float> l1, r1, l2, r2;
};

Render renderBoth(double rate, const std::vector<int>& blocks, const std::vector<Setting>& settings,
                  double seconds, const std::vector<Setting>& change = {}, std::size_t changeAt = 0)
{
    Render out;
    const std::vector<float> inL = makeSignal(rate, seconds, 0), inR = makeSignal(rate, seconds, 1);
    const std::size_t n = inL.size();
    int maxBlock = 1;
    for (int b : blocks)
        maxBlock = std::max(maxBlock, b);

    Lv2Plugin lv2;
    VstPlugin vst;
    EXPECT_TRUE(lv2.loaded());
    EXPECT_TRUE(vst.open(rate, maxBlock));
    if (!lv2.loaded() || !vst.effect)
        return out;
    lv2.open(rate);
    for (const Setting& s : settings) {
        lv2.control[s.index] = s.port;
        vst.effect->setParameter(vst.effect, s.index, s.vst);
    }
    out.l1.assign(n, 0.0f);
    out.r1.assign(n, 0.0f);
    out.l2.assign(n, 0.0f);
    out.r2.assign(n, 0.0f);
    std::vector<float> bl(static_cast<std::size_t>(maxBlock)), br(bl.size()), ol(bl.size()), orr(bl.size());
    std::size_t pos = 0, k = 0;
    bool changed = change.empty();
    while (pos < n) {
        if (!changed && pos >= changeAt) {
            for (const Setting& s : change) {
                lv2.control[s.index] = s.port;
                vst.effect->setParameter(vst.effect, s.index, s.vst);
            }
            changed = true;
        }
        const std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(blocks[k++ % blocks.size()]), n - pos);
        // LV2: in place on the output buffers, as hosts may do.
        std::memcpy(&out.l1[pos], &inL[pos], len * sizeof(float));
        std::memcpy(&out.r1[pos], &inR[pos], len * sizeof(float));
        lv2.run(&out.l1[pos], &out.r1[pos], &out.l1[pos], &out.r1[pos], static_cast<uint32_t>(len));
        // VST2: separate buffers.
        std::memcpy(bl.data(), &inL[pos], len * sizeof(float));
        std::memcpy(br.data(), &inR[pos], len * sizeof(float));
        float* ins[2] = {bl.data(), br.data()};
        float* outs[2] = {ol.data(), orr.data()};
        vst.effect->processReplacing(vst.effect, ins, outs, static_cast<VstInt32>(len));
        std::memcpy(&out.l2[pos], ol.data(), len * sizeof(float));
        std::memcpy(&out.r2[pos], orr.data(), len * sizeof(float));
        pos += len;
    }
    return out;
}

std::size_t differing(const Render& r, std::string& what)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < r.l1.size(); ++i) {
        const bool dl = std::memcmp(&r.l1[i], &r.l2[i], sizeof(float)) != 0;
        const bool dr = std::memcmp(&r.r1[i], &r.r2[i], sizeof(float)) != 0;
        if ((dl || dr) && count == 0) {
            std::ostringstream s;
            s << "first at frame " << i << ": lv2 " << r.l1[i] << "/" << r.r1[i] << ", vst2 " << r.l2[i] << "/"
              << r.r2[i];
            what = s.str();
        }
        count += dl + dr;
    }
    return count;
}

double rms(const std::vector<float>& x, std::size_t from)
{
    double s = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        s += static_cast<double>(x[i]) * x[i];
    return x.size() > from ? std::sqrt(s / static_cast<double>(x.size() - from)) : 0.0;
}

TEST(Lv2Binary, ExportsOneDescriptorUnderTheBundlesUri)
{
    Lv2Plugin lv2;
    ASSERT_TRUE(lv2.loaded()) << dlerror();
    EXPECT_STREQ(lv2.desc()->URI, kUri);
    void* h = dlopen(bundleFile("kestrovalin_dsp.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    auto fn = reinterpret_cast<LV2_Descriptor_Function>(dlsym(h, "lv2_descriptor"));
    EXPECT_EQ(fn(1), nullptr);
    EXPECT_EQ(fn(0xffffffffu), nullptr);
    dlclose(h);

    // The bundle's manifest names the same URI and binary.
    std::ifstream m(bundleFile("manifest.ttl"));
    std::stringstream text;
    text << m.rdbuf();
    EXPECT_NE(text.str().find(std::string("<") + kUri + ">"), std::string::npos);
    EXPECT_NE(text.str().find("lv2:binary <kestrovalin_dsp.so>"), std::string::npos);
}

// The same samples as the VST2 build for every exactly-mapping setting,
// at every rate a host may set, in blocks of 512.
TEST(Lv2Binary, SameSamplesAsVst2ForExactSettingsAtEveryRate)
{
    for (double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0}) {
        for (const Case& c : kCases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
            const Render r = renderBoth(rate, {512}, c.settings, 1.4);
            std::string what;
            EXPECT_EQ(differing(r, what), 0u) << what;
            // Not silence: the processed sound is in after the warm-up.
            EXPECT_GT(rms(r.l1, static_cast<std::size_t>(rate * 1.1)), 1e-3);
        }
    }
}

// Block sizes a host uses, one sample at a time (lv2apply) included, and
// sizes that change from block to block (Ardour around an export).
TEST(Lv2Binary, SameSamplesAsVst2ForEveryBlockPattern)
{
    const std::vector<std::vector<int>> patterns = {{1}, {3}, {64}, {1024}, {4096}, {752, 272}, {7, 1, 300, 33}};
    for (double rate : {44100.0, 96000.0}) {
        for (const auto& p : patterns) {
            for (const Case* c : {&kCases[0], &kCases[1], &kCases[5]}) {
                SCOPED_TRACE(std::string(c->name) + ", first block " + std::to_string(p[0]) + " at " +
                             std::to_string(static_cast<int>(rate)) + " Hz");
                const Render r = renderBoth(rate, p, c->settings, 1.2);
                std::string what;
                EXPECT_EQ(differing(r, what), 0u) << what;
            }
        }
    }
}

// A change in the middle of the stream lands on the same block in both.
TEST(Lv2Binary, SameSamplesAsVst2AcrossAChangeMidStream)
{
    const std::vector<Setting> change = {{0, 35.0f, 0.7f}, {10, 2.0f, 1.0f}, {7, 50.0f, 0.5f}, {1, -5.0f, 0.9f}};
    const Render r = renderBoth(48000.0, {256, 100}, {}, 1.6, change, 60000);
    std::string what;
    EXPECT_EQ(differing(r, what), 0u) << what;
}

TEST(Lv2Binary, ReportsLatencyAndMeters)
{
    Lv2Plugin lv2;
    ASSERT_TRUE(lv2.loaded());
    const double rate = 48000.0;
    lv2.open(rate);
    lv2.control[0] = 30.0f; // +30 dB into the compressor
    // A latency query: a run without audio ports, zero frames.
    lv2.desc()->run(lv2.instance, 0);
    EXPECT_EQ(lv2.outputs[4], 3.0f);

    const std::vector<float> l = makeSignal(rate, 1.0, 0), r = makeSignal(rate, 1.0, 1);
    std::vector<float> ol(l.size()), orr(r.size());
    float maxGr = 0.0f, maxIn = -1000.0f;
    for (std::size_t pos = 0; pos < l.size(); pos += 480) {
        lv2.run(&l[pos], &r[pos], &ol[pos], &orr[pos], 480);
        maxGr = std::max({maxGr, lv2.outputs[0], lv2.outputs[1]});
        maxIn = std::max(maxIn, lv2.outputs[2]);
        EXPECT_EQ(lv2.outputs[4], 3.0f);
        for (int k = 0; k < 4; ++k)
            ASSERT_TRUE(std::isfinite(lv2.outputs[k]));
    }
    // Gain reduction in dB and the input follower in dBFS: a signal with
    // peaks near -6 dBFS driven 30 dB up is compressed hard.
    EXPECT_GT(maxGr, 5.0f);
    EXPECT_LT(maxGr, 60.0f);
    EXPECT_GT(maxIn, -40.0f);
    EXPECT_LT(maxIn, 0.0f);

    // Silence: the followers fall, towards the floor of -90 dBFS.
    std::vector<float> zero(48000, 0.0f);
    for (std::size_t pos = 0; pos < zero.size(); pos += 480)
        lv2.run(&zero[pos], &zero[pos], &ol[0], &orr[0], 480);
    EXPECT_LT(lv2.outputs[2], maxIn - 20.0f);
    EXPECT_GE(lv2.outputs[2], -90.0f);
}

// deactivate and activate again: the instance starts afresh, exactly as a
// new one does (warm-up included).
TEST(Lv2Binary, ActivateAgainStartsAfresh)
{
    const double rate = 44100.0;
    const std::vector<float> l = makeSignal(rate, 1.3, 0), r = makeSignal(rate, 1.3, 1);
    auto render = [&](Lv2Plugin& p, std::vector<float>& ol, std::vector<float>& orr) {
        ol.assign(l.size(), 0.0f);
        orr.assign(r.size(), 0.0f);
        for (std::size_t pos = 0; pos < l.size(); pos += 256) {
            const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(256, l.size() - pos));
            p.run(&l[pos], &r[pos], &ol[pos], &orr[pos], n);
        }
    };
    Lv2Plugin a, b;
    ASSERT_TRUE(a.loaded() && b.loaded());
    a.open(rate);
    b.open(rate);
    std::vector<float> al, ar, bl, br;
    render(a, al, ar);
    a.desc()->deactivate(a.instance);
    a.desc()->activate(a.instance);
    render(a, al, ar);
    render(b, bl, br);
    EXPECT_EQ(0, std::memcmp(al.data(), bl.data(), al.size() * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(ar.data(), br.data(), ar.size() * sizeof(float)));
}

// Values a host or a hand-written preset may send: out of range ends up at
// the nearest end of the port's range, non-finite at the default, and an
// unconnected control reads as its default. Compared with the VST2 build
// at the value the wrapper must have used.
TEST(Lv2Binary, HostileControlValuesAreLimited)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Hostile {
        int index;
        float port;
        float vstEquivalent;
    };
    const std::vector<Hostile> cases = {
        {0, 1e30f, 1.0f}, {0, -inf, 0.0f}, {0, nan, 0.0f},   {1, 60.0f, 1.0f},  {1, -1e9f, 0.0f},
        {2, nan, 0.2f},   {2, -5.0f, 0.0f}, {2, 1e6f, 1.0f},  {3, 2.0f, 1.0f},   {3, -0.5f, 0.0f},
        {3, nan, 0.5f},   {7, 1e3f, 1.0f},  {7, -1.0f, 0.0f}, {4, 7.0f, 1.0f},   {6, -inf, 0.3f},
        {5, inf, 0.3f},   {5, -2.0f, 0.0f}, {7, nan, 1.0f},   {10, 7.0f, 1.0f},  {10, -3.0f, 0.0f},
        {10, nan, 0.0f},  {8, 0.3f, 0.0f},  {8, 0.7f, 1.0f},  {9, nan, 1.0f},
    };
    for (const Hostile& h : cases) {
        SCOPED_TRACE("port " + std::to_string(h.index) + " = " + std::to_string(h.port));
        // Gain at 20 dB beside it, so the compressor works.
        std::vector<Setting> settings = {{h.index, h.port, h.vstEquivalent}};
        if (h.index != 0)
            settings.push_back({0, 20.0f, 0.4f});
        const Render r = renderBoth(44100.0, {512}, settings, 1.2);
        std::string what;
        EXPECT_EQ(differing(r, what), 0u) << what;
    }
}

TEST(Lv2Binary, UnconnectedControlsReadAsDefaults)
{
    const double rate = 44100.0;
    Lv2Plugin lv2;
    VstPlugin vst;
    ASSERT_TRUE(lv2.loaded());
    ASSERT_TRUE(vst.open(rate, 512));
    const LV2_Feature* none[] = {nullptr};
    LV2_Handle h = lv2.desc()->instantiate(lv2.desc(), rate, KV_LV2_BUNDLE, none);
    ASSERT_NE(h, nullptr);
    lv2.desc()->activate(h);
    const std::vector<float> l = makeSignal(rate, 1.2, 0), r = makeSignal(rate, 1.2, 1);
    std::vector<float> o1l(512), o1r(512), o2l(512), o2r(512);
    std::size_t diff = 0;
    for (std::size_t pos = 0; pos + 512 <= l.size(); pos += 512) {
        lv2.desc()->connect_port(h, 11, const_cast<float*>(&l[pos]));
        lv2.desc()->connect_port(h, 12, const_cast<float*>(&r[pos]));
        lv2.desc()->connect_port(h, 13, o1l.data());
        lv2.desc()->connect_port(h, 14, o1r.data());
        lv2.desc()->run(h, 512);
        float* ins[2] = {const_cast<float*>(&l[pos]), const_cast<float*>(&r[pos])};
        float* outs[2] = {o2l.data(), o2r.data()};
        vst.effect->processReplacing(vst.effect, ins, outs, 512);
        diff += std::memcmp(o1l.data(), o2l.data(), 512 * sizeof(float)) != 0;
        diff += std::memcmp(o1r.data(), o2r.data(), 512 * sizeof(float)) != 0;
    }
    EXPECT_EQ(diff, 0u);
    // An audio port left unconnected: the run touches nothing and survives.
    lv2.desc()->connect_port(h, 13, nullptr);
    lv2.desc()->run(h, 512);
    lv2.desc()->deactivate(h);
    lv2.desc()->cleanup(h);
}

} // namespace
