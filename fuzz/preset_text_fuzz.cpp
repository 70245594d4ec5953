// libFuzzer target: the preset text parser, with any bytes.
//
// Beyond not crashing (ASan, UBSan), every parse keeps the parser's promises:
// a successful parse has a version of at least 10000 and eleven finite
// values; the values LOAD, PASTE and --preset apply lie in [0, 1]; and the
// text written back from those values parses to the same values.
#include "presets/preset_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "preset parser broke a promise: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kv::presets;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    ParsedPreset parsed;
    const bool ok = parsePresetText(text, parsed);
    (void)startsLikePreset(text);
    if (ok) {
        if (!(parsed.presetVersion >= kMinimumVersion))
            fail("version below the minimum accepted");
        for (int i = 0; i < kPresetParams; ++i)
            if (!std::isfinite(parsed.presetValues[i]))
                fail("a non-finite value accepted");
    }

    ParsedPreset applied;
    if (parsePresetToApply(text, applied) != ok)
        fail("parse and parse-to-apply disagree");
    if (!ok)
        return 0;
    float values[kPresetParams];
    for (int i = 0; i < kPresetParams; ++i) {
        values[i] = applied.presetValues[i];
        if (!(values[i] >= 0.0f && values[i] <= 1.0f))
            fail("an applied value outside [0, 1]");
        if (applied.presetValues[i] != limitPresetValue(parsed.presetValues[i]))
            fail("applied value is not the limited parsed value");
    }

    // Written back and read again: the same values, to the text's precision.
    char written[kPresetTextSize];
    const std::size_t length = writePresetText(written, sizeof written, values);
    if (length == 0 || length >= sizeof written)
        fail("a preset of limited values does not fit its text");
    ParsedPreset again;
    if (!parsePresetText(std::string_view(written, length), again))
        fail("the written text does not parse");
    for (int i = 0; i < kPresetParams; ++i)
        if (std::fabs(again.presetValues[i] - values[i]) > 1e-6f)
            fail("the written text reads back other values");
    return 0;
}
