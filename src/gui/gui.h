// The whole kit.
#pragma once

#include "gui/bitmap.h"
#include "gui/control.h"
#include "gui/draw_context.h"
#include "gui/frame.h"
#include "gui/gui_types.h"
#include "gui/option_menu.h"
#include "gui/view.h"
