// kestrovalin-render: an offline host. Loads a VST2 plug-in binary through
// its exported entry point as a DAW does, renders an audio file (or a
// built-in demo) through it and reports levels and gain reduction.
#include "base/params.h"
#include "base/text.h"
#include "demo_signal.h"
#include "plot.h"
#include "presets/preset_text.h"
#include "shell/private_request.h"
#include "vst2/host.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string plugin;
    std::string input;
    std::string output;
    std::string plot;
    std::string preset;
    std::string screenshot;
    int block = 512;
    std::vector<std::pair<std::string, std::string>> settings;
    bool quiet = false;
};

[[noreturn]] void fail(const std::string& message)
{
    std::fprintf(stderr, "kestrovalin-render: %s\n", message.c_str());
    std::exit(1);
}

void usage(FILE* to)
{
    std::fprintf(to,
        "usage: kestrovalin-render [options] [INPUT [OUTPUT]]\n"
        "Renders INPUT (WAV, FLAC or AIFF; mono feeds both inputs) through the plug-in\n"
        "into OUTPUT (default: INPUT's name with .kestrovalin.wav). With no INPUT it\n"
        "renders a built-in 8 s demo to kestrovalin-demo.wav.\n"
        "  --plugin PATH      any stereo VST2 .so (default: kestrovalin.so beside this tool)\n"
        "  --set NAME=VALUE   set a parameter by name (case-insensitive), VALUE 0..1\n"
        "  --preset FILE.kvx  apply a preset file before rendering (then --set)\n"
        "  --block N          block size in frames (default 512)\n"
        "  --plot FILE.png    draw input, output and gain reduction over time\n"
        "  --screenshot FILE.png  draw the plug-in's editor at the end of the render\n"
        "  --quiet            no progress bar\n");
}

std::string besideThisTool(const char* name)
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return name;
    path[n] = '\0';
    std::string dir(path);
    auto slash = dir.rfind('/');
    return (slash == std::string::npos ? std::string(".") : dir.substr(0, slash)) + "/" + name;
}

Options parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> std::string {
            if (i + 1 >= argc)
                fail(a + " needs " + what);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--plugin") {
            o.plugin = value("a path");
        } else if (a == "--set") {
            std::string kv = value("NAME=VALUE");
            auto eq = kv.find('=');
            if (eq == std::string::npos || eq == 0)
                fail("--set wants NAME=VALUE, got '" + kv + "'");
            o.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--block") {
            std::string v = value("a number");
            double n = 0;
            if (kv::parseNumber(v, n) != v.size() || n < 1 || n > 65536 || n != std::floor(n))
                fail("--block wants a whole number from 1 to 65536, got '" + v + "'");
            o.block = static_cast<int>(n);
        } else if (a == "--plot") {
            o.plot = value("a file name");
        } else if (a == "--screenshot") {
            o.screenshot = value("a file name");
        } else if (a == "--preset") {
            o.preset = value("a file name");
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option " + a + " (see --help)");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() > 2)
        fail("too many file arguments (see --help)");
    if (o.plugin.empty())
        o.plugin = besideThisTool("kestrovalin.so");
    if (!positional.empty())
        o.input = positional[0];
    if (positional.size() == 2) {
        o.output = positional[1];
    } else if (!o.input.empty()) {
        auto dot = o.input.rfind('.');
        auto slash = o.input.rfind('/');
        std::string stem = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                               ? o.input.substr(0, dot)
                               : o.input;
        o.output = stem + ".kestrovalin.wav";
    } else {
        o.output = "kestrovalin-demo.wav";
    }
    return o;
}

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

std::string extensionOf(const std::string& path)
{
    auto dot = path.rfind('.');
    auto slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    return lower(path.substr(dot + 1));
}

int outputFormat(const std::string& path)
{
    std::string ext = extensionOf(path);
    if (ext == "wav")
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (ext == "flac")
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    if (ext == "aif" || ext == "aiff")
        return SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
    fail("cannot tell the output format of '" + path + "' (use .wav, .flac or .aiff)");
}

struct Audio {
    int rate = 44100;
    std::vector<float> left, right;
};

Audio readAudio(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        fail("cannot read '" + path + "': " + sf_strerror(nullptr));
    if (info.channels < 1 || info.channels > 2) {
        sf_close(f);
        fail("'" + path + "' has " + std::to_string(info.channels) +
             " channels; mono or stereo only");
    }
    if (info.frames > (sf_count_t(1) << 31)) {
        sf_close(f);
        fail("'" + path + "' is too long");
    }
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) *
                                   static_cast<std::size_t>(info.channels));
    sf_count_t got = sf_readf_float(f, interleaved.data(), info.frames);
    sf_close(f);
    if (got < 0)
        fail("cannot read samples of '" + path + "'");
    Audio a;
    a.rate = info.samplerate;
    std::size_t frames = static_cast<std::size_t>(got);
    a.left.resize(frames);
    a.right.resize(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        a.left[n] = interleaved[n * static_cast<std::size_t>(info.channels)];
        a.right[n] = info.channels == 2 ? interleaved[n * 2 + 1] : a.left[n];
    }
    return a;
}

void writeAudio(const std::string& path, const Audio& a)
{
    // Written under a temporary name beside the target, renamed on success:
    // a failed run leaves no partial file behind.
    std::string temp = path + ".part" + std::to_string(getpid());
    SF_INFO info{};
    info.samplerate = a.rate;
    info.channels = 2;
    info.format = outputFormat(path);
    SNDFILE* f = sf_open(temp.c_str(), SFM_WRITE, &info);
    if (!f)
        fail("cannot write '" + path + "': " + sf_strerror(nullptr));
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> interleaved(a.left.size() * 2);
    for (std::size_t n = 0; n < a.left.size(); ++n) {
        interleaved[2 * n] = a.left[n];
        interleaved[2 * n + 1] = a.right[n];
    }
    sf_count_t put = sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(a.left.size()));
    int closed = sf_close(f);
    if (put != static_cast<sf_count_t>(a.left.size()) || closed != 0) {
        std::remove(temp.c_str());
        fail("cannot write all samples to '" + path + "'");
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        std::remove(temp.c_str());
        fail("cannot move the result to '" + path + "': " + std::strerror(err));
    }
}

struct Levels {
    double peak = 0.0, sumSquares = 0.0;
    std::size_t count = 0;
    void add(float v)
    {
        double a = std::fabs(static_cast<double>(v));
        if (a > peak)
            peak = a;
        sumSquares += a * a;
        ++count;
    }
};

std::string dbfs(double linear)
{
    if (!(linear > 0.0))
        return "-inf dBFS";
    char buf[32];
    kv::formatFixed(buf, sizeof buf, 20.0 * std::log10(linear), 1);
    return std::string(buf) + " dBFS";
}

std::string fixed(double v, int decimals)
{
    char buf[64];
    kv::formatFixed(buf, sizeof buf, v, decimals);
    return buf;
}

// Reads and parses a preset file with the editor's parser and sets its
// eleven values, as LOAD in the editor does.
void applyPreset(AEffect* e, const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read preset '" + path + "': " + std::strerror(errno));
    std::vector<char> text(kv::presets::kPresetTextSize + 1, '\0');
    std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    if (got >= kv::presets::kPresetTextSize)
        fail("preset '" + path + "' is longer than a preset can be");
    kv::presets::ParsedPreset preset;
    if (!kv::presets::parsePresetText(std::string_view(text.data(), got), preset))
        fail("'" + path + "' is not a valid preset");
    for (int i = 0; i < kv::presets::kPresetParams; ++i)
        e->setParameter(e, i, preset.presetValues[i]);
}

void setParameters(AEffect* e, const Options& o)
{
    for (const auto& [name, text] : o.settings) {
        int found = -1;
        for (int i = 0; i < e->numParams; ++i) {
            char buf[256] = {};
            e->dispatcher(e, effGetParamName, i, 0, buf, 0.0f);
            if (lower(buf) == lower(name)) {
                found = i;
                break;
            }
        }
        if (found < 0)
            fail("the plug-in has no parameter named '" + name + "'");
        double v = 0;
        if (text.empty() || kv::parseNumber(text, v) != text.size() || !std::isfinite(v))
            fail("the value for " + name + " is not a number: '" + text + "'");
        if (v < 0.0 || v > 1.0)
            fail("the value for " + name + " must lie between 0 and 1, got " + text);
        e->setParameter(e, found, static_cast<float>(v));
    }
}

// Our own plug-in, of whatever build, answers the private request; a
// foreign one (even one that answers every request) does not.
bool isOurs(AEffect* e)
{
    kv::request::IdentifyRecord id{};
    id.size = sizeof id;
    if (e->dispatcher(e, effVendorSpecific, kv::request::kPrivateTag, kv::request::kOpIdentify, &id,
                      0.0f) != kv::request::kPrivateAnswer)
        return false;
    return id.version == kv::request::kPrivateVersion &&
           std::memchr(id.product, '\0', sizeof id.product) &&
           std::strcmp(id.product, kv::request::kPrivateProduct) == 0;
}

bool readMeters(AEffect* e, kv::request::MeterRecord& m)
{
    m = {};
    m.size = sizeof m;
    return e->dispatcher(e, effVendorSpecific, kv::request::kPrivateTag, kv::request::kOpMeters, &m,
                         0.0f) == kv::request::kPrivateAnswer;
}

class Progress {
public:
    Progress(bool show, std::size_t total) : show(show), total(total) {}
    void update(std::size_t done)
    {
        if (!show)
            return;
        int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(total));
        if (percent == last)
            return;
        last = percent;
        int bars = percent / 4;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", bars, "=========================", 25 - bars, "",
                     percent);
        std::fflush(stderr);
    }
    void finish()
    {
        if (show)
            std::fprintf(stderr, "\n");
    }

private:
    bool show;
    std::size_t total;
    int last = -1;
};

} // namespace

int main(int argc, char** argv)
{
    Options o = parse(argc, argv);

    Audio in;
    if (o.input.empty()) {
        std::vector<float> demo = kvrender::makeDemoSignal(44100, 8.0);
        in.rate = 44100;
        in.left.resize(demo.size() / 2);
        in.right.resize(demo.size() / 2);
        for (std::size_t n = 0; n < in.left.size(); ++n) {
            in.left[n] = demo[2 * n];
            in.right[n] = demo[2 * n + 1];
        }
    } else {
        in = readAudio(o.input);
    }
    outputFormat(o.output); // refuse an unknown output type before any work

    vst2host::Library library;
    std::string error;
    if (!library.open(o.plugin, error))
        fail(error);
    vst2host::Host host;
    host.sampleRate = static_cast<float>(in.rate);
    host.blockSize = o.block;
    AEffect* effect = host.instantiate(library.entry());
    if (!effect)
        fail("the plug-in " + o.plugin + " refused to create an instance");
    if (effect->numInputs < 1 || effect->numOutputs < 2 || effect->numInputs > 2) {
        vst2host::Host::dispatch(effect, effClose);
        fail("the plug-in is not a stereo effect");
    }
    if (!(effect->flags & effFlagsCanReplacing)) {
        vst2host::Host::dispatch(effect, effClose);
        fail("the plug-in cannot process in replacing mode");
    }
    const bool own = isOurs(effect);
    if (!own) {
        if (!o.screenshot.empty()) {
            vst2host::Host::dispatch(effect, effClose);
            fail("--screenshot needs a Kestrovalin plug-in; " + o.plugin + " is not one");
        }
        std::fprintf(stderr,
                     "kestrovalin-render: %s is not a Kestrovalin plug-in: rendering without "
                     "meter figures\n",
                     o.plugin.c_str());
    }

    vst2host::Host::startUp(effect, static_cast<float>(in.rate), o.block);
    if (!o.preset.empty())
        applyPreset(effect, o.preset);
    setParameters(effect, o);

    const std::size_t frames = in.left.size();
    const std::size_t latency =
        effect->initialDelay > 0 ? static_cast<std::size_t>(effect->initialDelay) : 0;
    const std::size_t total = frames + latency;
    Audio out;
    out.rate = in.rate;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);

    std::vector<float> bufInL(static_cast<std::size_t>(o.block)), bufInR(bufInL.size());
    std::vector<float> bufOutL(bufInL.size()), bufOutR(bufInL.size());
    float* ins[2] = {bufInL.data(), bufInR.data()};
    float* outs[2] = {bufOutL.data(), bufOutR.data()};
    kvrender::PlotData plot;
    double maxReduction = 0.0, maxInputLevel = 0.0, maxOutputLevel = 0.0;
    Progress progress(!o.quiet && isatty(2) && frames > static_cast<std::size_t>(in.rate) * 5, total);

    for (std::size_t pos = 0; pos < total; pos += static_cast<std::size_t>(o.block)) {
        std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(o.block), total - pos);
        for (std::size_t k = 0; k < n; ++k) {
            bool inside = pos + k < frames;
            bufInL[k] = inside ? in.left[pos + k] : 0.0f;
            bufInR[k] = inside ? in.right[pos + k] : 0.0f;
        }
        effect->processReplacing(effect, ins, outs, static_cast<VstInt32>(n));
        float blockPeakIn = 0.0f, blockPeakOut = 0.0f;
        for (std::size_t k = 0; k < n; ++k) {
            // Delay compensation: output frame t lines up with input frame t.
            std::size_t t = pos + k;
            if (t >= latency && t - latency < frames) {
                out.left[t - latency] = bufOutL[k];
                out.right[t - latency] = bufOutR[k];
            }
            blockPeakIn = std::max(blockPeakIn, std::fabs(bufInL[k]));
            blockPeakOut = std::max(blockPeakOut, std::fabs(bufOutL[k]));
        }
        float reductionDb = 0.0f;
        kv::request::MeterRecord m;
        if (own && readMeters(effect, m)) {
            float gr = std::max(m.gainReductionLeft, m.gainReductionRight);
            reductionDb = gr / kv::kMeterPerDb;
            maxReduction = std::max<double>(maxReduction, reductionDb);
            maxInputLevel = std::max<double>(maxInputLevel, m.inputLevel);
            maxOutputLevel = std::max<double>(maxOutputLevel, m.outputLevel);
        }
        plot.add(static_cast<double>(pos) / in.rate, blockPeakIn, blockPeakOut, reductionDb);
        progress.update(pos + n);
    }
    progress.finish();
    if (!o.screenshot.empty()) {
        // Our editor draws itself off-screen (no X server needed), with the
        // settings and the meters where the render left them.
        kv::request::ScreenshotRecord shot{};
        shot.size = sizeof shot;
        if (o.screenshot.size() >= sizeof shot.path) {
            vst2host::Host::shutDown(effect);
            fail("the screenshot's file name is too long");
        }
        std::memcpy(shot.path, o.screenshot.c_str(), o.screenshot.size() + 1);
        if (vst2host::Host::dispatch(effect, effVendorSpecific, kv::request::kPrivateTag,
                                     kv::request::kOpScreenshot, &shot) != kv::request::kPrivateAnswer) {
            vst2host::Host::shutDown(effect);
            fail("cannot write the screenshot to '" + o.screenshot + "'");
        }
    }
    vst2host::Host::shutDown(effect);

    Levels inLevels, outLevels;
    for (std::size_t n = 0; n < frames; ++n) {
        inLevels.add(in.left[n]);
        inLevels.add(in.right[n]);
        outLevels.add(out.left[n]);
        outLevels.add(out.right[n]);
    }
    writeAudio(o.output, out);
    if (!o.plot.empty()) {
        std::string why;
        if (!plot.write(o.plot, own, why))
            fail(why);
    }

    auto rms = [](const Levels& l) { return l.count ? std::sqrt(l.sumSquares / l.count) : 0.0; };
    std::printf("%s: %zu frames at %d Hz, block %d, latency %zu compensated\n", o.output.c_str(),
                frames, in.rate, o.block, latency);
    std::printf("  input   peak %s  rms %s\n", dbfs(inLevels.peak).c_str(), dbfs(rms(inLevels)).c_str());
    std::printf("  output  peak %s  rms %s\n", dbfs(outLevels.peak).c_str(), dbfs(rms(outLevels)).c_str());
    if (own) {
        std::printf("  meters  largest gain reduction %s dB, input level %s, output level %s\n",
                    fixed(maxReduction, 2).c_str(), dbfs(maxInputLevel).c_str(),
                    dbfs(maxOutputLevel).c_str());
    }
    if (!o.plot.empty())
        std::printf("  plot    %s\n", o.plot.c_str());
    if (!o.screenshot.empty())
        std::printf("  editor  %s\n", o.screenshot.c_str());
    return 0;
}
