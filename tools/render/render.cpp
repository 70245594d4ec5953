// kestrovalin-render: an offline host. Loads a VST2 plug-in binary through
// its exported entry point as a DAW does, renders an audio file (or a
// built-in demo) through it in blocks and reports levels and, for our own
// plug-in, what its meters saw.
#include "base/params.h"
#include "base/text.h"
#include "files.h"
#include "plot.h"
#include "presets/preset_text.h"
#include "shell/private_request.h"
#include "vst2/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

using kvrender::RenderError;

namespace {

constexpr double kMaxPrerollSeconds = 60.0;
constexpr double kOwnPrerollSeconds = 1.0;

struct Options {
    std::string plugin;
    std::string input;
    std::string output;
    std::string plot;
    std::string preset;
    std::string screenshot;
    int block = 512;
    int bits = 0;
    double preroll = -1.0; // not given: by plug-in
    std::vector<std::pair<std::string, std::string>> settings;
    bool quiet = false;
    bool help = false;
};

std::string lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool endsWith(const std::string& s, const char* tail)
{
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && lower(s.substr(s.size() - n)) == tail;
}

std::string number(double v, int decimals)
{
    char buf[64];
    kv::formatFixed(buf, sizeof buf, v, decimals);
    return buf;
}

// Up to `decimals` places, trailing zeros dropped ("0.41", "50", "-8").
std::string shortNumber(double v, int decimals = 2)
{
    std::string s = number(v, decimals);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    return s == "-0" ? "0" : s;
}

std::string withUnit(double v, std::string_view unit)
{
    std::string s = shortNumber(v);
    if (!unit.empty()) {
        s += ' ';
        s.append(unit);
    }
    return s;
}

// One line per parameter, from the parameter table.
std::string parameterHelp()
{
    std::string text;
    for (int i = 0; i < kv::kNumLiveParams; ++i) {
        const kv::ParamInfo& p = kv::kParamTable[static_cast<std::size_t>(i)];
        const kv::ParamRange& r = p.range;
        std::string range;
        if (r.positions == 2)
            range = "off (0) or on (1)";
        else if (r.positions == 3)
            range = "0, 0.5 or 1";
        else
            range = shortNumber(r.atZero) + " to " + withUnit(r.atOne, r.unit);
        std::string def = shortNumber(p.defaultValue, 3);
        if (r.positions == 0)
            def += " (" + withUnit(kv::toNatural(i, p.defaultValue), r.unit) + ")";
        char line[512];
        std::snprintf(line, sizeof line, "  %-10s %-18s default %s\n  %-10s %s\n",
                      std::string(p.name).c_str(), range.c_str(), def.c_str(), "",
                      std::string(r.meaning).c_str());
        text += line;
    }
    return text;
}

void usage()
{
    std::printf(
        "usage: kestrovalin-render [options] [INPUT [OUTPUT]]\n"
        "Renders INPUT (WAV, FLAC or AIFF; mono feeds both inputs) through the plug-in\n"
        "into OUTPUT (default: INPUT's name with .kestrovalin.wav). With no INPUT it\n"
        "renders a built-in 8 s demo to kestrovalin-demo.wav.\n"
        "  --plugin PATH        any stereo VST2 .so (default: kestrovalin.so beside this tool)\n"
        "  --set NAME=VALUE     set a parameter by name (case-insensitive), VALUE 0 to 1\n"
        "  --preset FILE.kvx    apply a preset file before rendering (then --set)\n"
        "  --preroll SECONDS    silence run through the plug-in first, its output dropped\n"
        "                       (default 1 for Kestrovalin, whose valves warm up for a\n"
        "                       second; 0 for other plug-ins; at most 60)\n"
        "  --block N            block size in frames (default 512)\n"
        "  --bits 16|24|32|float  OUTPUT's samples (default: float for WAV and AIFF, 24 for FLAC)\n"
        "  --plot FILE.png      draw input and output peaks (dBFS) and gain reduction over time\n"
        "  --screenshot FILE.png  draw the plug-in's editor at the end of the render\n"
        "  --quiet              no progress bar\n"
        "\n"
        "Kestrovalin's parameters (VALUE is the normalised setting, 0 to 1, that maps to\n"
        "the range shown):\n"
        "%s",
        parameterHelp().c_str());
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
                throw RenderError(a + " needs " + what);
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            o.help = true;
            return o;
        } else if (a == "--plugin") {
            o.plugin = value("a path");
        } else if (a == "--set") {
            std::string kv = value("NAME=VALUE");
            auto eq = kv.find('=');
            if (eq == std::string::npos || eq == 0)
                throw RenderError("--set wants NAME=VALUE, got '" + kv + "'");
            o.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a == "--block") {
            std::string v = value("a number");
            double n = 0;
            if (kv::parseNumber(v, n) != v.size() || !(n >= 1 && n <= 65536) || n != std::floor(n))
                throw RenderError("--block wants a whole number from 1 to 65536, got '" + v + "'");
            o.block = static_cast<int>(n);
        } else if (a == "--preroll") {
            std::string v = value("a number of seconds");
            double s = 0;
            if (v.empty() || kv::parseNumber(v, s) != v.size() || !(s >= 0.0 && s <= kMaxPrerollSeconds))
                throw RenderError("--preroll wants seconds from 0 to 60, got '" + v + "'");
            o.preroll = s;
        } else if (a == "--bits") {
            std::string v = lower(value("16, 24, 32 or float"));
            if (v == "16" || v == "24" || v == "32")
                o.bits = std::stoi(v);
            else if (v == "float")
                o.bits = -32;
            else
                throw RenderError("--bits wants 16, 24, 32 or float, got '" + v + "'");
        } else if (a == "--plot" || a == "--screenshot") {
            std::string v = value("a file name ending in .png");
            if (!endsWith(v, ".png") || v.size() <= 4 || v[v.size() - 5] == '/')
                throw RenderError(a + " writes a PNG picture: give a file name ending in .png, got '" +
                                  v + "'");
            (a == "--plot" ? o.plot : o.screenshot) = v;
        } else if (a == "--preset") {
            o.preset = value("a file name");
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a.size() > 1 && a[0] == '-') {
            throw RenderError("unknown option " + a + " (see --help)");
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() > 2)
        throw RenderError("too many file arguments (see --help)");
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

struct Levels {
    double peak = 0.0, sumSquares = 0.0;
    std::size_t count = 0;
    std::size_t nonFinite = 0;
    std::size_t beyondFullScale = 0;
    void add(float v)
    {
        if (!std::isfinite(v)) {
            ++nonFinite;
            return;
        }
        double a = std::fabs(static_cast<double>(v));
        if (a > peak)
            peak = a;
        if (a > 1.0)
            ++beyondFullScale;
        sumSquares += a * a;
        ++count;
    }
    double rms() const { return count ? std::sqrt(sumSquares / static_cast<double>(count)) : 0.0; }
};

std::string dbfs(double linear)
{
    if (!(linear > 0.0))
        return "-inf dBFS";
    return number(20.0 * std::log10(linear), 1) + " dBFS";
}

// --- the plug-in -------------------------------------------------------------------

// One instance, shut down (effMainsChanged 0, effClose) when it goes.
class Instance {
public:
    Instance(vst2host::Host& host, vst2host::Library& library, const std::string& path)
    {
        effect = host.instantiate(library.entry());
        if (!effect)
            throw RenderError("the plug-in " + path + " refused to create an instance");
    }
    ~Instance()
    {
        if (!effect)
            return;
        if (started)
            vst2host::Host::shutDown(effect);
        else
            vst2host::Host::dispatch(effect, effClose);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void start(float rate, int block)
    {
        vst2host::Host::startUp(effect, rate, block);
        started = true;
    }
    AEffect* operator->() const { return effect; }
    AEffect* get() const { return effect; }

private:
    AEffect* effect = nullptr;
    bool started = false;
};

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

std::vector<std::string> parameterNames(AEffect* e)
{
    std::vector<std::string> names;
    for (int i = 0; i < e->numParams && i < 1024; ++i) {
        char buf[256] = {};
        e->dispatcher(e, effGetParamName, i, 0, buf, 0.0f);
        buf[sizeof buf - 1] = '\0';
        std::string name = buf;
        if (name.empty() || name == "-" ||
            std::find(names.begin(), names.end(), name) != names.end())
            continue;
        names.push_back(name);
    }
    return names;
}

float checkedValue(const std::string& name, const std::string& text)
{
    double v = 0;
    if (text.empty() || kv::parseNumber(text, v) != text.size() || !std::isfinite(v))
        throw RenderError("the value for " + name + " is not a number: '" + text + "'");
    if (v < 0.0 || v > 1.0)
        throw RenderError("the value for " + name + " must lie between 0 and 1, got " + text);
    return static_cast<float>(v);
}

struct Setting {
    int index;
    float value;
};

// The preset's eleven values, applied as the editor's LOAD applies them: a
// number that is not finite fails the parse, and a value outside 0 to 1 is
// limited to the nearer end, with a note that names it.
std::vector<Setting> presetSettings(const std::string& path)
{
    int fd = kvrender::openRegularFile(path, "preset");
    std::vector<char> text(kv::presets::kPresetTextSize + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            throw RenderError("cannot read preset '" + path + "': " + kvrender::plainError(err));
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got >= kv::presets::kPresetTextSize)
        throw RenderError("preset '" + path + "' is longer than a preset can be");
    kv::presets::ParsedPreset preset;
    if (!kv::presets::parsePresetText(std::string_view(text.data(), got), preset))
        throw RenderError("'" + path + "' is not a valid preset (a \"" +
                          std::string(kv::presets::kPresetHeader) +
                          "\" line, then eleven names with a number each)");
    std::vector<Setting> settings;
    for (int i = 0; i < kv::presets::kPresetParams; ++i) {
        const float v = preset.presetValues[i];
        const auto& p = kv::kParamTable[static_cast<std::size_t>(i)];
        const float limited = kv::presets::limitPresetValue(v);
        if (limited != v)
            std::fprintf(stderr, "kestrovalin-render: note: preset '%s': %s (%s) %s lies outside 0 to 1; %s is used\n",
                         path.c_str(), std::string(p.name).c_str(), std::string(p.presetKey).c_str(),
                         shortNumber(v, 6).c_str(), shortNumber(limited, 6).c_str());
        settings.push_back({i, limited});
    }
    return settings;
}

std::vector<Setting> commandSettings(AEffect* e, const Options& o)
{
    std::vector<Setting> settings;
    std::vector<std::string> names = parameterNames(e);
    for (const auto& [name, text] : o.settings) {
        int found = -1;
        for (int i = 0; i < e->numParams && found < 0; ++i) {
            char buf[256] = {};
            e->dispatcher(e, effGetParamName, i, 0, buf, 0.0f);
            buf[sizeof buf - 1] = '\0';
            if (lower(buf) == lower(name))
                found = i;
        }
        if (found < 0) {
            std::string list;
            for (const std::string& n : names)
                list += (list.empty() ? "" : ", ") + n;
            throw RenderError("the plug-in has no parameter named '" + name + "'; its parameters: " +
                              (list.empty() ? "none" : list));
        }
        settings.push_back({found, checkedValue(name, text)});
    }
    return settings;
}

class Progress {
public:
    Progress(bool show, long long total) : show(show && total > 0), total(total) {}
    void update(long long done)
    {
        if (!show)
            return;
        int percent = static_cast<int>(std::min<long long>(100, 100 * done / total));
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
        if (show && last >= 0)
            std::fprintf(stderr, "\n");
    }

private:
    bool show;
    long long total;
    int last = -1;
};

// A PNG is complete when it ends with its IEND chunk.
bool completePng(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    unsigned char head[8] = {}, tail[12] = {};
    bool ok = std::fread(head, 1, 8, f) == 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0 &&
              std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, f) == 12 &&
              std::memcmp(tail, "\0\0\0\0IEND\xae\x42\x60\x82", 12) == 0;
    std::fclose(f);
    return ok;
}

// The meters' figures over the file: what the file's own audio caused. A
// second instance with the same settings and pre-roll hears only silence
// while the first plays the file; its readings are what start-up state and
// silence alone give. A gain reduction counts where the two differ; the
// levels (linear followers) count by how far the file's exceed the silent
// ones. The silent twin stops once its readings have settled.
class MeterWatch {
public:
    void add(const kv::request::MeterRecord& heard, const kv::request::MeterRecord& silent)
    {
        const float gr = std::max(heard.gainReductionLeft, heard.gainReductionRight);
        const float grSilent = std::max(silent.gainReductionLeft, silent.gainReductionRight);
        if (gr != grSilent)
            maxReduction = std::max<double>(maxReduction, gr / kv::kMeterPerDb);
        maxInput = std::max<double>(maxInput, static_cast<double>(heard.inputLevel) - silent.inputLevel);
        maxOutput =
            std::max<double>(maxOutput, static_cast<double>(heard.outputLevel) - silent.outputLevel);
    }
    // The silent readings have settled: the gain reduction no longer moves
    // (it rests on a floor of its own) and the levels are below -200 dBFS.
    static bool settled(const kv::request::MeterRecord& m, const kv::request::MeterRecord& before)
    {
        constexpr float kGone = 1e-10f;
        return m.gainReductionLeft == before.gainReductionLeft &&
               m.gainReductionRight == before.gainReductionRight && m.inputLevel < kGone &&
               m.outputLevel < kGone;
    }
    double maxReduction = 0.0, maxInput = 0.0, maxOutput = 0.0;
};

int run(int argc, char** argv)
{
    Options o = parse(argc, argv);
    if (o.help) {
        usage();
        return 0;
    }

    // Nothing the run writes may be what it reads, nor two results one file.
    kvrender::refuseSameFile(o.input, "input", o.output, "output");
    kvrender::refuseSameFile(o.input, "input", o.plot, "plot");
    kvrender::refuseSameFile(o.input, "input", o.screenshot, "screenshot");
    kvrender::refuseSameFile(o.output, "output", o.plot, "plot");
    kvrender::refuseSameFile(o.output, "output", o.screenshot, "screenshot");
    kvrender::refuseSameFile(o.plot, "plot", o.screenshot, "screenshot");
    kvrender::refuseSameFile(o.plugin, "plug-in", o.output, "output");
    const int format = kvrender::outputFormat(o.output, o.bits); // refuse before any work

    kvrender::AudioSource source = o.input.empty() ? kvrender::AudioSource::demo(44100, 8.0)
                                                   : kvrender::AudioSource::openFile(o.input);
    const int rate = source.rate();
    const std::size_t block = static_cast<std::size_t>(o.block);

    ::close(kvrender::openRegularFile(o.plugin, "plug-in"));
    // A name without a folder would send the loader searching the system's
    // library folders: the file meant is the one named, here.
    const std::string pluginPath = o.plugin.find('/') == std::string::npos ? "./" + o.plugin : o.plugin;
    vst2host::Library library;
    std::string error;
    if (!library.open(pluginPath, error)) {
        if (error.find("exports neither") != std::string::npos)
            throw RenderError("'" + o.plugin + "' is not a VST2 plug-in: it exports neither "
                              "VSTPluginMain nor main");
        // The loader's reason, without the path it repeats.
        std::string why = error;
        const std::string prefix = "cannot load plug-in " + pluginPath + ": ";
        if (why.rfind(prefix, 0) == 0)
            why.erase(0, prefix.size());
        const std::string repeated = pluginPath + ": ";
        for (auto at = why.find(repeated); at != std::string::npos; at = why.find(repeated))
            why.erase(at, repeated.size());
        if (why.find("ELF") != std::string::npos || why.find("file too short") != std::string::npos)
            why = "it is not a plug-in binary for this system (" + why + ")";
        throw RenderError("cannot load plug-in '" + o.plugin + "': " + why);
    }
    vst2host::Host host;
    host.sampleRate = static_cast<float>(rate);
    host.blockSize = o.block;
    Instance effect(host, library, o.plugin);
    if (effect->numInputs < 1 || effect->numOutputs < 2 || effect->numInputs > 2)
        throw RenderError("the plug-in is not a stereo effect");
    if (!(effect->flags & effFlagsCanReplacing) || !effect->processReplacing)
        throw RenderError("the plug-in cannot process in replacing mode");

    const bool own = isOurs(effect.get());
    if (!own) {
        if (!o.screenshot.empty())
            throw RenderError("--screenshot needs a Kestrovalin plug-in; " + o.plugin + " is not one");
        if (!o.preset.empty())
            throw RenderError("--preset needs a Kestrovalin plug-in; " + o.plugin + " is not one");
        std::fprintf(stderr,
                     "kestrovalin-render: %s is not a Kestrovalin plug-in: rendering without "
                     "meter figures\n",
                     o.plugin.c_str());
    }
    std::vector<Setting> settings;
    if (!o.preset.empty())
        settings = presetSettings(o.preset);
    for (const Setting& s : commandSettings(effect.get(), o))
        settings.push_back(s);
    const double prerollSeconds = o.preroll >= 0.0 ? o.preroll : own ? kOwnPrerollSeconds : 0.0;
    const long long prerollFrames = std::llround(prerollSeconds * rate);

    // The silent twin (ours only): the same settings, silence throughout.
    std::unique_ptr<Instance> twin;
    if (own)
        twin = std::make_unique<Instance>(host, library, o.plugin);
    for (Instance* i : {&effect, twin.get()}) {
        if (!i)
            continue;
        i->start(static_cast<float>(rate), o.block);
        for (const Setting& s : settings)
            (*i)->setParameter(i->get(), s.index, s.value);
    }
    const std::size_t latency =
        effect->initialDelay > 0 ? static_cast<std::size_t>(effect->initialDelay) : 0;

    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    std::vector<float> silenceL(block), silenceR(block), twinL(block), twinR(block);
    float* ins[2] = {inL.data(), inR.data()};
    float* outs[2] = {outL.data(), outR.data()};
    float* silentIns[2] = {silenceL.data(), silenceR.data()};
    float* twinOuts[2] = {twinL.data(), twinR.data()};
    bool twinRunning = twin != nullptr;
    kv::request::MeterRecord silent{}, silentBefore{};
    auto processTwin = [&](std::size_t n) {
        if (!twinRunning)
            return;
        (*twin)->processReplacing(twin->get(), silentIns, twinOuts, static_cast<VstInt32>(n));
        if (!readMeters(twin->get(), silent)) {
            twinRunning = false;
            silent = {};
        }
    };

    // Pre-roll: silence in, output dropped.
    for (long long done = 0; done < prerollFrames;) {
        std::size_t n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block),
                                                                     prerollFrames - done));
        std::fill(inL.begin(), inL.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        std::fill(inR.begin(), inR.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        effect->processReplacing(effect.get(), ins, outs, static_cast<VstInt32>(n));
        processTwin(n);
        done += static_cast<long long>(n);
    }

    kvrender::AudioSink sink(o.output, rate, format);
    kvrender::PlotData plot;
    MeterWatch meters;
    Levels inLevels, outLevels;
    Progress progress(!o.quiet && isatty(2) && source.claimedFrames() > 5LL * rate,
                      source.claimedFrames());

    // The file, then as much silence as the latency: output frame t + latency
    // is input frame t.
    std::size_t framesIn = 0, fileFrames = 0, framesOut = 0, toDrop = latency, tail = latency;
    bool sourceDone = false;
    while (!sourceDone || tail > 0) {
        std::size_t n = 0;
        if (!sourceDone) {
            n = source.read(inL.data(), inR.data(), block);
            if (n == 0)
                sourceDone = true;
        }
        if (n == 0) {
            if (tail == 0)
                break;
            n = std::min(block, tail);
            tail -= n;
            std::fill(inL.begin(), inL.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
            std::fill(inR.begin(), inR.begin() + static_cast<std::ptrdiff_t>(n), 0.0f);
        } else {
            fileFrames += n;
            for (std::size_t k = 0; k < n; ++k) {
                inLevels.add(inL[k]);
                inLevels.add(inR[k]);
            }
        }
        const double seconds = static_cast<double>(framesIn) / rate;
        framesIn += n;
        effect->processReplacing(effect.get(), ins, outs, static_cast<VstInt32>(n));
        processTwin(n);
        kv::request::MeterRecord heard{};
        float reductionDb = 0.0f;
        if (own && readMeters(effect.get(), heard)) {
            meters.add(heard, silent);
            reductionDb = std::max(heard.gainReductionLeft, heard.gainReductionRight) / kv::kMeterPerDb;
        }
        if (twinRunning && MeterWatch::settled(silent, silentBefore))
            twinRunning = false;
        silentBefore = silent;

        const std::size_t drop = std::min(toDrop, n);
        toDrop -= drop;
        const std::size_t keep = std::min(n - drop, fileFrames - framesOut);
        float peakIn = 0.0f, peakOut = 0.0f;
        for (std::size_t k = 0; k < n; ++k)
            peakIn = std::max({peakIn, std::fabs(inL[k]), std::fabs(inR[k])});
        for (std::size_t k = drop; k < drop + keep; ++k) {
            outLevels.add(outL[k]);
            outLevels.add(outR[k]);
            peakOut = std::max({peakOut, std::fabs(outL[k]), std::fabs(outR[k])});
            if (!std::isfinite(outL[k]) || !std::isfinite(outR[k]))
                peakOut = INFINITY;
        }
        if (keep)
            sink.write(outL.data() + drop, outR.data() + drop, keep);
        framesOut += keep;
        plot.add(seconds, peakIn, peakOut, reductionDb);
        progress.update(static_cast<long long>(framesIn));
    }
    progress.finish();
    if (!o.input.empty() && source.claimedFrames() > static_cast<long long>(fileFrames))
        std::fprintf(stderr, "kestrovalin-render: note: '%s' ended after %zu frames; its header claims %lld\n",
                     o.input.c_str(), fileFrames, source.claimedFrames());

    if (!o.screenshot.empty()) {
        // Our editor draws itself off-screen (no X server needed), with the
        // settings and the meters where the render left them, into a
        // pending file that is renamed over the target once complete.
        kvrender::PendingFile picture(o.screenshot);
        ::close(picture.release());
        kv::request::ScreenshotRecord shot{};
        shot.size = sizeof shot;
        if (picture.path().size() >= sizeof shot.path)
            throw RenderError("the screenshot's file name is too long");
        std::memcpy(shot.path, picture.path().c_str(), picture.path().size() + 1);
        if (vst2host::Host::dispatch(effect.get(), effVendorSpecific, kv::request::kPrivateTag,
                                     kv::request::kOpScreenshot, &shot) != kv::request::kPrivateAnswer ||
            !completePng(picture.path()))
            throw RenderError("cannot write the screenshot to '" + o.screenshot +
                              "' (is the disk full?)");
        picture.commit();
    }
    sink.commit();
    if (!o.plot.empty()) {
        std::vector<unsigned char> png = plot.render(own);
        if (png.empty())
            throw RenderError("cannot draw the plot");
        kvrender::replaceFile(o.plot, png, "plot");
    }

    std::printf("%s: %zu frames at %d Hz, block %d, latency %zu samples compensated, "
                "pre-roll %s s\n",
                o.output.c_str(), framesOut, rate, o.block, latency, shortNumber(prerollSeconds, 3).c_str());
    std::printf("  input   peak %s  rms %s\n", dbfs(inLevels.peak).c_str(), dbfs(inLevels.rms()).c_str());
    std::printf("  output  peak %s  rms %s\n", dbfs(outLevels.peak).c_str(), dbfs(outLevels.rms()).c_str());
    if (outLevels.beyondFullScale && kvrender::isIntegerFormat(format))
        std::printf("  output  clips: %zu samples beyond full scale were cut to it in the %s file\n",
                    outLevels.beyondFullScale, kvrender::formatName(format).c_str());
    if (own)
        std::printf("  meters  largest gain reduction %s dB, input level %s, output level %s\n",
                    number(meters.maxReduction, 2).c_str(), dbfs(meters.maxInput).c_str(),
                    dbfs(meters.maxOutput).c_str());
    if (!o.plot.empty())
        std::printf("  plot    %s\n", o.plot.c_str());
    if (!o.screenshot.empty())
        std::printf("  editor  %s\n", o.screenshot.c_str());
    if (outLevels.nonFinite) {
        std::fflush(stdout);
        std::fprintf(stderr,
                     "kestrovalin-render: the output holds %zu non-finite sample%s (NaN or infinity); "
                     "%s was written as it came\n",
                     outLevels.nonFinite, outLevels.nonFinite == 1 ? "" : "s", o.output.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const RenderError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrovalin-render: %s\n", e.what());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrovalin-render: out of memory\n");
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "kestrovalin-render: %s\n", e.what());
    }
    return 1;
}
