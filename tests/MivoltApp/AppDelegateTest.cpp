// The launcher's delegate: the launch sequence in its order, the preview guard, reopen.
#include "MivoltApp/AppDelegate.h"
#include "MivoltApp/Globals.h"
#include "StreamCapture.h"
#include "Updater/StandardUpdaterController.h"
#include "Updater/UpdaterUserDefaults.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdio>
#include <optional>

using MivoltApp::AppDelegate;

namespace {

// Stands in for the framework's delegate; its launch leaves a line in the same log stream.
struct FrameworkSpy : ApplicationDelegate {
    void applicationDidFinishLaunching(const Notification& notification) override {
        launched.push_back(notification.name);
        std::fputs("framework launched\n", stderr);
        std::fflush(stderr);
    }
    bool applicationShouldHandleReopen(QGuiApplication* sender, bool hasVisibleWindows) override {
        reopens.emplace_back(sender, hasVisibleWindows);
        return answer;
    }
    std::vector<QString> launched;
    std::vector<std::pair<QGuiApplication*, bool>> reopens;
    bool answer = false;
};

class LauncherDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("XCODE_RUNNING_FOR_PREVIEWS"); }

    struct Launch {
        Updates::StandardUpdaterController controller{false, nullptr, nullptr, {}};
        FrameworkSpy* framework = nullptr;
        std::unique_ptr<AppDelegate> delegate;
    };

    static std::unique_ptr<Launch> makeLaunch() {
        auto launch = std::make_unique<Launch>();
        auto spy = std::make_unique<FrameworkSpy>();
        launch->framework = spy.get();
        launch->delegate = std::make_unique<AppDelegate>(
            std::move(spy),
            AppDelegate::Dependencies{{{"CFBundleName", "MivoltApp"},
                                       {"CFBundleShortVersionString", "1.0.0"},
                                       {"CFBundleVersion", "7"}},
                                      [c = &launch->controller]() -> auto& { return *c;
    }
    , QStringLiteral("/nonexistent")});
return launch;
} // namespace

QTemporaryDir config;
}
;

} // namespace

TEST_F(LauncherDelegateTest, PreviewsValueOneSkipsTheWholeLaunch) {
    qputenv("XCODE_RUNNING_FOR_PREVIEWS", "1");
    const auto launch = makeLaunch();
    const std::terminate_handler before = std::get_terminate();
    StreamCapture err(2);
    launch->delegate->applicationDidFinishLaunching({"DidFinishLaunching", qGuiApp});
    EXPECT_EQ(err.text(), "") << "no line";
    EXPECT_EQ(std::get_terminate(), before) << "no handler";
    EXPECT_FALSE(MivoltApp::Globals::uncaughtExceptionHandler());
    EXPECT_FALSE(launch->controller.updater().hasStarted()) << "no updater start";
    EXPECT_FALSE(Updates::UpdaterUserDefaults::hasLaunchedBefore());
    EXPECT_TRUE(launch->framework->launched.empty()) << "no forwarding";
}

TEST_F(LauncherDelegateTest, AnyOtherPreviewsValueRunsTheLaunchInOrder) {
    const std::terminate_handler original = std::get_terminate();
    for (const std::optional<QByteArray>& value :
         {std::optional<QByteArray>("0"), std::optional<QByteArray>("true"),
          std::optional<QByteArray>(""), std::optional<QByteArray>()}) {
        SCOPED_TRACE(value ? "\"" + value->toStdString() + "\"" : std::string("absent"));
        if (value)
            qputenv("XCODE_RUNNING_FOR_PREVIEWS", *value);
        else
            qunsetenv("XCODE_RUNNING_FOR_PREVIEWS");
        const auto launch = makeLaunch();
        StreamCapture err(2);
        launch->delegate->applicationDidFinishLaunching({"DidFinishLaunching", qGuiApp});

        const QStringList lines = QString::fromUtf8(err.text()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 6) << err.text().toStdString();
        const QString prefix = " info AppDelegate : [MivoltApp] ";
        EXPECT_TRUE(lines[0].contains(prefix + "MivoltApp 1.0.0 (7) did finish launching on a "
                                               "unknown device with "))
            << lines[0].toStdString();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(lines[i].contains(prefix)) << lines[i].toStdString();
        EXPECT_TRUE(lines[1].contains("immediately and always"));
        EXPECT_TRUE(lines[2].contains("Starting the updater"));
        EXPECT_TRUE(lines[3].contains("complete"));
        EXPECT_TRUE(lines[4].endsWith(prefix + "Forwarding applicationDidFinishLaunching to "
                                               "MivoltApp_Velnor"));
        EXPECT_EQ(lines[5], "framework launched");

        EXPECT_NE(std::get_terminate(), original) << "the exception callback is installed";
        EXPECT_TRUE(MivoltApp::Globals::uncaughtExceptionHandler());
        EXPECT_TRUE(Updates::UpdaterUserDefaults::hasLaunchedBefore());
        EXPECT_TRUE(Updates::UpdaterUserDefaults::automaticallyChecksForUpdates());
        EXPECT_TRUE(launch->controller.updater().hasStarted());
        EXPECT_EQ(launch->framework->launched, std::vector<QString>{"DidFinishLaunching"});

        std::set_terminate(original);
        MivoltApp::Globals::uncaughtExceptionHandler() = nullptr;
        Updates::UpdaterUserDefaults::setHasLaunchedBefore(false);
    }
}

TEST_F(LauncherDelegateTest, ReopenIsTheFrameworksAnswerForTheSameArguments) {
    const auto launch = makeLaunch();
    for (const bool answer : {false, true})
        for (const bool visible : {false, true}) {
            launch->framework->answer = answer;
            EXPECT_EQ(launch->delegate->applicationShouldHandleReopen(qGuiApp, visible), answer);
            ASSERT_FALSE(launch->framework->reopens.empty());
            EXPECT_EQ(launch->framework->reopens.back(), std::make_pair(qGuiApp, visible));
        }
    EXPECT_EQ(launch->framework->reopens.size(), 4u);
    EXPECT_TRUE(launch->framework->launched.empty()) << "reopen launches nothing";
}
