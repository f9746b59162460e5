#include "Mivolt/MVSources.h"

#include "engine/devices/DeviceRegistry.h"

MVSources::MVSources(QObject* parent)
    : MVSources(Source{}, parent) {}

MVSources::MVSources(Source source, QObject* parent)
    : QObject(parent)
    , source_(source) {
    DeviceRegistry& registry = DeviceRegistry::shared();
    connect(&registry, &DeviceRegistry::camerasChanged, this, [this] {
        if (source_.kind == Cameras)
            emit wrappedValueChanged();
    });
    connect(&registry, &DeviceRegistry::microphonesChanged, this, [this] {
        if (source_.kind == Microphones)
            emit wrappedValueChanged();
    });
}

void MVSources::setKind(Kind kind) {
    if (kind == source_.kind)
        return;
    source_.kind = kind;
    emit kindChanged();
    emit wrappedValueChanged();
}

void MVSources::setIncludeDeskView(bool include) {
    if (include == source_.includeDeskView)
        return;
    source_.includeDeskView = include;
    emit kindChanged();
    emit wrappedValueChanged();
}

QVariantList MVSources::wrappedValue() const {
    QVariantList values;
    if (source_.kind == Cameras)
        for (const MVCamera& c : cameras())
            values.append(QVariant::fromValue(c));
    else
        for (const MVMicrophone& m : microphones())
            values.append(QVariant::fromValue(m));
    return values;
}

std::vector<MVCamera> MVSources::cameras() const {
    if (source_.kind != Cameras)
        return {};
    return DeviceRegistry::shared().cameras(source_.includeDeskView);
}

std::vector<MVMicrophone> MVSources::microphones() const {
    if (source_.kind != Microphones)
        return {};
    return DeviceRegistry::shared().microphones();
}
