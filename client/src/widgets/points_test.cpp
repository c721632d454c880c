#include "widgets/points.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "bare_context.hpp"

namespace orvel {
namespace {

template <typename T>
concept ConvertsToPixels = requires(T length) { px(length); };

// A size in points cannot reach a pixel parameter unconverted, nor a pixel count pass for points:
// a forgotten px() is a compile error instead of a layout that is wrong only at 200 %.
static_assert(ConvertsToPixels<Pt>);
static_assert(!ConvertsToPixels<float>);
static_assert(!ConvertsToPixels<double>);
static_assert(!std::is_convertible_v<Pt, float>);
static_assert(!std::is_convertible_v<float, Pt>);
static_assert(!std::is_convertible_v<Pt, ImVec2>);

TEST(Points, PixelsFollowTheScaleInTheStyle) {
    testing::BareContext context;
    for (const float scale : {1.0f, 1.25f, 2.0f}) {
        SCOPED_TRACE(scale);
        ImGui::GetStyle().FontScaleDpi = scale;
        EXPECT_FLOAT_EQ(px(12.5_pt), 12.5f * scale);
        EXPECT_FLOAT_EQ(px(2 * 4_pt + 1_pt), 9.0f * scale);
        const ImVec2 v = px(18_pt, -14_pt);
        EXPECT_FLOAT_EQ(v.x, 18.0f * scale);
        EXPECT_FLOAT_EQ(v.y, -14.0f * scale);
        EXPECT_FLOAT_EQ(px(7_pt), px(7_pt, scale));
    }
}

}  // namespace
}  // namespace orvel
