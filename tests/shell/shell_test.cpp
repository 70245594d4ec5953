// The plug-in as a host sees it: loaded from the built binary through its
// exported entry point, driven through the AEffect record and dispatcher.
#include "vst2/audioeffect.h"
#include "loaded_plugin.h"
#include "vst2/host.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using vst2host::Host;
using vst2host::Library;

namespace {

// The effect gains its editor when the editor lands; this is the one
// expectation that flips then.
constexpr bool kExpectEditor = true;

// Runs each test against a freshly loaded effect: gtest builds a new fixture object per test, so
// parameter changes and recorded host calls do not leak from one test into the next. TearDown
// closes the effect while the inherited library and host members still exist; they are destroyed
// only afterwards.
class Plugin : public kvtest::LoadedPlugin {
protected:
    void TearDown() override
    {
        // gtest calls TearDown even after a fatal failure in SetUp. If the binary did not open,
        // effect is still null and there is nothing to close.
        if (effect)
            Host::dispatch(effect, effClose);
    }

    // Fixes the effect argument and keeps the dispatcher's parameter order. The defaults match
    // what a host sends for arguments an opcode does not use.
    VstIntPtr dispatch(VstInt32 op, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f)
    {
        return Host::dispatch(effect, op, index, value, ptr, opt);
    }
    // Sends a string query and returns what the plug-in wrote. The dispatcher's own return value
    // is handed out through answer when the caller asks for it, since text and answer are separate
    // promises.
    std::string text(VstInt32 op, VstInt32 index = 0, VstIntPtr* answer = nullptr)
    {
        char buf[256];
        // With the buffer zeroed, a request that writes nothing reads back as an empty string
        // instead of stack garbage.
        std::memset(buf, 0, sizeof buf);
        VstIntPtr r = dispatch(op, index, 0, buf);
        if (answer)
            *answer = r;
        return buf;
    }
};

// Indexed by parameter number, in the order NamesParameters lists: index 2 (Attack) starts at 0.2,
// index 8 (Power) at 1.0. Entries 11 to 23 have no name of their own and start at 0.5. The tests
// compare with exact equality, so these must be the very float values the plug-in starts with.
const float kDefaults[24] = {0.0f, 1.0f, 0.2f, 0.5f, 0.8f, 0.3f, 0.3f, 1.0f, 1.0f, 1.0f, 0.0f,
                             0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                             0.5f, 0.5f};

} // namespace

// A plain TEST, because the fixture's SetUp insists on a non-null effect and this case expects a
// null one.
TEST(Entry, RefusesHostThatAnswersNoVersion)
{
    Library library;
    std::string error;
    ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
    Host host;
    // Must be set before instantiate, as the entry point asks for the host's version while it
    // runs.
    host.versionAnswer = 0;
    EXPECT_EQ(host.instantiate(library.entry()), nullptr);
}

TEST_F(Plugin, ReportsIdentityAndConfiguration)
{
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 24);
    EXPECT_EQ(effect->initialDelay, 3);
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->uniqueID, 0x004B5658); // 0, 'K', 'V', 'X'
    EXPECT_FLOAT_EQ(effect->ioRatio, 1.0f);
    // This slot holds the address of the Host that owns the effect, so the plug-in has to leave it
    // alone.
    EXPECT_EQ(effect->resvd1, reinterpret_cast<VstIntPtr>(&host)); // ours, untouched
    // In VST 2 process adds to the output buffers while processReplacing overwrites them, so one
    // function cannot serve for both.
    EXPECT_NE(reinterpret_cast<void*>(effect->process),
              reinterpret_cast<void*>(effect->processReplacing));
    EXPECT_EQ(effect->processDoubleReplacing, nullptr); // no double precision offered
    // The flags are compared as a whole, so an extra flag fails here just as a lacking one does.
    // In particular, the effect may not announce chunk support, which agrees with
    // StateIsNotOfferedAsChunk.
    int expected = effFlagsCanReplacing | (kExpectEditor ? effFlagsHasEditor : 0);
    EXPECT_EQ(effect->flags, expected);

    VstIntPtr answer = 0;
    EXPECT_EQ(text(effGetEffectName, 0, &answer), "Kestrovalin");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(text(effGetProductString, 0, &answer), "Kestrovalin");
    EXPECT_EQ(answer, 1);
    std::string vendor = text(effGetVendorString, 0, &answer);
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(vendor.empty());
    // Leaves room for the terminator in a 64-byte vendor field: 63 characters at most.
    EXPECT_LT(vendor.size(), 64u);

    // Sent with zero index and value and a null pointer. Several of these answers are 0 on
    // purpose, so giving one of these opcodes a real implementation means changing its row.
    struct { VstInt32 op; VstIntPtr answer; } answers[] = {
        {effGetVstVersion, 2400},      {effGetPlugCategory, 0},     {effGetVendorVersion, 0},
        {effGetTailSize, 0},           {effGetNumMidiInputChannels, 1},
        {effGetNumMidiOutputChannels, 0}, {effIdentify, 0x4E764566}, {effVendorSpecific, 0},
        {effGetProgram, 0},            {effBeginSetProgram, 0},     {effEndSetProgram, 0},
        {effGetParameterProperties, 0}, {effSetBypass, 0},          {effStartProcess, 0},
    };
    for (auto& a : answers)
        EXPECT_EQ(dispatch(a.op), a.answer) << "opcode " << a.op;
}

TEST_F(Plugin, AnswersCapabilities)
{
    // In VST 2, 1 means yes, -1 means no and 0 means don't know. The entry with a trailing space
    // gets -1, so the whole string has to match, not just its beginning. A null pointer is a
    // separate case and answers 0, as SurvivesHostileRequests checks.
    struct { const char* text; VstIntPtr answer; } cases[] = {
        {"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", -1},
        {"bypass", -1},          {"hasCockosViewAsConfig", -1}, {"receiveVstEvents ", -1},
        {"", -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(dispatch(effCanDo, 0, 0, const_cast<char*>(c.text)), c.answer) << c.text;
}

TEST_F(Plugin, StateIsNotOfferedAsChunk)
{
    // A marker that is never dereferenced. Finding it unchanged afterwards shows that the refused
    // request did not write through the pointer, so a host cannot pick up a bogus chunk address.
    void* data = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(dispatch(effGetChunk, 0, 0, &data), 0);
    EXPECT_EQ(data, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(dispatch(effGetChunk, 1, 0, &data), 0);
    char blob[8] = {};
    EXPECT_EQ(dispatch(effSetChunk, 0, sizeof blob, blob), 0);
}

TEST_F(Plugin, NewInstanceHasDefaultParameters)
{
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(effect->getParameter(effect, i), kDefaults[i]) << i;
    // Values are shown with three decimals, so 0.2 becomes "0.200". The label is empty because the
    // numbers carry no unit.
    EXPECT_EQ(text(effGetParamDisplay, 2), "0.200");
    EXPECT_EQ(text(effGetParamDisplay, 1), "1.000");
    EXPECT_EQ(text(effGetParamLabel, 2), "");
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(dispatch(effCanBeAutomated, i), 1);
}

TEST_F(Plugin, NamesParameters)
{
    const char* names[] = {"Gain", "Volume", "Attack", "Release", "Ratio", "LeftGrid",
                           "RightGrid", "Dry-Wet", "Power", "Autogain", "Sidechain"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(text(effGetParamName, i), names[i]);
    // Covers both kinds of nameless index: 11 and 23 are the ends of the real but unnamed range,
    // while -1, 24 and 1000 do not exist. Both kinds give the same dash, so the name alone does
    // not tell a host whether an index is valid.
    for (int i : {11, 23, -1, 24, 1000})
        EXPECT_EQ(text(effGetParamName, i), "-") << i;
}

TEST_F(Plugin, SetParameterStoresAndTellsNoHost)
{
    // Drops the calls recorded while the effect was being created, so the count below covers just
    // this setParameter.
    host.clearCalls();
    effect->setParameter(effect, 3, 0.75f);
    EXPECT_EQ(effect->getParameter(effect, 3), 0.75f);
    // The change came from the host, so reporting it back as automation would echo the host's own
    // edit. The reporting path is setParameterAutomated, tested below.
    EXPECT_EQ(host.count(audioMasterAutomate), 0u);
    // Stored as given: no clamping.
    effect->setParameter(effect, 0, 1.5f);
    EXPECT_EQ(effect->getParameter(effect, 0), 1.5f);
    EXPECT_EQ(text(effGetParamDisplay, 0), "1.500");
    effect->setParameter(effect, 0, -0.25f);
    EXPECT_EQ(text(effGetParamDisplay, 0), "-0.250");
    // Indices outside 0..23 touch nothing.
    effect->setParameter(effect, 24, 0.9f);
    effect->setParameter(effect, -1, 0.9f);
    effect->setParameter(effect, 1 << 30, 0.9f);
    // Index 24 was written with 0.9 just above, yet reads 0: the write was dropped and an invalid
    // read has a fixed answer.
    EXPECT_EQ(effect->getParameter(effect, 24), 0.0f);
    EXPECT_EQ(effect->getParameter(effect, -7), 0.0f);
    // Starts at 4 because indices 0 and 3 were changed above. The neighbours of the invalid
    // indices, up to 23, must still hold their defaults.
    for (int i = 4; i < 24; ++i)
        EXPECT_EQ(effect->getParameter(effect, i), kDefaults[i]) << i;
}

TEST(EffectBase, SetParameterAutomatedStoresThenTellsTheHost)
{
    // The base class's own behaviour, on an effect of this test's own: the
    // plug-in's classes stay inside its binary.
    struct Probe : AudioEffect {
        using AudioEffect::AudioEffect;
        // No audio runs through the probe, so the body stays empty.
        void processReplacing(float**, float**, VstInt32) override {}
        void setParameter(VstInt32 index, float value) override
        {
            // Notes how many calls the host had received at the moment of storing. That number is
            // what lets the test prove the order of the two steps; a null host counts as 0.
            stored.push_back({index, value, host ? host->calls().size() : 0u});
        }
        struct Set { VstInt32 index; float value; std::size_t hostCallsBefore; };
        std::vector<Set> stored;
        Host* host = nullptr;
    };
    Host host;
    Probe probe(&Host::callback, 1, 24);
    // The callback is one plain function shared by all Host objects, so the effect record has to
    // carry the address of the one to record into. This must be in place before
    // setParameterAutomated triggers the callback.
    probe.getAeffect()->resvd1 = reinterpret_cast<VstIntPtr>(&host);
    probe.host = &host;
    probe.setParameterAutomated(3, 0.5f);
    ASSERT_EQ(probe.stored.size(), 1u);
    EXPECT_EQ(probe.stored[0].index, 3);
    EXPECT_EQ(probe.stored[0].value, 0.5f);
    EXPECT_EQ(probe.stored[0].hostCallsBefore, 0u); // stored before the host hears of it
    auto calls = host.calls();
    // One call exactly: the base class neither repeats the notification nor adds another around
    // it. The index and the value, carried in opt, must be those just stored.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterAutomate);
    EXPECT_EQ(calls[0].index, 3);
    EXPECT_EQ(calls[0].opt, 0.5f);
    EXPECT_EQ(calls[0].effect, probe.getAeffect());
}

// Typed values in full: typed_value_test.cpp.
TEST_F(Plugin, String2ParameterSetsATypedNumber)
{
    // A writable array, since the dispatcher takes a non-const pointer.
    char t[] = "0.9";
    EXPECT_EQ(dispatch(effString2Parameter, 2, 0, t), 1);
    EXPECT_EQ(effect->getParameter(effect, 2), 0.9f);
}

TEST_F(Plugin, DisplayStaysWithinEightBytes)
{
    // A null shown means that the wording is left open and just the size limit is checked.
    // 12345.678 with three decimals needs nine characters, more than the seven that fit beside a
    // terminator. 0.0005f lies slightly above the decimal 0.0005, so it rounds up to "0.001".
    struct { float value; const char* shown; } cases[] = {
        {1e30f, nullptr}, {-1e30f, nullptr}, {INFINITY, "inf"}, {12345.678f, nullptr},
        {0.0005f, "0.001"}, {0.2f, "0.200"}, {NAN, "nan"},
    };
    for (auto& c : cases) {
        effect->setParameter(effect, 5, c.value);
        char buf[64];
        // The filler is non-zero, so a terminator found later was written by the plug-in, and any
        // byte from index 8 on that differs from it betrays an overrun.
        std::memset(buf, 0x7f, sizeof buf);
        dispatch(effGetParamDisplay, 5, 0, buf);
        EXPECT_LT(strnlen(buf, 8), 8u) << c.value; // terminated within 8 bytes
        for (std::size_t k = 8; k < sizeof buf; ++k)
            ASSERT_EQ(buf[k], 0x7f) << "wrote past 8 bytes for " << c.value;
        if (c.shown) {
            EXPECT_STREQ(buf, c.shown);
        }
    }
}

TEST_F(Plugin, TextsIgnoreTheProcessLocale)
{
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied, because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = old ? old : "C";
    // The locale belongs to the whole process, so it reaches formatting done inside the loaded
    // plug-in too. A failed setlocale changes nothing, so skipping here leaves no locale to
    // restore.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5"); // the locale really is comma-decimal
    effect->setParameter(effect, 4, 0.25f);
    EXPECT_EQ(text(effGetParamDisplay, 4), "0.250");
    EXPECT_EQ(text(effGetParamDisplay, 2), "0.200");
    // Later tests in this process would otherwise inherit the comma-decimal locale.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(Plugin, ProgramStore)
{
    VstIntPtr answer = 0;
    EXPECT_EQ(text(effGetProgramName), "Default");
    EXPECT_EQ(text(effGetProgramNameIndexed, 0, &answer), "Default");
    EXPECT_EQ(answer, 1);
    // Index 1 is the first one past the single program. A refused index answers 0 and leaves the
    // caller's buffer as it was, so a host must look at the answer before using the text.
    for (int bad : {1, -1, 100}) {
        char buf[32] = "untouched";
        EXPECT_EQ(dispatch(effGetProgramNameIndexed, bad, 0, buf), 0);
        EXPECT_STREQ(buf, "untouched");
    }

    // name is what gets stored and what effGetProgramName returns; listed is what the indexed
    // query returns. The two differ just for the exact name "Init", which is listed as "Init 1".
    // Longer names such as "Initial" and the lower-case "init" come back unchanged, so the match
    // is on the whole string and case-sensitive.
    struct { const char* name; const char* listed; } names[] = {
        {"Init", "Init 1"}, {"Initial", "Initial"}, {"Init 2", "Init 2"}, {"init", "init"},
        {"", ""},
    };
    for (auto& n : names) {
        dispatch(effSetProgramName, 0, 0, const_cast<char*>(n.name));
        EXPECT_EQ(text(effGetProgramName), n.name);
        EXPECT_EQ(text(effGetProgramNameIndexed, 0), n.listed);
    }
}

TEST_F(Plugin, LongProgramNameIsKeptWithin24Bytes)
{
    // Far longer than the limit, so the cut shows: 23 characters are kept and the terminator takes
    // the 24th byte.
    std::string longName(300, 'x');
    dispatch(effSetProgramName, 0, 0, longName.data());
    char buf[64];
    std::memset(buf, 0x7f, sizeof buf);
    dispatch(effGetProgramName, 0, 0, buf);
    EXPECT_EQ(std::string(buf), std::string(23, 'x'));
    // A host may offer just 24 bytes for the name, so nothing from index 24 on may be touched.
    for (std::size_t k = 24; k < sizeof buf; ++k)
        ASSERT_EQ(buf[k], 0x7f);
}

TEST_F(Plugin, ProgramChangeKeepsValuesAndSendsHostNothing)
{
    effect->setParameter(effect, 6, 0.9f);
    effect->setParameter(effect, 17, 0.1f);
    // Placed after the parameter writes, so the empty call list below speaks for the program
    // change alone.
    host.clearCalls();
    dispatch(effBeginSetProgram);
    // The program number travels in value, not in index.
    dispatch(effSetProgram, 0, 0);
    dispatch(effEndSetProgram);
    EXPECT_EQ(effect->getParameter(effect, 6), 0.9f);
    EXPECT_EQ(effect->getParameter(effect, 17), 0.1f);
    EXPECT_TRUE(host.calls().empty());
    // Program numbers beyond the one program are dropped.
    dispatch(effSetProgram, 0, 1);
    dispatch(effSetProgram, 0, -1);
    EXPECT_EQ(dispatch(effGetProgram), 0);
    EXPECT_EQ(effect->getParameter(effect, 6), 0.9f);
}

// For effMainsChanged, value 0 suspends and 1 resumes. The second resume comes without a suspend
// between, and it still has to produce its own request: two resumes, two calls, with no other
// callback mixed in.
TEST_F(Plugin, AsksForMidiOnEveryResumeOnly)
{
    host.clearCalls();
    dispatch(effMainsChanged, 0, 0);
    EXPECT_EQ(host.count(audioMasterWantMidi), 0u);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effMainsChanged, 0, 1);
    auto calls = host.calls();
    ASSERT_EQ(calls.size(), 2u);
    for (auto& c : calls) {
        EXPECT_EQ(c.opcode, audioMasterWantMidi);
        EXPECT_EQ(c.value, 1);
    }
}

TEST_F(Plugin, SurvivesHostileRequests)
{
    // Null pointers where a host might pass them.
    for (VstInt32 op : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                        effGetParamName, effEditGetRect, effGetChunk, effSetChunk,
                        effProcessEvents, effString2Parameter, effGetProgramNameIndexed,
                        effGetEffectName, effGetVendorString, effGetProductString, effCanDo})
        EXPECT_EQ(dispatch(op, 0, 0, nullptr), 0) << "opcode " << op;
    // Unknown and deprecated opcodes answer 0.
    for (VstInt32 op : {9, 16, 17, 18, 20, 21, 28, 30, 31, 32, 36, 43, 46, 53, 54, 55, 80, 200,
                        -1, 1 << 20})
        EXPECT_EQ(dispatch(op, 5, 5, nullptr, 1.0f), 0) << "opcode " << op;
    // Editor requests without an editor.
    if (!kExpectEditor) {
        ERect* rect = nullptr;
        EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);
        EXPECT_EQ(dispatch(effEditOpen, 0, 0, nullptr), 0);
        EXPECT_EQ(dispatch(effEditIdle), 0);
        EXPECT_EQ(dispatch(effEditClose), 0);
    }
    // MIDI is accepted and changes nothing.
    VstMidiEvent note{};
    note.type = kVstMidiType;
    note.byteSize = sizeof note;
    // Note-on for key 60 at velocity 100. The cast is needed because midiData holds char, and 0x90
    // (144) does not fit a signed one.
    note.midiData[0] = static_cast<char>(0x90);
    note.midiData[1] = 60;
    note.midiData[2] = 100;
    VstEvents events{};
    events.numEvents = 1;
    // The event list stores generic VstEvent pointers; the type field, set above, tells the
    // receiver that this entry is a MIDI event.
    events.events[0] = reinterpret_cast<VstEvent*>(&note);
    EXPECT_EQ(dispatch(effProcessEvents, 0, 0, &events), 1);
    EXPECT_EQ(effect->getParameter(effect, 0), 0.0f);
}

TEST_F(Plugin, PowerOffRepeatsInputBitExactlyAlsoInPlace)
{
    Host::startUp(effect, 48000.0f, 256);
    // Index 8 is Power, which starts at 1.0. Setting exactly 0.5 pins the boundary: the midpoint
    // already counts as off.
    effect->setParameter(effect, 8, 0.5f);
    std::vector<float> left(256), right(256), outL(256), outR(256);
    for (int k = 0; k < 256; ++k) {
        left[k] = std::sin(0.05f * static_cast<float>(k)) * 0.7f;
        // 1e-39 is below the smallest normal float, about 1.18e-38. Code that flushes subnormals
        // to zero or does arithmetic on the samples could change its bits, which memcmp would
        // notice.
        right[k] = k % 7 == 0 ? 1e-39f : -0.3f; // subnormals pass through too
    }
    float* in[2] = {left.data(), right.data()};
    float* out[2] = {outL.data(), outR.data()};
    effect->processReplacing(effect, in, out, 256);
    EXPECT_EQ(0, std::memcmp(outL.data(), left.data(), 256 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(outR.data(), right.data(), 256 * sizeof(float)));
    // The next call uses the input buffers as output as well, so the original samples must be
    // copied first to have something to compare with.
    std::vector<float> keepL = left, keepR = right;
    effect->processReplacing(effect, in, in, 256);
    EXPECT_EQ(0, std::memcmp(keepL.data(), left.data(), 256 * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(keepR.data(), right.data(), 256 * sizeof(float)));
}

// Replays the call sequences of three kinds of host. There are few assertions because getting
// through without a crash is the main result. The library stays loaded throughout while each block
// makes and shuts down its own effect, so a new instance must also work after an earlier one has
// gone.
TEST(CallOrder, HostsStartAndStopWithoutFault)
{
    Library library;
    std::string error;
    ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
    float bufL[64] = {}, bufR[64] = {};
    float* io[2] = {bufL, bufR};
    // Processes in place, with the same buffers as input and output, and with 64 samples, which is
    // within every block size announced below.
    auto run = [&](AEffect* e) { e->processReplacing(e, io, io, 64); };

    { // Ardour-like: open, version, rate, block, queries, resume, process, stop.
        Host host;
        AEffect* e = host.instantiate(library.entry());
        ASSERT_NE(e, nullptr);
        Host::startUp(e, 44100.0f, 1024);
        for (int i = 0; i < 24; ++i) {
            char name[64] = {};
            Host::dispatch(e, effCanBeAutomated, i);
            Host::dispatch(e, effGetParameterProperties, i, 0, name);
            Host::dispatch(e, effGetParamName, i, 0, name);
        }
        Host::dispatch(e, effCanDo, 0, 0, const_cast<char*>("bypass"));
        run(e);
        Host::dispatch(e, effMainsChanged, 0, 0);
        Host::dispatch(e, effMainsChanged, 0, 1);
        Host::dispatch(e, effMainsChanged, 0, 1); // session load resumes twice
        run(e);
        // No effEditOpen came before this, so closing an editor that is not open has to be
        // harmless.
        Host::dispatch(e, effEditClose);
        Host::dispatch(e, effStopProcess);
        Host::shutDown(e);
    }
    { // Carla-like: identify and rates before open, start/stop process.
        Host host;
        AEffect* e = host.instantiate(library.entry());
        ASSERT_NE(e, nullptr);
        // This and the rate and block-size calls arrive before effOpen, so the effect must be able
        // to take them straight after creation.
        Host::dispatch(e, effIdentify);
        Host::dispatch(e, effSetProcessPrecision, 0, 0);
        Host::dispatch(e, 43 /* deprecated block size and rate */, 0, 512, nullptr, 48000.0f);
        Host::dispatch(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
        Host::dispatch(e, effSetBlockSize, 0, 512);
        Host::dispatch(e, effOpen);
        Host::dispatch(e, effMainsChanged, 0, 1);
        Host::dispatch(e, effStartProcess);
        run(e);
        char name[24] = "Mine";
        Host::dispatch(e, effBeginSetProgram);
        Host::dispatch(e, effSetProgram, 0, 0);
        Host::dispatch(e, effEndSetProgram);
        Host::dispatch(e, effSetProgramName, 0, 0, name);
        // Writes back what was just read, as a host restoring a session might; the values do not
        // change.
        for (int i = 0; i < 24; ++i)
            e->setParameter(e, i, e->getParameter(e, i));
        Host::dispatch(e, effStopProcess);
        Host::shutDown(e);
    }
    { // REAPER-like: chunk probe and program queries after resume.
        Host host;
        AEffect* e = host.instantiate(library.entry());
        ASSERT_NE(e, nullptr);
        Host::dispatch(e, effOpen);
        Host::dispatch(e, effSetSampleRate, 0, 0, nullptr, 96000.0f);
        Host::dispatch(e, effSetBlockSize, 0, 64);
        Host::dispatch(e, effMainsChanged, 0, 1);
        Host::dispatch(e, effStartProcess);
        Host::dispatch(e, effGetProgram);
        void* chunk = nullptr;
        // A host that probes for chunks must get 0 here, even after the effect was resumed and
        // started.
        EXPECT_EQ(Host::dispatch(e, effGetChunk, 0, 0, &chunk), 0);
        Host::dispatch(e, effSetProgram, 0, 0);
        char name[64] = {};
        Host::dispatch(e, effGetProgramName, 0, 0, name);
        run(e);
        Host::dispatch(e, effStopProcess);
        Host::shutDown(e);
    }
}

// Runs two instances on identical input and sends MIDI to one of them. Comparing them with each
// other needs no stored reference output, and the separate hosts keep their callbacks apart.
TEST(Midi, ChangesNoOutputSample)
{
    Library library;
    std::string error;
    ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
    Host hostA, hostB;
    AEffect* a = hostA.instantiate(library.entry());
    AEffect* b = hostB.instantiate(library.entry());
    ASSERT_TRUE(a && b);
    for (AEffect* e : {a, b})
        Host::startUp(e, 44100.0f, 256);
    VstMidiEvent notes[2]{};
    for (int n = 0; n < 2; ++n) {
        notes[n].type = kVstMidiType;
        notes[n].byteSize = sizeof(VstMidiEvent);
        notes[n].deltaFrames = 17 * n;
        notes[n].midiData[0] = static_cast<char>(n ? 0xB0 : 0x90); // note on, controller
        // The first event is a note-on for key 7 at frame 0. The second, at frame 17, sets
        // controller 7, the standard channel volume, to 127, so an effect that obeyed MIDI would
        // have a reason to change its level.
        notes[n].midiData[1] = 7;
        notes[n].midiData[2] = 127;
    }
    VstEvents events{};
    events.numEvents = 2;
    events.events[0] = reinterpret_cast<VstEvent*>(&notes[0]);
    events.events[1] = reinterpret_cast<VstEvent*>(&notes[1]);

    std::vector<float> inL(256), inR(256), outA[2], outB[2];
    for (auto* v : {&outA[0], &outA[1], &outB[0], &outB[1]})
        v->assign(256, 0.0f);
    // 400 blocks of 256 are 102400 samples, about 2.3 seconds at 44.1 kHz.
    for (int block = 0; block < 400; ++block) { // past the warm-up second
        for (int k = 0; k < 256; ++k) {
            // The sample position runs on across blocks: block 1 begins at 256, where block 0 left
            // off after 255. The sine therefore has no jump at block borders.
            inL[k] = 0.5f * std::sin(0.031f * static_cast<float>(block * 256 + k));
            inR[k] = 0.4f * std::sin(0.017f * static_cast<float>(block * 256 + k));
        }
        float* in[2] = {inL.data(), inR.data()};
        float* oa[2] = {outA[0].data(), outA[1].data()};
        float* ob[2] = {outB[0].data(), outB[1].data()};
        // Sent before the block it belongs to, because deltaFrames counts from the start of the
        // next processed block.
        EXPECT_EQ(Host::dispatch(b, effProcessEvents, 0, 0, &events), 1);
        a->processReplacing(a, in, oa, 256);
        b->processReplacing(b, in, ob, 256);
        ASSERT_EQ(0, std::memcmp(outA[0].data(), outB[0].data(), 256 * sizeof(float))) << block;
        ASSERT_EQ(0, std::memcmp(outA[1].data(), outB[1].data(), 256 * sizeof(float))) << block;
    }
    // Sums the left output of the last block. Two silent instances would also match bit for bit,
    // so this rules out an empty success.
    float energy = 0;
    for (float v : outA[0])
        energy += v * v;
    EXPECT_GT(energy, 0.01f); // the comparison was of real sound
    // Both effects are shut down while their hosts and the library are still in scope.
    for (AEffect* e : {a, b})
        Host::shutDown(e);
}
