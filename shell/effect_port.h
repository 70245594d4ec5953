#pragma once
// The one narrow port between the effect and everything that drives it:
// the editor, the preset commands and any wrapper other than VST2 (LV2).
// They see parameters, edit gestures, the meter record and the program
// name, and nothing of the effect's classes or its DSP.
//
// Threads: getParameter, setParameter and meters may be called from any
// thread (values cross as relaxed atomics); the rest on the GUI thread.
//
// Implementing it: the VST2 effect does (Controlsgui's port, over its own
// parameter store and the engine's meter record). A wrapper whose editor
// runs apart from the DSP (an LV2 UI) implements it over its own channel:
// getParameter answers from values it keeps from the host's port events,
// setParameterAutomated and begin/endEdit write to the host (for LV2,
// write_function and the touch feature), meters() answers the record last
// received, and the editor is told of host changes with its setParameter.
// The editor over a port: editor/controlsgui_editor.h.
#include <cstddef>

namespace kv {

// The meter readings of the most recent block, as plain numbers, in the
// engine's own units (what its getGainReduction*/get*Level report).
struct MeterRecord {
    float gainReductionLeft = 0.0f;
    float gainReductionRight = 0.0f;
    float inputLevel = 0.0f;
    float outputLevel = 0.0f;
};

class EffectPort {
public:
    virtual ~EffectPort() = default;

    // The stored value of parameter `index` (0 for an index out of range).
    virtual float getParameter(int index) const = 0;
    // Stores a value and lets the DSP and the editor follow, as a host's
    // own set does; the host is not told.
    virtual void setParameter(int index, float value) = 0;
    // A user's edit: stored as setParameter does, and reported to the host
    // as automation. Called between beginEdit and endEdit for a gesture.
    virtual void setParameterAutomated(int index, float value) = 0;
    virtual void beginEdit(int index) = 0;
    virtual void endEdit(int index) = 0;

    virtual MeterRecord meters() const = 0;

    // The current program's name, terminated, cut to fit `size` bytes.
    virtual void getProgramName(char* text, std::size_t size) const = 0;
};

} // namespace kv
