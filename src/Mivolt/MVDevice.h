#pragma once

#include "Mivolt/MVAvailability.h"

#include <QObject>
#include <QString>

// What cameras and microphones have in common: an id that is stable while the device is
// plugged in, the name the system gives it, and whether it can be recorded now.
class MVDevice {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString localizedName READ localizedName CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(QString availabilityStatus READ availabilityStatus CONSTANT)

public:
    MVDevice() = default;
    MVDevice(QString id, QString localizedName, MVAvailability availability)
        : id_(std::move(id))
        , localizedName_(std::move(localizedName))
        , availability_(std::move(availability)) {}

    QString id() const { return id_; }
    QString localizedName() const { return localizedName_; }
    MVAvailability availability() const { return availability_; }
    bool isAvailable() const { return availability_.isAvailable(); }
    QString availabilityStatus() const { return availability_.status; }

    bool operator==(const MVDevice& other) const { return id_ == other.id_; }

private:
    QString id_;
    QString localizedName_;
    MVAvailability availability_;
};
