#pragma once
// The whole GUI kit: include this in an editor.
#include "guikit/aeffguieditor.h"
#include "guikit/cbase.h"
#include "guikit/cbitmap.h"
#include "guikit/cclipboard.h"
#include "guikit/ccontrols.h"
#include "guikit/cdrawcontext.h"
#include "guikit/cfileselector.h"
#include "guikit/cframe.h"
#include "guikit/cgraphics.h"
#include "guikit/cview.h"
