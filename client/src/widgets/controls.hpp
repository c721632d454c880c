// The shared controls every screen is built from, one include for the screens. Texts given to
// these functions are drawn as data; only the `id` arguments become ImGui identifiers. Sizes are in
// points where their type is Pt, in pixels where it is float or ImVec2 (see widgets/points.hpp).
// Each concern has its header and source beside this one:
//   drawing        the face, painted colours, gaps, the separator, the hand pointer
//   item_notes     what observers learn of the items drawn (names, roles, tooltips)
//   text           text drawn as data, and its line breaking (Chinese between any two characters)
//   buttons        painted pills and toolkit buttons
//   spinner        the busy indicator and where it gets its frames
//   text_field     the framed text edit and its caret
//   window_chrome  panels, areas, the content column and dialogs (with the rule for Escape)
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imgui.h"
#include "item_hooks.hpp"
#include "fonts/font_install.hpp"
#include "widgets/buttons.hpp"
#include "widgets/drawing.hpp"
#include "widgets/item_notes.hpp"
#include "widgets/scopes.hpp"
#include "widgets/spinner.hpp"
#include "widgets/text.hpp"
#include "widgets/text_field.hpp"
#include "widgets/theme.hpp"
#include "widgets/ui_context.hpp"
#include "widgets/window_chrome.hpp"
