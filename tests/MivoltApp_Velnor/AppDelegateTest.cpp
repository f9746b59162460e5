// The framework's entry point: the tray item it installs, and what it leaves alone.
#include "MivoltApp_Velnor/AppDelegate.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "Platform/StatusItem.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QtGlobal>

#include <optional>

using MivoltApp_Velnor::AppDelegate;
using MivoltApp_Velnor::AppPanels;

namespace {

class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { AppPanels::useWithoutWindows(); }
    void TearDown() override { qunsetenv("XCODE_RUNNING_FOR_PREVIEWS"); }

    static ApplicationDelegate::Notification launched() {
        return {QStringLiteral("ApplicationDidFinishLaunching"), qGuiApp};
    }
};

} // namespace

TEST_F(AppDelegateTest, PreviewsValueOneInstallsNoTrayItem) {
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(launched());
    EXPECT_EQ(delegate.statusBarItem(), nullptr);
}

TEST_F(AppDelegateTest, AnyOtherPreviewsValueInstallsTheTrayItem) {
    for (std::optional<QByteArray> value :
         {std::optional<QByteArray>{}, std::optional<QByteArray>{"0"},
          std::optional<QByteArray>{"true"}, std::optional<QByteArray>{""},
          std::optional<QByteArray>{"11"}, std::optional<QByteArray>{" 1"}}) {
        SCOPED_TRACE(value ? ("\"" + value->toStdString() + "\"") : std::string("unset"));
        if (value)
            qputenv("XCODE_RUNNING_FOR_PREVIEWS", *value);
        else
            qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
        AppDelegate delegate;
        EXPECT_EQ(delegate.statusBarItem(), nullptr) << "nothing before launching has finished";
        delegate.applicationDidFinishLaunching(launched());
        ASSERT_NE(delegate.statusBarItem(), nullptr);
        EXPECT_NE(delegate.statusBarItem()->button(), nullptr);
    }
}

TEST_F(AppDelegateTest, TheTrayButtonShowsTheStarOfLifeAndClicksGoToThePanels) {
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(launched());
    ASSERT_NE(delegate.statusBarItem(), nullptr);
    StatusBarButton* button = delegate.statusBarItem()->button();
    ASSERT_NE(button, nullptr);

    ASSERT_TRUE(button->image().has_value());
    EXPECT_EQ(button->image()->symbolName(), "staroflife");
    EXPECT_EQ(button->image()->accessibilityDescription(), "MivoltApp");
    EXPECT_FALSE(button->image()->icon().isNull());
    EXPECT_EQ(button->target(), &AppPanels::shared());
    EXPECT_EQ(button->action(), "statusBarClicked");

    // Nothing is shown until the first click; the click reaches the panels.
    EXPECT_EQ(AppPanels::shared().state(), AppPanels::State::hidden);
    button->performClick();
    EXPECT_EQ(AppPanels::shared().state(), AppPanels::State::allVisible);
    button->performClick();
    EXPECT_EQ(AppPanels::shared().state(), AppPanels::State::hidden);
}

// Offscreen there is no tray host: a reopen is the way to the panels then. (With a host, a reopen
// shows nothing; the end-to-end test checks that.)
TEST_F(AppDelegateTest, WithoutATrayHostReopenShowsTheMainPanelAndAnswersFalse) {
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching(launched());
    ASSERT_FALSE(delegate.statusBarItem()->isInStatusArea());
    AppPanels::shared().setState(AppPanels::State::hidden);
    for (bool hasVisibleWindows : {false, true}) {
        EXPECT_FALSE(delegate.applicationShouldHandleReopen(qGuiApp, hasVisibleWindows));
        EXPECT_EQ(AppPanels::shared().state(), AppPanels::State::allVisible)
            << "a second reopen leaves the shown panel alone";
    }
    AppPanels::shared().setState(AppPanels::State::hidden);
}
