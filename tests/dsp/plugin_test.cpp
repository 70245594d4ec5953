// The signal path as a host drives it: the built plug-in loaded through its
// exported entry point, parameters set and audio run through the AEffect
// record. What a fixed render sounds like, at every rate a host may set, for
// every value a host or a preset may store.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/params.h"
#include "measure.h"
#include "vst2/host.h"

using kvtest::Stereo;
using vst2host::Host;
using vst2host::Library;

namespace {

// One plug-in instance, started as a host starts it.
class Instance {
public:
    explicit Instance(float rate, int block = 512) : maxBlock(block)
    {
        std::string error;
        if (!library.open(KV_PLUGIN_PATH, error)) {
            ADD_FAILURE() << error;
            return;
        }
        host.sampleRate = rate;
        host.blockSize = block;
        effect = host.instantiate(library.entry());
        if (!effect) {
            ADD_FAILURE() << "the plug-in refused to instantiate";
            return;
        }
        Host::startUp(effect, rate, block);
    }
    ~Instance()
    {
        if (effect)
            Host::shutDown(effect);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return effect != nullptr; }
    void set(int index, float value) { effect->setParameter(effect, index, value); }
    float get(int index) { return effect->getParameter(effect, index); }

    // The whole input in blocks of `block` frames (at most the announced size).
    Stereo run(const Stereo& in, int block = 0)
    {
        if (block <= 0 || block > maxBlock)
            block = maxBlock;
        Stereo out(in.size());
        Stereo scratch = in; // hosts pass writable buffers
        const int n = static_cast<int>(in.size());
        for (int k = 0; k < n; k += block) {
            const int len = n - k < block ? n - k : block;
            float* ins[2] = {scratch.l.data() + k, scratch.r.data() + k};
            float* outs[2] = {out.l.data() + k, out.r.data() + k};
            effect->processReplacing(effect, ins, outs, len);
        }
        return out;
    }

private:
    Library library;
    Host host;
    AEffect* effect = nullptr;
    int maxBlock;
};

std::uint64_t hashOf(const Stereo& s)
{
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xFFu;
            h *= 1099511628211ull;
        }
    };
    for (std::size_t k = 0; k < s.size(); ++k) {
        mix(s.l[k]);
        mix(s.r[k]);
    }
    return h;
}

bool allFinite(const Stereo& s)
{
    for (std::size_t k = 0; k < s.size(); ++k)
        if (!std::isfinite(s.l[k]) || !std::isfinite(s.r[k]))
            return false;
    return true;
}

bool sameBits(const Stereo& a, const Stereo& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (!kvtest::sameBits(a.l[k], b.l[k]) || !kvtest::sameBits(a.r[k], b.r[k]))
            return false;
    return true;
}

double peakOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double p = 0.0;
    for (std::size_t k = from; k < to; ++k)
        p = std::fmax(p, std::fabs(x[k]));
    return p;
}

struct Setting {
    const char* what;
    std::vector<std::pair<int, float>> values;
    float amp;
};

const Setting kPinSettings[] = {
    {"defaults", {}, 1.0f},
    {"loud", {{kv::kGain, 0.8f}, {kv::kDryWet, 0.6f}, {kv::kLeftGrid, 0.9f}, {kv::kRightGrid, 1.0f},
              {kv::kSidechain, 1.0f}, {kv::kRatio, 0.1f}}, 3.0f},
    {"gentle", {{kv::kAttack, 0.9f}, {kv::kRelease, 0.1f}, {kv::kVolume, 0.7f}, {kv::kSidechain, 0.5f}}, 2.0f},
    {"clean", {{kv::kDryWet, 0.0f}, {kv::kGain, 0.5f}}, 1.0f},
};

Stereo scaled(Stereo s, float amp)
{
    for (std::size_t k = 0; k < s.size(); ++k) {
        s.l[k] *= amp;
        s.r[k] *= amp;
    }
    return s;
}

// Fixed renders of 1.3 s (through the warm-up) at the rates whose output
// is pinned, as hashes of the output bits.
TEST(PluginPin, FixedRendersKeepTheirBits)
{
    setenv("KV_DSP_KERNEL", "portable", 1);
    struct Pin {
        float rate;
        std::uint64_t hash[4];
    };
    const Pin pins[] = {
        {44100.0f, {0xb797fd15ffa89b67ull, 0xf0d16e92d9d93958ull, 0x8f0202a9db817203ull, 0x0fb754e07742d153ull}},
        {48000.0f, {0x52ac12279413aa6dull, 0xb757a7c22e923fdcull, 0x9799f65bbcbf91e2ull, 0x2d0568be0282b11full}},
        {96000.0f, {0x92e1f25cbd593bb9ull, 0x3d6f0f64991f83deull, 0xa1abe99c7f60e395ull, 0xf1874b1e0ab502b6ull}},
    };
    for (const Pin& pin : pins) {
        const Stereo in = kvtest::music(static_cast<std::size_t>(pin.rate * 1.3f), pin.rate);
        for (int s = 0; s < 4; ++s) {
            const Setting& setting = kPinSettings[s];
            Instance plug(pin.rate);
            ASSERT_TRUE(plug.ok());
            for (const auto& [index, value] : setting.values)
                plug.set(index, value);
            const Stereo out = plug.run(scaled(in, setting.amp), 300);
            EXPECT_EQ(hashOf(out), pin.hash[s]) << pin.rate << " Hz, " << setting.what << ": 0x" << std::hex
                                                << hashOf(out);
        }
    }
}

// Level of the 1 kHz component and THD+N in the band 20 Hz to 20 kHz (or the
// host's Nyquist frequency) of a stretch of 0.1 s (0.2 s where 0.1 s is not a
// whole number of samples): whole periods, so one DFT bin holds the tone.
struct ToneFigures {
    double gainDb;
    double thdnDb;
};

ToneFigures toneFigures(const std::vector<float>& x, float rate, std::size_t from, double amp)
{
    const double seconds = std::fmod(static_cast<double>(rate), 10.0) == 0.0 ? 0.1 : 0.2;
    const std::size_t n = static_cast<std::size_t>(std::lround(rate * seconds));
    const std::size_t toneBin = static_cast<std::size_t>(std::lround(1000.0 * seconds));
    const double binHz = 1.0 / seconds;
    std::vector<double> c(n), s(n);
    for (std::size_t k = 0; k < n; ++k) {
        c[k] = std::cos(2.0 * kvtest::kPi * static_cast<double>(k) / static_cast<double>(n));
        s[k] = std::sin(2.0 * kvtest::kPi * static_cast<double>(k) / static_cast<double>(n));
    }
    const std::size_t top = static_cast<std::size_t>(std::fmin(20000.0, rate / 2.0 - binHz) / binHz);
    double tone = 0.0, rest = 0.0;
    for (std::size_t bin = static_cast<std::size_t>(20.0 / binHz); bin <= top; ++bin) {
        double re = 0.0, im = 0.0;
        std::size_t idx = 0;
        for (std::size_t k = 0; k < n; ++k) {
            re += x[from + k] * c[idx];
            im += x[from + k] * s[idx];
            idx += bin;
            if (idx >= n)
                idx -= n;
        }
        const double power = re * re + im * im;
        if (bin == toneBin)
            tone = power;
        else
            rest += power;
    }
    const double toneAmp = 2.0 * std::sqrt(tone) / static_cast<double>(n);
    return {kvtest::db(toneAmp / amp), 10.0 * std::log10(rest / tone)};
}

// The clean path (Dry-Wet 0: the resampler and the tick grid only) for a
// 1 kHz sine at -18 dBFS.
ToneFigures cleanPath(float rate)
{
    const double amp = std::pow(10.0, -18.0 / 20.0);
    const Stereo in = kvtest::sine(static_cast<std::size_t>(rate * 0.45f), 1000.0 / rate, static_cast<float>(amp));
    Instance plug(rate);
    if (!plug.ok())
        return {0.0, 0.0};
    plug.set(kv::kDryWet, 0.0f);
    const Stereo out = plug.run(in);
    return toneFigures(out.l, rate, static_cast<std::size_t>(rate * 0.2f), amp);
}

// Every rate a host may set: the clean path's gain at 1 kHz and its
// distortion are those of 48 kHz, wherever the ticks fall within the host's
// samples.
TEST(PluginRates, CleanPathAtEveryRate)
{
    const ToneFigures ref = cleanPath(48000.0f);
    std::printf("48000 Hz: gain %.3f dB, THD+N %.1f dB\n", ref.gainDb, ref.thdnDb);
    // The rates hosts offer, from the lowest the engine takes up.
    const float rates[] = {8000.0f,   11025.0f,  16000.0f,  22050.0f,  24000.0f,  32000.0f,
                           44100.0f,  64000.0f,  88200.0f,  96000.0f,  128000.0f, 176400.0f,
                           192000.0f, 256000.0f, 352800.0f, 384000.0f};
    for (float rate : rates) {
        const ToneFigures f = cleanPath(rate);
        std::printf("%6.0f Hz: gain %.3f dB, THD+N %.1f dB\n", rate, f.gainDb, f.thdnDb);
        // Below 22.05 kHz 1 kHz sits high in the band, where the filters'
        // pass band lifts it a little.
        EXPECT_NEAR(f.gainDb, ref.gainDb, 0.5) << rate;
        if (rate >= 22050.0f) {
            EXPECT_NEAR(f.gainDb, ref.gainDb, 0.1) << rate;
            EXPECT_LE(f.thdnDb, ref.thdnDb + 6.0) << rate;
        }
    }
}

// The value the signal path reads for a stored one.
float limited(int index, float v)
{
    if (!std::isfinite(v))
        return kv::kParamTable[static_cast<std::size_t>(index)].defaultValue;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Values a host, an automation lane or a mistyped preset may store.
const float kHostile[] = {-FLT_MAX, -0.5f, -1e-40f, 1.0000001f, 2.0f, 7.0f, 1e30f, NAN, INFINITY, -INFINITY};

// Music long enough to pass the warm-up second and show what follows it.
Stereo warmMusic(float rate, float seconds) { return kvtest::music(static_cast<std::size_t>(rate * seconds), rate); }

// Every stored value reads back as it was written; the sound is that of the
// value limited to [0, 1], or of the default for a non-finite one.
TEST(PluginParams, HostileValuesPlayAsTheirLimits)
{
    const float rate = 44100.0f;
    const Stereo in = scaled(warmMusic(rate, 1.15f), 2.0f);
    const std::size_t tail = static_cast<std::size_t>(rate * 1.05f);
    for (int index = 0; index < kv::kNumLiveParams; ++index) {
        std::vector<std::pair<float, Stereo>> wanted; // by limited value
        for (float v : kHostile) {
            const float use = limited(index, v);
            const Stereo* want = nullptr;
            for (const auto& [value, out] : wanted)
                if (value == use)
                    want = &out;
            if (!want) {
                Instance plain(rate);
                ASSERT_TRUE(plain.ok());
                plain.set(index, use);
                wanted.emplace_back(use, plain.run(in));
                want = &wanted.back().second;
            }
            Instance plug(rate);
            ASSERT_TRUE(plug.ok());
            plug.set(index, v);
            EXPECT_TRUE(kvtest::sameBits(plug.get(index), v)) << index << " " << v;
            const Stereo out = plug.run(in);
            EXPECT_TRUE(kvtest::sameBits(plug.get(index), v)) << index << " " << v;
            ASSERT_TRUE(allFinite(out)) << kv::paramName(index) << " = " << v;
            EXPECT_TRUE(sameBits(out, *want)) << kv::paramName(index) << " = " << v << " plays as " << use;
            EXPECT_GT(peakOf(out.l, tail, out.size()), 1e-4) << kv::paramName(index) << " = " << v;
        }
    }
    // The spare indices store anything too.
    Instance plug(rate);
    ASSERT_TRUE(plug.ok());
    for (int index = kv::kNumLiveParams; index < kv::kNumParams; ++index)
        for (float v : kHostile) {
            plug.set(index, v);
            EXPECT_TRUE(kvtest::sameBits(plug.get(index), v)) << index << " " << v;
        }
}

// One sample at the float limit, or a whole block of them, is +80 dBFS to
// the processed path: the state stays finite and the sound goes on, no
// second warm-up.
TEST(PluginInput, FloatLimitIsTakenAsEightyDecibels)
{
    const float rate = 48000.0f;
    const Stereo in = warmMusic(rate, 1.6f);
    const std::size_t at = static_cast<std::size_t>(rate * 1.2f);
    for (float big : {FLT_MAX, 3.4e38f, 1e30f, 1e5f}) {
        Stereo spike = in, limitedSpike = in;
        spike.l[at] = big;
        spike.r[at + 3] = -big;
        limitedSpike.l[at] = 1e4f;
        limitedSpike.r[at + 3] = -1e4f;
        Instance a(rate), b(rate);
        ASSERT_TRUE(a.ok() && b.ok());
        const Stereo outA = a.run(spike);
        ASSERT_TRUE(allFinite(outA)) << big;
        EXPECT_TRUE(sameBits(outA, b.run(limitedSpike))) << big;
    }

    Stereo block = in;
    for (std::size_t k = at; k < at + 512; ++k)
        block.l[k] = block.r[k] = (k % 2 ? 1.0f : -1.0f) * FLT_MAX;
    Instance plug(rate);
    ASSERT_TRUE(plug.ok());
    const Stereo out = plug.run(block);
    ASSERT_TRUE(allFinite(out));
    const std::size_t later = static_cast<std::size_t>(rate * 1.4f);
    EXPECT_GT(peakOf(out.l, later, out.size()), 1e-3) << "the processed sound goes on";
}

// Power on: no input and no parameter value gives a non-finite sample, at
// any rate and any block size.
TEST(PluginInput, OutputIsAlwaysFinite)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> values;
    };
    const Case cases[] = {
        {"defaults", {}},
        {"all 0", {{0, 0.f}, {1, 0.f}, {2, 0.f}, {3, 0.f}, {4, 0.f}, {5, 0.f}, {6, 0.f}, {7, 0.f}, {10, 0.f}}},
        {"all 1", {{0, 1.f}, {1, 1.f}, {2, 1.f}, {3, 1.f}, {4, 1.f}, {5, 1.f}, {6, 1.f}, {7, 1.f}, {10, 1.f}}},
        {"hot clean", {{kv::kGain, 1.0f}, {kv::kDryWet, 0.0f}, {kv::kVolume, 1.0f}}},
        {"hot blend", {{kv::kGain, 1.0f}, {kv::kDryWet, 0.5f}, {kv::kRightGrid, 1.0f}, {kv::kLeftGrid, 0.0f}}},
        {"hostile", {{kv::kGain, 7.0f}, {kv::kVolume, NAN}, {kv::kAttack, -0.1f}, {kv::kRelease, 2.0f},
                     {kv::kLeftGrid, -0.5f}, {kv::kRightGrid, INFINITY}, {kv::kDryWet, 1e30f},
                     {kv::kSidechain, -INFINITY}, {kv::kPower, NAN}}},
    };
    for (float rate : {22050.0f, 44100.0f, 88200.0f, 192000.0f, 384000.0f}) {
        // Music through the warm-up, then stretches of hostile input with
        // music between them.
        Stereo in = warmMusic(rate, 1.7f);
        const std::size_t seg = static_cast<std::size_t>(rate * 0.05f);
        std::size_t pos = static_cast<std::size_t>(rate * 1.05f);
        auto fill = [&](auto value) {
            for (std::size_t k = 0; k < seg; ++k) {
                in.l[pos + k] = value(k, 0);
                in.r[pos + k] = value(k, 1);
            }
            pos += 2 * seg;
        };
        fill([](std::size_t k, int) { return (k % 2 ? 1.0f : -1.0f) * FLT_MAX; });
        fill([](std::size_t k, int ch) { return k % 7 == 0 ? (ch ? NAN : INFINITY) : (k % 5 ? 1e38f : -INFINITY); });
        fill([](std::size_t, int ch) { return ch ? -1e30f : 1e30f; });
        fill([](std::size_t k, int) { return (k / 3) % 2 ? 1e4f : -1e4f; });
        fill([](std::size_t k, int) { return (k % 2 ? 1.0f : -1.0f) * 1e-40f; });
        for (const Case& c : cases) {
            for (int block : {512, 37}) {
                Instance plug(rate, 512);
                ASSERT_TRUE(plug.ok());
                for (const auto& [index, value] : c.values)
                    plug.set(index, value);
                const Stereo out = plug.run(in, block);
                std::size_t bad = 0;
                for (std::size_t k = 0; k < out.size() && bad == 0; ++k)
                    if (!std::isfinite(out.l[k]) || !std::isfinite(out.r[k]))
                        bad = k;
                EXPECT_EQ(bad, 0u) << rate << " Hz, " << c.what << ", blocks of " << block << ": sample " << bad;
            }
        }
    }
}

// Power off repeats the input bit for bit, whatever it holds.
TEST(PluginInput, PowerOffRepeatsEveryBit)
{
    const float rate = 44100.0f;
    Stereo in = warmMusic(rate, 0.5f);
    const float odd[] = {NAN, -NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e-40f, -0.0f, 0.0f, 1e30f};
    for (std::size_t k = 0; k < in.size(); k += 97) {
        in.l[k] = odd[(k / 97) % 10];
        in.r[k + 1] = odd[(k / 97 + 3) % 10];
    }
    for (float power : {0.0f, 0.5f, -3.0f}) {
        Instance plug(rate);
        ASSERT_TRUE(plug.ok());
        plug.set(kv::kPower, power);
        plug.set(kv::kGain, 1.0f);
        EXPECT_TRUE(sameBits(plug.run(in, 100), in)) << power;
    }
}

// The kernel the processor may run (AVX2 with fused multiply-adds) stays
// within a relative RMS of 1e-3 (-60 dB) of the portable one, past the
// warm-up, at the usual rates and over a table of settings.
TEST(PluginKernels, FusedKernelStaysCloseToThePortableOne)
{
    const Setting extra[] = {
        {"valve only", {{kv::kRightGrid, 1.0f}}, 1.0f},
        {"hot valve", {{kv::kGain, 1.0f}, {kv::kRightGrid, 1.0f}, {kv::kLeftGrid, 0.0f}, {kv::kSidechain, 0.5f}}, 2.0f},
        {"slow", {{kv::kAttack, 1.0f}, {kv::kRelease, 1.0f}, {kv::kRatio, 0.0f}, {kv::kVolume, 0.3f}}, 4.0f},
    };
    std::vector<const Setting*> settings;
    for (const Setting& s : kPinSettings)
        settings.push_back(&s);
    for (const Setting& s : extra)
        settings.push_back(&s);
    for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f}) {
        const Stereo in = warmMusic(rate, 1.4f);
        const std::size_t from = static_cast<std::size_t>(rate * 1.05f);
        for (const Setting* setting : settings) {
            Stereo out[2];
            for (int kernel = 0; kernel < 2; ++kernel) {
                if (kernel == 0)
                    setenv("KV_DSP_KERNEL", "portable", 1);
                else
                    unsetenv("KV_DSP_KERNEL");
                Instance plug(rate);
                ASSERT_TRUE(plug.ok());
                for (const auto& [index, value] : setting->values)
                    plug.set(index, value);
                out[kernel] = plug.run(scaled(in, setting->amp));
            }
            double diff = 0.0, power = 0.0;
            for (std::size_t k = from; k < in.size(); ++k) {
                const double dl = out[1].l[k] - out[0].l[k], dr = out[1].r[k] - out[0].r[k];
                diff += dl * dl + dr * dr;
                power += static_cast<double>(out[0].l[k]) * out[0].l[k] + static_cast<double>(out[0].r[k]) * out[0].r[k];
            }
            ASSERT_GT(power, 0.0);
            const double rel = std::sqrt(diff / power);
            std::printf("%6.0f Hz, %-10s: relative RMS %.2e\n", rate, setting->what, rel);
            EXPECT_LE(rel, 1e-3) << rate << " Hz, " << setting->what;
        }
    }
    setenv("KV_DSP_KERNEL", "portable", 1);
}

} // namespace
