#pragma once

#include "engine/display/DisplayCapture.h"

// The display of a recording on an X11 session: the display's part of the X screen, through our
// own display source (mivoltdisplaysrc, XDisplaySource), with the input event log beside it.
class XDisplayCapture : public DisplayCapture {
    Q_OBJECT

public:
    XDisplayCapture(const MVDisplay& display, bool showsCursor);

    ElementHandle makeSource(bool excludesCurrentProcess) const override;
    QRect region() const override { return region_; }
    QString displayID() const override { return id_; }
    QString displayName() const override { return name_; }
    QStringList warnings(bool excludingAsked, bool excluded) const override;
    bool logsInputEvents() const override { return true; }

private:
    QRect region_;
    QString id_;
    QString name_;
    bool showsCursor_;
};
