#include "Platform/Screen.h"

#include <gtest/gtest.h>

namespace {

// Two 1920x1080 screens side by side; the right one is 1280x1024, bottom-aligned in Qt's
// coordinates (its top is 56 px lower), with a 25 px bar at the top of the primary.
class ScreenLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        left = Screen::makeVirtual("left", QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055));
        right =
            Screen::makeVirtual("right", QRect(1920, 56, 1280, 1024), QRect(1920, 56, 1280, 1024));
        Screen::injectLayout({*left, *right}, right);
    }
    void TearDown() override { Screen::resetLayout(); }
    std::optional<Screen> left, right;
};

TEST_F(ScreenLayoutTest, convertsToBottomLeftOrigin) {
    EXPECT_EQ(left->frame(), (Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(left->visibleFrame(), (Rect{{0, 0}, {1920, 1055}}));
    EXPECT_EQ(right->frame(), (Rect{{1920, 0}, {1280, 1024}}));
    EXPECT_EQ(Screen::toQtTopLeft({1920, 0}, 1024), QPoint(1920, 56));
}

TEST_F(ScreenLayoutTest, equalityIsIdentityAndLookupFindsTheScreen) {
    EXPECT_EQ(*Screen::main(), *right);
    EXPECT_FALSE(*left == *right);
    EXPECT_EQ(Screen::containing({2000, 10}), right);
    EXPECT_EQ(Screen::containing({-1, 10}), std::nullopt);
    auto twin = Screen::makeVirtual("left", QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055));
    EXPECT_FALSE(twin == *left); // same geometry, another screen
}

} // namespace
