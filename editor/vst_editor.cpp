/*
 * Adapts the host's VST2 editor calls to the product's editor: most methods pass their arguments
 * straight to `ui`, while the rectangle is kept here because the host receives a pointer to it.
 */
#include "editor/vst_editor.h"

namespace kv {

VstEditor::VstEditor(AudioEffect& effect, EffectPort& port) : ui(port)
{
    // Taken once, at construction; left and top stay 0, so right and bottom equal the width and
    // height.
    rect.bottom = static_cast<VstInt16>(ui.getHeight());
    rect.right = static_cast<VstInt16>(ui.getWidth());
    // While a modal dialog waits, the host keeps running through its idle.
    ui.setModalIdle([&effect] { effect.masterIdle(); });
    effect.setEditor(this);
}

bool VstEditor::getRect(ERect** r)
{
    if (!r)
        return false;
    *r = &rect;
    return true;
}

bool VstEditor::open(void* parentWindow) { return ui.open(parentWindow); }
bool VstEditor::hasWindow() const { return ui.getFrame() && ui.getFrame()->isWindowed(); }
void VstEditor::close() { ui.close(); }
void VstEditor::idle() { ui.idle(); }
bool VstEditor::onKeyDown(VstKeyCode& keyCode) { return ui.onKeyDown(keyCode); }
bool VstEditor::onKeyUp(VstKeyCode& keyCode) { return ui.onKeyUp(keyCode); }

bool VstEditor::setKnobMode(VstInt32 mode)
{
    kvgui::setKnobMode(mode);
    return true;
}

void VstEditor::setParameter(VstInt32 index, float value) { ui.setParameter(index, value); }

bool VstEditor::controlValue(int index, float& value) const
{
    const kvgui::CControl* control = ui.controlForParameter(index);
    // With no control for the index, `value` keeps what the caller put there.
    if (!control)
        return false;
    value = control->getValue();
    return true;
}

EditorBinding* createEditorBinding(AudioEffect& effect, EffectPort& port)
{
    return new VstEditor(effect, port);
}

} // namespace kv
