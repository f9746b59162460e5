// The source pickers of the main panel against the real view model: the rows' labels, symbols
// and colours by selection and availability, the menus over the SDK's live lists, and the
// start/stop button on a scripted recorder engine.
#include "Mivolt/MVSources.h"
#include "MivoltApp_Velnor/AppPanels.h"
#include "MivoltApp_Velnor/AppViewModel.h"
#include "ModelEffects.h"
#include "ScriptedRecorderEngine.h"
#include "ViewHarness.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPalette>
#include <QQmlListReference>
#include <QToolTip>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace MivoltApp_Velnor;

namespace {

// Colours as 8-bit RGBA, as they are drawn.
QRgb property(QQuickItem* item, const char* name) {
    return item->property(name).value<QColor>().rgba();
}

class MainPickersViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        AppPanels::useWithoutWindows();
        ViewHarness::useScratchTemporaryDirectory();
        qputenv("MIVOLT_TEST_AUTHORIZATION", "granted");
    }
    static void TearDownTestSuite() { qunsetenv("MIVOLT_TEST_AUTHORIZATION"); }

    void SetUp() override {
        effects = std::make_unique<ModelEffects>();
        script = std::make_unique<EngineScript>();
        model.setSelectedDisplay(MVDisplay::preferred());
        model.setSelectedCamera(available("test-camera", "Test Camera"));
        model.setSelectedMicrophone(MVMicrophone("test-microphone", "Test Microphone", {}));
        view = std::make_unique<ViewHarness>(QStringLiteral("MainPanel"));
        ASSERT_NE(view->find("pickers"), nullptr);
    }

    void TearDown() override {
        EXPECT_EQ(view->qmlWarnings(), QStringList());
        if (model.isRecording())
            model.deleteRecording();
        EXPECT_TRUE(processEventsUntil([&] { return !model.isStarting() && !model.isStopping(); }));
        view.reset();
        script.reset();
        effects.reset();
        Screen::resetLayout();
    }

    static MVCamera available(const char* id, const char* name) {
        return MVCamera(id, name, MVAvailability::available());
    }

    QStringList texts(const char* objectName) const {
        return ViewHarness::visibleTexts(view->item(objectName));
    }

    static QRgb primary() { return QGuiApplication::palette().color(QPalette::WindowText).rgba(); }
    static QRgb red() { return QColor("#ff3b30").rgba(); }
    // Dimmed text: the colour at 62 %, which keeps 4.5:1 on the panel.
    static QRgb dimmed(QRgb c) {
        return qRgba(qRed(c), qGreen(c), qBlue(c), qRound(qAlpha(c) * 0.62));
    }

    // The texts of a native menu's items, in order.
    QStringList menuTexts(const char* menu) const {
        QStringList result;
        QQmlListReference items(view->find("pickers")->findChild<QObject*>(menu), "items");
        EXPECT_TRUE(items.isValid()) << menu;
        for (qsizetype i = 0; i < items.count(); ++i)
            result << items.at(i)->property("text").toString();
        return result;
    }
    void trigger(const char* menu, int index) const {
        QQmlListReference items(view->find("pickers")->findChild<QObject*>(menu), "items");
        ASSERT_LT(index, items.count()) << menu;
        ASSERT_TRUE(QMetaObject::invokeMethod(items.at(index), "triggered"));
    }

    AppViewModel& model = AppViewModel::shared();
    std::unique_ptr<ModelEffects> effects;
    std::unique_ptr<EngineScript> script;
    std::unique_ptr<ViewHarness> view;
};

TEST_F(MainPickersViewTest, displayRowNamesTheDisplayWithItsSymbol) {
    const struct {
        const char* name; // null: no display
        const char* symbol;
        const char* title;
    } cases[] = {
        {"Built-in Retina Display", "laptopcomputer", "Built-in Retina Display"},
        {"built-in retina display", "display", "built-in retina display"},
        {"DELL U2720Q", "display", "DELL U2720Q"},
        {nullptr, "laptopcomputer.slash", "No Display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.name) {
            const Screen screen =
                Screen::makeVirtual(c.name, QRect(0, 0, 1440, 900), QRect(0, 25, 1440, 875));
            Screen::injectLayout({screen}, screen);
            model.setSelectedDisplay(MVDisplay::preferred());
        } else {
            model.setSelectedDisplay(std::nullopt);
        }
        QQuickItem* label = view->item("displayLabel");
        EXPECT_EQ(label->property("symbol").toString(), c.symbol);
        EXPECT_EQ(label->property("title").toString(), c.title);
        EXPECT_EQ(property(label, "color"), c.name ? primary() : red());
    }
}

TEST_F(MainPickersViewTest, withoutADisplayTheStartButtonIsDisabledAndItsCircleInvisible) {
    QQuickItem* record = view->item("recordButton");
    QQuickItem* circle = view->item("recordSymbol");
    EXPECT_TRUE(record->isEnabled());
    EXPECT_EQ(circle->opacity(), 1.0);

    model.setSelectedDisplay(std::nullopt);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_EQ(circle->opacity(), 0.0);
    EXPECT_TRUE(circle->isVisible()); // still takes its place
    EXPECT_EQ(view->item("recordTitle")->property("text").toString(), "Start recording");
}

TEST_F(MainPickersViewTest, cameraLabelFollowsSelectionAndAvailability) {
    QQuickItem* label = view->item("cameraLabel");
    QQuickItem* warning = view->item("cameraWarning");
    EXPECT_EQ(label->property("title").toString(), "Test Camera");
    EXPECT_EQ(label->property("symbol").toString(), "video");
    EXPECT_EQ(property(label, "color"), primary());
    EXPECT_FALSE(warning->isVisible());

    model.setSelectedCamera(
        MVCamera("gone", "Old Camera", {MVAvailability::Kind::disconnected, "Disconnected"}));
    EXPECT_EQ(label->property("title").toString(), "Old Camera");
    EXPECT_EQ(property(label, "color"), dimmed(primary()));
    EXPECT_TRUE(warning->isVisible());
    EXPECT_FALSE(texts("cameraButton").contains("Disconnected")); // no status for cameras

    model.setSelectedCamera(std::nullopt);
    EXPECT_EQ(label->property("title").toString(), "No camera");
    EXPECT_EQ(label->property("symbol").toString(), "video.slash");
    EXPECT_EQ(property(label, "color"), red());
    EXPECT_FALSE(warning->isVisible());
    EXPECT_FALSE(view->item("recordButton")->isEnabled());
}

TEST_F(MainPickersViewTest, microphoneLabelShowsWhyItIsUnavailable) {
    EXPECT_TRUE(view->item("microphoneLabel")->isVisible());
    EXPECT_FALSE(view->item("noMicrophoneLabel")->isVisible());
    EXPECT_FALSE(view->item("microphoneStatus")->isVisible());
    EXPECT_FALSE(view->item("microphoneWarning")->isVisible());

    // A microphone no longer in the live list (unplugged) is not available.
    model.setSelectedMicrophone(MVMicrophone("unplugged", "USB Microphone", {}));
    EXPECT_TRUE(texts("microphoneButton").contains("USB Microphone"));
    QQuickItem* status = view->item("microphoneStatus");
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("text").toString(), "Not connected");
    EXPECT_EQ(status->property("font").value<QFont>().pixelSize(), 10);
    EXPECT_EQ(property(status, "color"), dimmed(primary()));
    EXPECT_TRUE(view->item("microphoneWarning")->isVisible());

    model.setSelectedMicrophone(std::nullopt);
    EXPECT_FALSE(view->item("microphoneLabel")->isVisible());
    QQuickItem* none = view->item("noMicrophoneLabel");
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->property("title").toString(), "No microphone");
    EXPECT_EQ(none->property("symbol").toString(), "microphone.slash");
    EXPECT_EQ(property(none, "color"), red());
    EXPECT_FALSE(view->item("microphoneWarning")->isVisible());
}

TEST_F(MainPickersViewTest, menusOfferNoneFirstThenTheLiveListsAndSetTheSelection) {
    MVSources cameras(MVSources::Source::cameras(false));
    MVSources microphones(MVSources::Source::microphones());
    ASSERT_TRUE(processEventsUntil(
        [&] { return !cameras.cameras().empty() && !microphones.microphones().empty(); }));
    QStringList cameraNames{"No camera"}, microphoneNames{"No microphone"};
    for (const MVCamera& c : cameras.cameras())
        cameraNames << c.localizedName();
    for (const MVMicrophone& m : microphones.microphones())
        microphoneNames << m.localizedName();
    ASSERT_TRUE(processEventsUntil([&] { return menuTexts("cameraMenu") == cameraNames; }))
        << menuTexts("cameraMenu").join(", ").toStdString() << " instead of "
        << cameraNames.join(", ").toStdString();
    ASSERT_TRUE(processEventsUntil([&] { return menuTexts("microphoneMenu") == microphoneNames; }))
        << menuTexts("microphoneMenu").join(", ").toStdString();

    trigger("cameraMenu", 0);
    EXPECT_EQ(model.selectedCamera(), std::nullopt);
    trigger("cameraMenu", 1);
    EXPECT_EQ(model.selectedCamera(), cameras.cameras().front());
    EXPECT_EQ(view->item("cameraLabel")->property("title").toString(),
              cameras.cameras().front().localizedName());

    trigger("microphoneMenu", 0);
    EXPECT_EQ(model.selectedMicrophone(), std::nullopt);
    trigger("microphoneMenu", 1);
    EXPECT_EQ(model.selectedMicrophone(), microphones.microphones().front());
}

TEST_F(MainPickersViewTest, aClickOnAMenuCapsuleOpensANativePopupBelowIt) {
    QQuickItem* button = view->item("microphoneButton");
    view->click(button);
    // A menu window of its own (not an item clipped to the small panel), listing the choices.
    QWidget* popup = nullptr;
    ASSERT_TRUE(processEventsUntil([&] { return (popup = QApplication::activePopupWidget()); }));
    auto* menu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->actions().isEmpty());
    EXPECT_EQ(menu->actions().front()->text(), "No microphone");
    // In the panels' own type, not the desktop's.
    const QFont panelFont = view->item("recordTitle")->property("font").value<QFont>();
    EXPECT_EQ(menu->font().family(), panelFont.family());
    const QPointF bottomLeft = button->mapToGlobal(QPointF(0, button->height()));
    EXPECT_NEAR(menu->geometry().top(), bottomLeft.y(), 2);
    menu->close();
    EXPECT_TRUE(processEventsUntil([] { return !QApplication::activePopupWidget(); }));
}

TEST_F(MainPickersViewTest, startButtonStartsAndThenStopsTheRecording) {
    QQuickItem* title = view->item("recordTitle");
    EXPECT_EQ(title->property("text").toString(), "Start recording");
    EXPECT_EQ(view->item("recordSymbol")->property("name").toString(), "circle.fill");

    view->click(view->item("recordButton"));
    ASSERT_TRUE(processEventsUntil([&] { return model.isRecording(); }));
    EXPECT_EQ(title->property("text").toString(), "Stop recording");
    EXPECT_EQ(view->item("recordSymbol")->property("name").toString(), "square.fill");
    EXPECT_TRUE(view->item("recordButton")->isEnabled());
    // The pickers show what is recorded and cannot change it meanwhile.
    EXPECT_FALSE(view->item("cameraButton")->isEnabled());
    EXPECT_FALSE(view->item("microphoneButton")->isEnabled());

    view->click(view->item("recordButton"));
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRecording() && !model.isStopping(); }));
    EXPECT_EQ(title->property("text").toString(), "Start recording");
    EXPECT_EQ(script->stops, 1);
}

// A quick start is under way before the second click of a double click comes in: that click is
// part of the start, not a Stop. Likewise a double-clicked Stop starts nothing.
TEST_F(MainPickersViewTest, aDoubleClickIsOneClickWhenTheButtonTurnsBetweenItsClicks) {
    QQuickItem* record = view->item("recordButton");
    view->click(record);
    ASSERT_TRUE(processEventsUntil([&] { return model.isRecording(); }));
    view->secondClickOfDoubleClick(record);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model.isRecording());
    EXPECT_EQ(script->stops, 0);

    view->click(record);
    ASSERT_TRUE(processEventsUntil([&] { return !model.isRecording() && !model.isStopping(); }));
    view->secondClickOfDoubleClick(record);
    QCoreApplication::processEvents();
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(script->starts, 1);
    EXPECT_EQ(script->stops, 1);
}

TEST_F(MainPickersViewTest, capsulesTakeTheAccentColourUnderThePointer) {
    QQuickItem* camera = view->item("cameraButton");
    QQuickItem* capsule = ViewHarness::findIn(camera, "capsule");
    const QRgb normal = property(capsule, "backgroundStyle");
    view->hover(camera);
    ASSERT_TRUE(processEventsUntil([&] { return camera->property("isHovering").toBool(); }));
    EXPECT_EQ(property(capsule, "backgroundStyle"),
              QGuiApplication::palette().color(QPalette::Highlight).darker(135).rgba());
    EXPECT_EQ(property(view->item("cameraLabel"), "color"), QColor(Qt::white).rgba());
    view->leave();
    ASSERT_TRUE(processEventsUntil([&] { return !camera->property("isHovering").toBool(); }));
    EXPECT_EQ(property(capsule, "backgroundStyle"), normal);
    EXPECT_EQ(property(view->item("cameraLabel"), "color"), primary());

    // The start/stop capsule is red, a darker red under the pointer.
    QQuickItem* record = view->item("recordButton");
    QQuickItem* recordCapsule = ViewHarness::findIn(record, "capsule");
    EXPECT_EQ(property(recordCapsule, "backgroundStyle"), QColor("#d70015").rgba());
    view->hover(record);
    ASSERT_TRUE(processEventsUntil([&] { return record->property("isHovering").toBool(); }));
    EXPECT_EQ(property(recordCapsule, "backgroundStyle"), QColor("#b00012").rgba());
}

// WCAG contrast of `text` over `fill` over the panel's window colour (alpha composited).
double contrastOnPanel(QColor text, QColor fill) {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    const auto over = [](QColor top, QColor below) {
        const double a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a),
                                top.greenF() * a + below.greenF() * (1 - a),
                                top.blueF() * a + below.blueF() * (1 - a));
    };
    const auto luminance = [](QColor c) {
        const auto lin = [](double v) {
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
    };
    const QColor background = over(fill, window);
    const double a = luminance(over(text, background)), b = luminance(background);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A disabled start looks disabled: a grey capsule, dimmed text, no hover look. Enabled or not,
// hovered or not, its text keeps a contrast of 4.5:1.
TEST_F(MainPickersViewTest, theStartButtonLooksDisabledAndKeepsItsTextReadable) {
    QQuickItem* record = view->item("recordButton");
    QQuickItem* capsule = ViewHarness::findIn(record, "capsule");
    const auto contrast = [&] {
        return contrastOnPanel(record->property("labelColor").value<QColor>(),
                               capsule->property("backgroundStyle").value<QColor>());
    };
    EXPECT_GE(contrast(), 4.5) << "enabled";
    view->settle();
    view->hover(view->item("cameraButton"));
    view->hover(record);
    ASSERT_TRUE(processEventsUntil([&] { return record->property("isHovering").toBool(); }));
    EXPECT_GE(contrast(), 4.5) << "hovered";

    model.setSelectedCamera(std::nullopt);
    EXPECT_FALSE(record->isEnabled());
    EXPECT_FALSE(record->property("isHovering").toBool()) << "a disabled button does not react";
    const QColor fill = capsule->property("backgroundStyle").value<QColor>();
    EXPECT_LT(fill.alphaF(), 0.2) << "a plain grey capsule, not red";
    EXPECT_EQ(property(record, "labelColor"), dimmed(primary()));
    EXPECT_GE(contrast(), 4.5) << "disabled";
    view->leave();
}

// A disabled start says why under the pointer (it takes no hover itself) and to assistive
// technology.
TEST_F(MainPickersViewTest, theDisabledStartNamesWhatIsMissing) {
    QQuickItem* record = view->item("recordButton");
    EXPECT_EQ(record->property("missing").toString(), "");
    // One after another, each more important than the one before: the first that is missing
    // is named.
    const std::pair<std::function<void()>, const char*> cases[] = {
        {[&] { model.setSelectedMicrophone(std::nullopt); }, "Choose a microphone to record"},
        {[&] { model.setSelectedCamera(MVCamera("unplugged", "USB Camera", {})); },
         "The camera is not available"},
        {[&] { model.setSelectedCamera(std::nullopt); }, "Choose a camera to record"},
        {[&] { model.setSelectedDisplay(std::nullopt); }, "No display to record"},
    };
    for (const auto& [change, text] : cases) {
        SCOPED_TRACE(text);
        view->leave();
        ASSERT_TRUE(processEventsUntil([] { return !QToolTip::isVisible(); }));
        change();
        EXPECT_FALSE(record->isEnabled());
        EXPECT_EQ(record->property("missing").toString(), text);
        view->hover(record);
        ASSERT_TRUE(processEventsUntil([] { return QToolTip::isVisible(); }));
        EXPECT_EQ(QToolTip::text(), text);
    }
    view->leave();
}

// Device names come from the devices: markup in them is shown as written, and a huge one is cut
// before it reaches a Text.
TEST_F(MainPickersViewTest, deviceNamesArePlainTextOfBoundedLength) {
    const QString markup = R"(<a href="file:///etc/passwd">CLICK-ME</a>)";
    model.setSelectedCamera(MVCamera("test-camera", markup, {}));
    model.setSelectedMicrophone(MVMicrophone("test-microphone", QString(900 * 1024, u'm'), {}));
    view->settle();
    QQuickItem* cameraText = nullptr;
    QQuickItem* microphoneText = nullptr;
    for (QQuickItem* text : view->root()->findChildren<QQuickItem*>()) {
        const QString shown = text->property("text").toString();
        if (shown == markup)
            cameraText = text;
        if (shown.startsWith("mmmm"))
            microphoneText = text;
    }
    ASSERT_NE(cameraText, nullptr);
    EXPECT_EQ(cameraText->property("textFormat").toInt(), 0) << "Text.PlainText";
    ASSERT_NE(microphoneText, nullptr);
    EXPECT_EQ(microphoneText->property("textFormat").toInt(), 0) << "Text.PlainText";
    EXPECT_LE(microphoneText->property("text").toString().size(), 200);
}

// A long device name is cut short in its capsule (the full name is in the menu and the
// tool-tip): the panel grows only up to its bound.
TEST_F(MainPickersViewTest, longDeviceNamesAreElidedAndDoNotWidenThePanel) {
    view->settle();
    const double width = view->root()->implicitWidth();
    const QString longName =
        QString("Microphone with a rather long name, 60 characters in all").leftJustified(60, u'.');
    model.setSelectedMicrophone(MVMicrophone("test-microphone", longName, {}));
    model.setSelectedCamera(MVCamera("test-camera", longName, {}));
    view->settle();
    EXPECT_LE(view->root()->implicitWidth(), 340 + 2 * 16) << "from " << width;
    EXPECT_TRUE(view->item("cameraLabel")->property("truncated").toBool());
    QQuickItem* name = nullptr;
    for (QQuickItem* text : view->item("microphoneLabel")->findChildren<QQuickItem*>())
        if (text->property("text").toString() == longName)
            name = text;
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(name->property("truncated").toBool());
}

} // namespace
