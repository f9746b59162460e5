#include "MivoltApp/LaunchView.h"

#include "MivoltApp/AuxiliaryApplication.h"
#include "MivoltApp/StoredPermissions.h"
#include "Platform/ApplicationMenu.h"
#include "Platform/DisplayText.h"
#include "Platform/SymbolImage.h"
#include "Platform/Workspace.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace MivoltApp {

namespace {

QFont largeTitle(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 2.1);
    return font;
}

} // namespace

LaunchView::LaunchView(QString productPage, QString velnorExecutable, QWidget* parent)
    : QMainWindow(parent)
    , productPage_(std::move(productPage))
    , velnorExecutable_(std::move(velnorExecutable)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("MivoltApp"));
    menuBar()->addMenu(&ApplicationMenu::shared());

    auto* frame = new QWidget;
    // At least this size; larger where the fonts are (a 2x desktop), so that nothing in the
    // column is squeezed, the globe at its top least of all.
    frame->setMinimumSize(300, 200);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignHCenter);

    auto* globe = new QLabel;
    const int titleHeight = QFontMetrics(largeTitle(font())).height();
    if (const auto symbol = SymbolImage::systemSymbol(QStringLiteral("globe"), tr("Globe")))
        globe->setPixmap(symbol->icon(palette().color(QPalette::Highlight))
                             .pixmap(QSize(titleHeight, titleHeight) * 1.3));
    globe->setAlignment(Qt::AlignCenter);
    globe->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column->addWidget(globe);

    auto* title = new QLabel(QStringLiteral("MivoltApp"));
    title->setFont(largeTitle(font()));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addSpacing(10);
    auto* pick = new QLabel(tr("Pick a demo style"));
    pick->setAlignment(Qt::AlignCenter);
    column->addWidget(pick);
    column->addSpacing(10);

    openVelnor_ = new QPushButton(tr("Open Velnor Style"));
    openHalvex_ = new QPushButton(tr("Open Halvex Style"));
    column->addWidget(openVelnor_, 0, Qt::AlignHCenter);
    column->addWidget(openHalvex_, 0, Qt::AlignHCenter);
    column->addStretch(1);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(4);
    footer->setContentsMargins(0, 4, 0, 0);
    footer->addWidget(new QLabel(tr("More info:")));
    moreInfo_ = new QPushButton(productPage_);
    moreInfo_->setFlat(true);
    moreInfo_->setCursor(Qt::PointingHandCursor);
    QPalette link = moreInfo_->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    moreInfo_->setPalette(link);
    footer->addWidget(moreInfo_);
    footer->addStretch(1);
    settings_ = new QToolButton;
    settings_->setAutoRaise(true);
    settings_->setPopupMode(QToolButton::InstantPopup);
    settings_->setToolTip(tr("Settings"));
    if (const auto gear = SymbolImage::systemSymbol(QStringLiteral("gear"), tr("Settings")))
        settings_->setIcon(gear->icon());
    else
        settings_->setText(tr("Settings"));
    auto* settingsMenu = new QMenu(settings_);
    settingsMenu->addAction(tr("Reset permissions"), this, &LaunchView::resetPermissions);
    settings_->setMenu(settingsMenu);
    footer->addWidget(settings_);
    column->addLayout(footer);

    auto* page = new QWidget;
    auto* padding = new QVBoxLayout(page);
    padding->addWidget(frame, 0, Qt::AlignCenter);
    setCentralWidget(page);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(openVelnor_, &QPushButton::clicked, this, &LaunchView::openVelnorStyle);
    connect(openHalvex_, &QPushButton::clicked, this, &LaunchView::openHalvexStyle);
    connect(moreInfo_, &QPushButton::clicked, this, &LaunchView::openMoreInfo);
    openVelnor_->setFocus();
}

QProcess* LaunchView::openVelnorStyle() {
    return AuxiliaryApplication::open(velnorExecutable_);
}

void LaunchView::openMoreInfo() {
    const QUrl page(QStringLiteral("https://") + productPage_);
    Workspace::open(page, [view = QPointer<LaunchView>(this), page](bool opened) {
        if (opened || !view)
            return;
        // Without a browser the link would do nothing at all: say so, and where it leads.
        auto* box = new QMessageBox(QMessageBox::Warning, tr("More info"),
                                    tr("The page could not be opened"), QMessageBox::Ok, view);
        box->setInformativeText(tr("No browser opened it. The address is %1").arg(page.toString()));
        DisplayText::makePlain(*box);
        box->setTextInteractionFlags(Qt::TextSelectableByMouse);
        connect(box, &QMessageBox::finished, box, &QObject::deleteLater);
        box->open();
    });
}

void LaunchView::resetPermissions() {
    auto* box = new QMessageBox(QMessageBox::Question, tr("Reset permissions"),
                                tr("Forget the stored permissions?"),
                                QMessageBox::Reset | QMessageBox::Cancel, this);
    box->setInformativeText(tr("The preferred camera and microphone and any stored screen "
                               "recording grant are forgotten; the permissions are asked for "
                               "again when they are needed."));
    box->setDefaultButton(QMessageBox::Cancel);
    // A dialog is only hidden when answered, so it deletes itself then.
    connect(box, &QMessageBox::finished, this, [box](int) {
        if (box->clickedButton() == box->button(QMessageBox::Reset))
            StoredPermissions::forget();
        box->deleteLater();
    });
    box->open();
}

} // namespace MivoltApp
