#pragma once

#include "Mivolt/MVAvailability.h"
#include "Platform/Screen.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>
#include <vector>

// A display that can be recorded: one screen of the desktop.
class MVDisplay {
    Q_GADGET
    Q_PROPERTY(quint32 id READ id CONSTANT)
    Q_PROPERTY(QString localizedName READ localizedName CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)

public:
    MVDisplay() = default;

    // The display to offer first: the one of the primary screen.
    static std::optional<MVDisplay> preferred();
    // Every display, in the order of the platform's screens (the primary first).
    static std::vector<MVDisplay> displays();
    static std::optional<MVDisplay> withID(quint32 id);

    // Stable per output across runs (derived from the output's name).
    quint32 id() const { return id_; }
    QString localizedName() const { return localizedName_; }
    MVAvailability availability() const { return availability_; }
    bool isAvailable() const { return availability_.isAvailable(); }
    std::optional<Screen> screen() const { return screen_; }

    bool operator==(const MVDisplay& other) const { return id_ == other.id_; }

private:
    quint32 id_ = 0;
    QString localizedName_;
    MVAvailability availability_;
    std::optional<Screen> screen_;
};
Q_DECLARE_METATYPE(MVDisplay)
