// Line breaking of wrapped text: Chinese breaks between characters, other text at blanks.
#include <gtest/gtest.h>

#include "widgets/text.hpp"
#include "headless_ui.hpp"
#include "temp_dir.hpp"

namespace orvel {
namespace {

TEST(WrapLines, BreaksChineseBetweenCharactersAndWordsAtBlanks) {
    testing::TempDir dir;
    testing::HeadlessUi h(dir.path());
    ImGui::NewFrame();
    ImGui::PushFont(h.app().res.fonts.regular, 15.0f);
    const float em = ImGui::CalcTextSize("中").x;
    struct Case {
        std::string text;
        float width_in_chars;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"短句", 10, {"短句"}},
        {"一二三四五六七八", 3.5f, {"一二三", "四五六", "七八"}},
        {"一二三，四五", 3.5f, {"一二", "三，四", "五"}},  // no line starts with "，"
        {"第一行\n第二行", 10, {"第一行", "第二行"}},
        {"", 10, {""}},
    };
    for (const auto& c : cases) {
        const auto got = ui::wrap_lines(c.text, c.width_in_chars * em);
        std::vector<std::string> lines(got.begin(), got.end());
        EXPECT_EQ(lines, c.lines) << c.text;
        for (const auto& line : lines) EXPECT_LE(ImGui::CalcTextSize(line.c_str()).x, c.width_in_chars * em + 0.5f) << line;
    }
    // Latin words break at blanks only, next to Chinese on either side.
    const float word = ImGui::CalcTextSize("Markdown").x + 1.0f;
    const auto mixed = ui::wrap_lines("前面 Markdown 书写", word);
    EXPECT_EQ(std::vector<std::string>(mixed.begin(), mixed.end()), (std::vector<std::string>{"前面", "Markdown", "书写"}));
    // A word wider than the line is cut inside rather than overflowing.
    const auto long_word = ui::wrap_lines("abcdefghijklmnopqrstuvwxyz", 5 * em);
    EXPECT_GT(long_word.size(), 1u);
    ImGui::PopFont();
    ImGui::EndFrame();
}

}  // namespace
}  // namespace orvel
