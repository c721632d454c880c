// A line under the top bar that tells of something and offers one button for it: an unfinished
// order of an earlier run ("查看"), a wall kept from last time while the service is away ("重试").
#pragma once
#include "app/layer.hpp"

#include <string>

#include "fonts/font_install.hpp"

namespace orvel {

struct NoticeBar {
    std::string text;
    const char* button = "";  // our own fixed label
    std::string button_name;  // what a reader hears on the button: the label with the notice
    unsigned tint = 0;        // the bar's colour, drawn faint
    bool news = false;        // told to a reader when it shows
};

// Returns true when its button was pressed.
bool draw_notice_bar(const Fonts& fonts, const NoticeBar& bar);

}  // namespace orvel
