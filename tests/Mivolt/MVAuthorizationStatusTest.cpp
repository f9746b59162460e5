#include "Mivolt/MVAuthorizationStatus.h"

#include <QJSEngine>
#include <QSignalSpy>
#include <QTest>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace {

using S = MVAuthorizationStatus::Status;

struct Statuses {
    S camera;
    S microphone;
    bool screenRecording;
    bool accessibility;
    bool operator==(const Statuses&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Statuses& s) {
    return os << "camera=" << int(s.camera) << " microphone=" << int(s.microphone)
              << " screenRecording=" << s.screenRecording << " accessibility=" << s.accessibility;
}

Statuses read() {
    return {MVAuthorizationStatus::camera(), MVAuthorizationStatus::microphone(),
            MVAuthorizationStatus::screenRecording(),
            MVAuthorizationStatus::accessibilityControl()};
}

struct Case {
    const char* name;
    const char* script;
    Statuses before;
    bool cameraGranted;     // what requestCameraAccess() answers
    bool microphoneGranted; // what requestMicrophoneAccess() answers
    Statuses after;         // after both requests
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.script;
}

class ScriptedAuthorizationTest : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { qunsetenv("MIVOLT_TEST_AUTHORIZATION"); }
};

TEST_P(ScriptedAuthorizationTest, statusesAndWhatRequestsMakeOfThem) {
    const Case& c = GetParam();
    qputenv("MIVOLT_TEST_AUTHORIZATION", c.script);
    SCOPED_TRACE(c.script);
    EXPECT_EQ(read(), c.before);

    EXPECT_EQ(QCoro::waitFor(MVAuthorizationStatus::requestCameraAccess()), c.cameraGranted);
    EXPECT_EQ(QCoro::waitFor(MVAuthorizationStatus::requestMicrophoneAccess()),
              c.microphoneGranted);
    MVAuthorizationStatus::requestScreenRecording();
    MVAuthorizationStatus::requestAccessibilityControl();
    EXPECT_EQ(read(), c.after);
    // Asking again changes nothing more.
    EXPECT_EQ(QCoro::waitFor(MVAuthorizationStatus::requestCameraAccess()), c.cameraGranted);
    EXPECT_EQ(read(), c.after);
}

constexpr S nd = S::notDetermined, re = S::restricted, de = S::denied, au = S::authorized;

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptedAuthorizationTest,
    ::testing::Values(
        Case{"allGranted", "granted", {au, au, true, true}, true, true, {au, au, true, true}},
        Case{"eachScripted",
             "camera=notDetermined,microphone=denied,screenRecording=false,accessibility=true",
             {nd, de, false, true},
             true,
             false,
             {au, de, false, true}},
        Case{"requestDenied",
             "camera=notDetermined>denied,microphone=notDetermined",
             {nd, nd, true, true},
             false,
             true,
             {de, au, true, true}},
        Case{"restricted",
             "camera=restricted,microphone=notDetermined>restricted,accessibility=false",
             {re, nd, true, false},
             false,
             false,
             {re, re, true, false}},
        Case{"anyOrder",
             "microphone=authorized,camera=denied,screenRecording=true",
             {de, au, true, true},
             false,
             true,
             {de, au, true, true}},
        Case{"spaces",
             "camera=notDetermined>authorized, microphone = notDetermined>denied , "
             "screenRecording=false",
             {nd, nd, false, true},
             true,
             false,
             {au, de, false, true}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(ScriptedAuthorization, aNewScriptStartsAfresh) {
    qputenv("MIVOLT_TEST_AUTHORIZATION", "camera=notDetermined");
    EXPECT_TRUE(QCoro::waitFor(MVAuthorizationStatus::requestCameraAccess()));
    EXPECT_EQ(MVAuthorizationStatus::camera(), au);
    qputenv("MIVOLT_TEST_AUTHORIZATION", "camera=notDetermined,microphone=denied");
    EXPECT_EQ(MVAuthorizationStatus::camera(), nd);
    EXPECT_EQ(MVAuthorizationStatus::microphone(), de);
    qunsetenv("MIVOLT_TEST_AUTHORIZATION");
}

// The QML singleton answers each press through its callback, on the main thread.
TEST(MVAuthorizationStatusQml, requestsCallBackWithTheAnswer) {
    qputenv("MIVOLT_TEST_AUTHORIZATION", "camera=notDetermined,microphone=denied");
    QJSEngine engine;
    MVAuthorizationStatusQml status;
    engine.globalObject().setProperty("status", engine.newQObject(&status));
    QJSEngine::setObjectOwnership(&status, QJSEngine::CppOwnership);
    const QJSValue answers = engine.evaluate(R"(
        var answers = [];
        status.requestCameraAccess(function (granted) { answers.push("camera:" + granted); });
        status.requestMicrophoneAccess(function (granted) { answers.push("microphone:" + granted); });
        answers;)");
    ASSERT_FALSE(answers.isError()) << answers.toString().toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.toVariant().toStringList(), QStringList({"camera:true", "microphone:false"}));
    EXPECT_EQ(engine.evaluate("status.camera()").toInt(), 3);
    EXPECT_EQ(engine.evaluate("status.microphone()").toInt(), 2);
    qunsetenv("MIVOLT_TEST_AUTHORIZATION");
}

} // namespace
