// kv-lv2-ttl: writes the bundle's Turtle files from their templates, the
// parameter table and the port layout, at build time.
//
//   kv-lv2-ttl TEMPLATE_DIR OUT_DIR MINOR MICRO [--ui]
//
// --ui also describes the X11 UI binary. Numbers are written in their
// shortest form that reads back as the same float, whatever the locale.
#include "lv2/ports.h"
#include "lv2/uri.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kv;
using namespace kv::lv2;

// Shortest round-trip text for a float: to_chars without a precision picks the fewest digits that
// read back to the same value, so 0.1f becomes "0.1" and not a long expansion. It ignores the
// locale, so the point never turns into a comma.
std::string number(float v)
{
    // Negative zero compares equal to zero, so this test catches it and the assignment drops the
    // sign.
    if (v == 0.0f)
        v = 0.0f; // no "-0"
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating null; r.ptr marks the end of the digits.
    std::string s(buf, r.ptr);
    // A Turtle decimal needs a digit on each side of the point; an integer
    // literal is fine as it is, and so is an exponent form.
    return s;
}

// Wraps text as a Turtle string literal. A quote or backslash gets a backslash in front, so a"b
// comes out as "a\"b" and cannot end the literal early.
std::string quoted(std::string_view text)
{
    std::string s = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            s += '\\';
        s += c;
    }
    return s + "\"";
}

// The LV2 unit of a unit in the parameter table; null for one that has
// none (the generator then stops: a new unit needs its line here).
const char* unitUri(std::string_view unit)
{
    if (unit == "dB")
        return "units:db";
    if (unit == "ms")
        return "units:ms";
    if (unit == "s")
        return "units:s";
    if (unit == "%")
        return "units:pc";
    return nullptr;
}

// Port descriptions, one blank node each, their properties joined by ';'.
struct PortText {
    // Text of all ports added so far. It grows across controlPorts, audioPort and meterPort, which
    // share one PortText so that the nodes form a single comma-separated list.
    std::ostringstream out;
    std::vector<std::string> lines;
    // True until the first node is written. begin() leaves it alone, since it belongs to the whole
    // list and not to one port.
    bool first = true;
    void begin() { lines.clear(); }
    void line(const std::string& s) { lines.push_back(s); }
    // Writes the collected lines as one node. The separator goes in front of every node but the
    // first, so no caller has to know which port is last. Likewise ';' follows each property
    // except the final one: three lines give two semicolons.
    void end()
    {
        out << (first ? "    [\n" : " , [\n");
        first = false;
        for (std::size_t k = 0; k < lines.size(); ++k)
            out << "        " << lines[k] << (k + 1 < lines.size() ? " ;\n" : "\n");
        out << "    ]";
    }
};

// Describes the control inputs from the same controlScale and portDefault the plug-in uses at run
// time, so the advertised ranges match what toNormalised accepts. The loop index is also the port
// index, because the controls start at port 0. The result is everything t holds, not just these
// ports.
std::string controlPorts(PortText& t)
{
    for (int i = 0; i < kNumLiveParams; ++i) {
        const ParamInfo& info = kParamTable[static_cast<std::size_t>(i)];
        const ControlScale s = controlScale(i);
        t.begin();
        t.line("a lv2:InputPort , lv2:ControlPort");
        t.line("lv2:index " + std::to_string(i));
        t.line("lv2:symbol " + quoted(portSymbol(i)));
        t.line("lv2:name " + quoted(info.name));
        t.line("lv2:default " + number(portDefault(i)));
        t.line("lv2:minimum " + number(s.minimum));
        t.line("lv2:maximum " + number(s.maximum));
        // Only parameters on their natural scale get a unit. One without a table unit, or a
        // switch, never reaches unitUri, so a null there means a unit that has no mapping yet; the
        // exception ends in main with exit code 1.
        if (s.natural) {
            const char* u = unitUri(s.unit);
            if (!u)
                throw std::runtime_error("no LV2 unit for \"" + std::string(s.unit) + "\"");
            t.line(std::string("units:unit ") + u);
        }
        if (s.logarithmic)
            t.line("lv2:portProperty pprops:logarithmic");
        if (s.kind == Kind::Toggle)
            t.line("lv2:portProperty lv2:toggled");
        // controlScale gives a three-position control the range 0 to 2, so the scale points carry
        // the values 0, 1 and 2, for example label "Off" with value 0. The labels are the
        // side-chain's, whichever control has three positions.
        if (s.kind == Kind::Enumeration) {
            t.line("lv2:portProperty lv2:integer , lv2:enumeration");
            std::string points = "lv2:scalePoint ";
            for (int k = 0; k < 3; ++k) {
                if (k)
                    points += " , ";
                points += "[ rdfs:label " + quoted(kSidechainLabels[k]) + " ; rdf:value " + std::to_string(k) + " ]";
            }
            t.line(points);
        }
        t.end();
    }
    return t.out.str();
}

void audioPort(PortText& t, int index, bool input, const char* symbol, const char* name)
{
    t.begin();
    t.line(std::string("a lv2:") + (input ? "InputPort" : "OutputPort") + " , lv2:AudioPort");
    t.line("lv2:index " + std::to_string(index));
    t.line(std::string("lv2:symbol ") + quoted(symbol));
    t.line(std::string("lv2:name ") + quoted(name));
    t.end();
}

// Describes a meter output in dB. The arguments run lo, hi, def, while the text puts the default
// first.
void meterPort(PortText& t, int index, const char* symbol, const char* name, float lo, float hi, float def)
{
    t.begin();
    t.line("a lv2:OutputPort , lv2:ControlPort");
    t.line("lv2:index " + std::to_string(index));
    t.line(std::string("lv2:symbol ") + quoted(symbol));
    t.line(std::string("lv2:name ") + quoted(name));
    t.line("lv2:default " + number(def));
    t.line("lv2:minimum " + number(lo));
    t.line("lv2:maximum " + number(hi));
    t.line("units:unit units:db");
    t.end();
}

// Emits the ports in index order: controls 0 to 10, audio 11 to 14, meters 15 to 18, latency 19.
// The indices come from PortIndex, which connectPort also switches on, so a new port has to be
// added in all three places.
std::string allPorts()
{
    PortText t;
    controlPorts(t);
    audioPort(t, kPortInputLeft, true, "in_left", "Input left");
    audioPort(t, kPortInputRight, true, "in_right", "Input right");
    audioPort(t, kPortOutputLeft, false, "out_left", "Output left");
    audioPort(t, kPortOutputRight, false, "out_right", "Output right");
    meterPort(t, kPortGainReductionLeft, "gain_reduction_left", "Gain reduction left", 0.0f,
              kGainReductionMaxDb, 0.0f);
    meterPort(t, kPortGainReductionRight, "gain_reduction_right", "Gain reduction right", 0.0f,
              kGainReductionMaxDb, 0.0f);
    // The level meters rest at the floor, the value levelDb gives for silence, whereas gain
    // reduction rests at 0 dB.
    meterPort(t, kPortInputLevel, "input_level", "Input level", kLevelFloorDb, kLevelMaxDb, kLevelFloorDb);
    meterPort(t, kPortOutputLevel, "output_level", "Output level", kLevelFloorDb, kLevelMaxDb, kLevelFloorDb);
    // Written by hand because meterPort would give it a dB unit; this port counts frames. Its
    // default and maximum are both the constant that run() reports.
    t.begin();
    t.line("a lv2:OutputPort , lv2:ControlPort");
    t.line("lv2:index " + std::to_string(kPortLatency));
    t.line("lv2:symbol \"latency\"");
    t.line("lv2:name \"Latency\"");
    t.line("lv2:portProperty lv2:reportsLatency , lv2:integer , pprops:notOnGUI");
    t.line("lv2:designation lv2:latency");
    t.line("lv2:default " + std::to_string(kLatencySamples));
    t.line("lv2:minimum 0");
    t.line("lv2:maximum " + std::to_string(kLatencySamples));
    t.line("units:unit units:frame");
    t.end();
    return t.out.str();
}

// The default preset's port values. Ports are matched by symbol, so portSymbol must give the same
// text here as in controlPorts, and values are on the port's scale, not the normalised one.
std::string presetPorts()
{
    std::ostringstream out;
    for (int i = 0; i < kNumLiveParams; ++i) {
        out << (i ? " , [\n" : "    [\n");
        out << "        lv2:symbol " << quoted(portSymbol(i)) << " ;\n";
        out << "        pset:value " << number(portDefault(i)) << "\n    ]";
    }
    return out.str();
}

// A complete Turtle statement for the UI, from its URI to the closing point. The features mirror
// lv2/ui.cpp: instantiate gives up without a parent window, but does without resize and touch.
std::string uiManifest()
{
    std::ostringstream out;
    out << "\n<" << kUiUri << ">\n"
        << "    a ui:X11UI ;\n"
        << "    ui:binary <" << kUiBinary << "> ;\n"
        << "    lv2:requiredFeature ui:parent ;\n"
        << "    lv2:optionalFeature ui:idleInterface , ui:resize , ui:touch ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n";
    // Hosts by default send a UI only the control inputs' changes, so the meter outputs have to be
    // requested here or UiPort's readings would stay at their initial values.
    const int meters[] = {kPortGainReductionLeft, kPortGainReductionRight, kPortInputLevel, kPortOutputLevel};
    out << "    ui:portNotification";
    for (int k = 0; k < 4; ++k)
        out << (k ? " , [\n" : " [\n") << "        ui:plugin <" << kPluginUri << "> ;\n"
            << "        lv2:index " << meters[k] << " ;\n"
            << "        ui:protocol ui:floatProtocol\n    ]";
    out << " .\n";
    return out.str();
}

// Replaces every occurrence of key, which must not be empty. The search resumes after the inserted
// value, so a value that contains its own key is not expanded again.
void replaceAll(std::string& s, const std::string& key, const std::string& value)
{
    for (std::size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
        s.replace(at, key.size(), value);
}

// Reads the whole file in binary, keeping its line ends. False means it could not be opened; an
// empty file succeeds with empty text.
bool readFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: kv-lv2-ttl TEMPLATE_DIR OUT_DIR MINOR MICRO [--ui]\n";
        return 2;
    }
    const std::string templates = argv[1], outDir = argv[2], minor = argv[3], micro = argv[4];
    const bool withUi = argc > 5 && std::string(argv[5]) == "--ui";

    // Built before any output is opened, so a parameter without an LV2 unit stops the run with the
    // output folder untouched.
    std::string ports;
    try {
        ports = allPorts();
    } catch (const std::exception& e) {
        std::cerr << "kv-lv2-ttl: " << e.what() << "\n";
        return 1;
    }
    const std::string makerUri = std::string("https://") + kMakerWeb + "/";
    // Applied in this order to each template. The closing '@' is part of the key, which keeps
    // @MAKER@ from matching inside @MAKER_URI@. Without --ui the two UI entries become empty text,
    // so their placeholders vanish.
    const std::vector<std::pair<std::string, std::string>> keys = {
        {"@PLUGIN_URI@", kPluginUri},
        {"@UI_URI@", kUiUri},
        {"@PRESET_URI@", kDefaultPresetUri},
        {"@DSP_BINARY@", kDspBinary},
        {"@UI_BINARY@", kUiBinary},
        {"@NAME@", kProductName},
        {"@MAKER@", kMakerName},
        {"@MAKER_URI@", makerUri},
        {"@PROGRAM_NAME@", kProgramName},
        {"@MINOR_VERSION@", minor},
        {"@MICRO_VERSION@", micro},
        {"@UI_MANIFEST@", withUi ? uiManifest() : std::string()},
        {"@UI_LINK@", withUi ? std::string("    ui:ui <") + kUiUri + "> ;\n" : std::string()},
        {"@PORTS@", ports},
        {"@PRESET_PORTS@", presetPorts()},
    };
    for (const char* name : {"manifest.ttl", "kestrovalin.ttl", "presets.ttl"}) {
        std::string text;
        if (!readFile(templates + "/" + name + ".in", text)) {
            std::cerr << "kv-lv2-ttl: cannot read " << templates << "/" << name << ".in\n";
            return 1;
        }
        for (const auto& [key, value] : keys)
            replaceAll(text, key, value);
        // A placeholder left over is a template fault.
        for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
            if (at + 1 < text.size() && text[at + 1] >= 'A' && text[at + 1] <= 'Z') {
                // Only a capital after '@' counts, so Turtle's own @prefix passes. Returning here
                // leaves this template's previous output in place.
                std::cerr << "kv-lv2-ttl: unknown placeholder in " << name << ".in\n";
                return 1;
            }
        const std::string path = outDir + "/" + name;
        const std::string tmp = path + ".tmp";
        {
            // The inner block closes the stream before the rename below. A failed write therefore
            // spoils only the .tmp file, never the finished one.
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out << text;
            // Flushing brings out a write error, such as a full disk, while it can still be
            // reported; the destructor would drop it.
            if (!out.flush()) {
                std::cerr << "kv-lv2-ttl: cannot write " << tmp << "\n";
                return 1;
            }
        }
        if (std::rename(tmp.c_str(), path.c_str()) != 0) {
            std::cerr << "kv-lv2-ttl: cannot write " << path << "\n";
            return 1;
        }
    }
    return 0;
}
