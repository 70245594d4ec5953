#pragma once
// The plug-in's private request, for our own tools and tests: the meter
// record, an off-screen picture of the editor, the editor's readout line and
// the value a control of the editor shows, reached through the
// dispatcher without knowing any of the effect's classes. The two sides may
// be different builds, so only plain records in C layout cross: fixed-size
// integers, floats and characters, no pointers, no classes.
//
//     dispatcher(effect, effVendorSpecific, kPrivateTag, opcode, &record, 0.0f)
//
// `index` carries the tag, `value` the opcode, `ptr` the opcode's record,
// whose first field the caller sets to sizeof(record). The plug-in answers
// kPrivateAnswer when it served the request, 0 otherwise: any other tag
// (hosts probe with their own), an unknown opcode, a null or short record, a
// failure. A caller treats an instance as ours only after kOpIdentify has
// been answered with kPrivateAnswer and a record naming kPrivateProduct
// and kPrivateVersion; a foreign plug-in that answers anything to
// anything is not mistaken for ours.
#include "vst2/aeffect.h"

#include <cstddef>
#include <cstdint>

namespace kv::request {

inline constexpr VstInt32 kPrivateTag = fourCharCode('K', 'V', 'X', 'p');
inline constexpr VstIntPtr kPrivateAnswer = 0x4b565850; // "KVXP"
inline constexpr std::int32_t kPrivateVersion = 1;
inline constexpr const char kPrivateProduct[] = "Kestrovalin";

enum Opcode : std::int32_t {
    kOpIdentify = 1,   // IdentifyRecord: who answers
    kOpMeters = 2,     // MeterRecord: the meter readings of the latest block; any thread
    kOpScreenshot = 3, // ScreenshotRecord: the editor drawn off-screen into a PNG file; GUI thread
    kOpReadout = 4,    // ReadoutRecord: the text of the editor's readout line; GUI thread
    kOpControl = 5,    // ControlRecord: the value the open editor's control of a parameter shows; GUI thread
};
// Opcodes are only ever added: a plug-in of an earlier version answers 0 to
// the ones it does not know, so kPrivateVersion changes only when a record
// changes its meaning.

struct IdentifyRecord {
    std::int32_t size;    // set by the caller
    std::int32_t version; // kPrivateVersion
    char product[32];     // kPrivateProduct, NUL-terminated
};

// The engine's units: gain reduction at 0.04 per dB, levels linear (1 is
// full scale), left channel.
struct MeterRecord {
    std::int32_t size; // set by the caller
    float gainReductionLeft;
    float gainReductionRight;
    float inputLevel;
    float outputLevel;
};

struct ScreenshotRecord {
    std::int32_t size; // set by the caller
    char path[4096];   // the file to write, NUL-terminated within the field
};

// The readout's text as the editor holds it (also while the editor is
// closed), NUL-terminated within the field, cut to fit.
struct ReadoutRecord {
    std::int32_t size; // set by the caller
    char text[256];
};

// The position a control of the open editor shows, 0 to 1: it follows its
// parameter at once on the GUI thread and at the next idle when the
// parameter was set on another thread. Not answered while the editor is
// closed, nor for an index with no control (the meters have none).
struct ControlRecord {
    std::int32_t size;  // set by the caller
    std::int32_t index; // the parameter's index, set by the caller
    float value;
};

static_assert(sizeof(IdentifyRecord) == 40 && offsetof(IdentifyRecord, product) == 8);
static_assert(sizeof(MeterRecord) == 20 && offsetof(MeterRecord, outputLevel) == 16);
static_assert(sizeof(ScreenshotRecord) == 4100 && offsetof(ScreenshotRecord, path) == 4);
static_assert(sizeof(ReadoutRecord) == 260 && offsetof(ReadoutRecord, text) == 4);
static_assert(sizeof(ControlRecord) == 12 && offsetof(ControlRecord, value) == 8);

} // namespace kv::request
