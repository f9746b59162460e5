#include "Mivolt/MVDisplay.h"

#include <gtest/gtest.h>

#include <set>

namespace {

class MVDisplayTest : public ::testing::Test {
protected:
    void TearDown() override { Screen::resetLayout(); }
};

TEST_F(MVDisplayTest, followsTheScreensWithStableDistinctIds) {
    auto left = Screen::makeVirtual("DP-1", QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055));
    auto right =
        Screen::makeVirtual("HDMI-1", QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024));
    auto third =
        Screen::makeVirtual("DP-2", QRect(-1280, 0, 1280, 720), QRect(-1280, 0, 1280, 720));
    Screen::injectLayout({right, left, third}, left);

    const auto displays = MVDisplay::displays();
    ASSERT_EQ(displays.size(), 3u);
    EXPECT_EQ(displays[0].screen(), right);
    EXPECT_EQ(displays[1].screen(), left);
    EXPECT_EQ(displays[2].screen(), third);
    EXPECT_EQ(displays[1].localizedName(), "DP-1");
    std::set<quint32> ids;
    for (const MVDisplay& d : displays) {
        ids.insert(d.id());
        EXPECT_TRUE(d.isAvailable());
        EXPECT_EQ(d.availability(), MVAvailability::available());
    }
    EXPECT_EQ(ids.size(), 3u);

    ASSERT_TRUE(MVDisplay::preferred());
    EXPECT_EQ(MVDisplay::preferred()->screen(), right); // the primary: first of the layout
    EXPECT_EQ(MVDisplay::withID(displays[2].id())->screen(), third);
    EXPECT_EQ(MVDisplay::withID(0x1234), std::nullopt);

    // Another layout with the same outputs (another run, screens re-created, order changed):
    // each output keeps its id.
    auto dp1 = Screen::makeVirtual("DP-1", QRect(0, 0, 2560, 1440), QRect(0, 0, 2560, 1440));
    auto hdmi1 =
        Screen::makeVirtual("HDMI-1", QRect(2560, 0, 1280, 1024), QRect(2560, 0, 1280, 1024));
    Screen::injectLayout({dp1, hdmi1}, dp1);
    const auto again = MVDisplay::displays();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].id(), displays[1].id());
    EXPECT_EQ(again[1].id(), displays[0].id());
    EXPECT_EQ(again[0], displays[1]);
}

TEST_F(MVDisplayTest, noScreensNoDisplays) {
    Screen::injectLayout({}, std::nullopt);
    EXPECT_TRUE(MVDisplay::displays().empty());
    EXPECT_EQ(MVDisplay::preferred(), std::nullopt);
}

} // namespace
