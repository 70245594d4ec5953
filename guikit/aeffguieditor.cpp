#include "guikit/aeffguieditor.h"

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : effect(effect)
{
    if (effect)
        effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor()
{
    // A derived editor closes its frame in its own close(); this only
    // catches a frame left behind.
    if (frame) {
        kvgui::CFrame* f = frame;
        frame = nullptr;
        f->forget();
    }
}

bool AEffGUIEditor::getRect(ERect** r)
{
    if (!r)
        return false;
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr)
{
    // A host may send effEditOpen twice: the first window goes first.
    if (frame)
        close();
    systemWindow = ptr;
    return true;
}

void AEffGUIEditor::close()
{
    if (frame) {
        kvgui::CFrame* f = frame;
        frame = nullptr;
        f->forget();
    }
    systemWindow = nullptr;
}

void AEffGUIEditor::idle()
{
    if (inIdle || !frame)
        return;
    inIdle = true;
    frame->idle();
    inIdle = false;
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode)
{
    return frame && frame->onKeyDown(keyCode) > 0;
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& keyCode)
{
    return frame && frame->onKeyUp(keyCode) > 0;
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode)
{
    kvgui::setKnobMode(mode);
    return true;
}

bool AEffGUIEditor::beginEdit(kvgui::int32 index)
{
    if (auto* x = dynamic_cast<AudioEffectX*>(effect))
        return x->beginEdit(index);
    return effect && effect->callHost(audioMasterBeginEdit, index) != 0;
}

bool AEffGUIEditor::endEdit(kvgui::int32 index)
{
    if (auto* x = dynamic_cast<AudioEffectX*>(effect))
        return x->endEdit(index);
    return effect && effect->callHost(audioMasterEndEdit, index) != 0;
}

void AEffGUIEditor::doIdleStuff()
{
    if (inIdleStuff)
        return;
    inIdleStuff = true;
    // The host's idle may call our idle back; inIdle keeps that from
    // handling input in the middle of a modal wait.
    const bool wasInIdle = inIdle;
    inIdle = true;
    if (frame)
        frame->idleWithoutInput();
    if (effect)
        effect->masterIdle();
    inIdle = wasInIdle;
    inIdleStuff = false;
}
