// The whole kit.
#pragma once

#include "gui/aeff_gui_editor.h"
#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/draw_context.h"
#include "gui/frame.h"
#include "gui/gui_types.h"
#include "gui/option_menu.h"
#include "gui/view.h"
