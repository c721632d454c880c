// A catalogue picture as the screens draw it: the texture and the picture's own size.
#pragma once
#include "imgui.h"

namespace orvel {

struct ImageView {
    ImTextureRef texture;
    ImVec2 size;  // the picture's own size in pixels (the texture may hold fewer)
};

}  // namespace orvel
