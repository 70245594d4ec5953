/*
 * Keeps the current drawing state and a stack of saved copies, with a separate font reference held
 * for each copy.
 */
#include "guikit/cdrawcontext.h"

namespace kvgui {

CDrawContext::CDrawContext()
{
    state.font = kNormalFont;
    state.font->remember();
}

CDrawContext::~CDrawContext()
{
    for (State& s : saved)
        if (s.font)
            s.font->forget();
    if (state.font)
        state.font->forget();
}

void CDrawContext::setFont(CFontDesc* font)
{
    if (!font || font == state.font)
        return;
    font->remember();
    state.font->forget();
    state.font = font;
}

void CDrawContext::saveGlobalState()
{
    saved.push_back(state);
    if (state.font)
        state.font->remember();
}

void CDrawContext::restoreGlobalState()
{
    if (saved.empty())
        return;
    if (state.font)
        state.font->forget();
    // The saved copy's font reference moves into state with it, so no remember() is needed here.
    state = saved.back();
    saved.pop_back();
}

} // namespace kvgui
