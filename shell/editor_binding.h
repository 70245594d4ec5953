#pragma once
// How the effect gets its editor without knowing it: the editor's VST2
// binding (editor/vst_editor.h) implements this and createEditorBinding,
// linked into the plug-in; a build without an editor links
// shell/no_editor.cpp instead, whose createEditorBinding gives null.
#include "shell/effect_port.h"
#include "vst2/audioeffect.h"

namespace kv {

class EditorBinding : public AEffEditor {
public:
    // Draws the editor as it stands (opening it off-screen when it is
    // closed) and writes the picture as PNG; false if it could not. GUI thread.
    virtual bool writeScreenshot(const char* path) = 0;
    // The text of the readout line, terminated (also while closed). GUI thread.
    virtual const char* readoutText() const = 0;
    // The value the control of parameter `index` shows; false while the
    // editor is closed or when no control shows that parameter. GUI thread.
    virtual bool controlValue(int index, float& value) const = 0;
};

// Makes the editor of `effect`, which it attaches itself to (setEditor:
// the effect owns it from then on), seeing the effect through `port`.
// Null when the plug-in is built without an editor.
EditorBinding* createEditorBinding(AudioEffect& effect, EffectPort& port);

} // namespace kv
