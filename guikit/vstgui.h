#pragma once
// The whole GUI kit: include this in an editor. (The VST2 binding,
// guikit/aeffguieditor.h, is apart: only a VST2 editor includes it.)
#include "guikit/cbase.h"
#include "guikit/cbitmap.h"
#include "guikit/cclipboard.h"
#include "guikit/ccontrols.h"
#include "guikit/cdrawcontext.h"
#include "guikit/cfileselector.h"
#include "guikit/cframe.h"
#include "guikit/cgraphics.h"
#include "guikit/cview.h"
#include "guikit/editor_interface.h"
