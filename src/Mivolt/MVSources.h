#pragma once

#include "Mivolt/MVCamera.h"
#include "Mivolt/MVMicrophone.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <vector>

// A live list of cameras or of microphones. It follows devices as they are plugged in and out and
// signals every change, so a view that shows `wrappedValue` is always current.
//
// C++: MVSources(MVSources::Source::cameras(false)); QML: MVSources { kind: MVSources.Cameras }.
class MVSources : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(
        bool includeDeskView READ includeDeskView WRITE setIncludeDeskView NOTIFY kindChanged)
    // MVCamera or MVMicrophone values, in the order the system lists them.
    Q_PROPERTY(QVariantList wrappedValue READ wrappedValue NOTIFY wrappedValueChanged)

public:
    enum Kind { Cameras, Microphones };
    Q_ENUM(Kind)

    struct Source {
        Kind kind = Cameras;
        bool includeDeskView = false;
        static Source cameras(bool includeDeskView) { return {Cameras, includeDeskView}; }
        static Source microphones() { return {Microphones, false}; }
    };

    explicit MVSources(QObject* parent = nullptr);
    explicit MVSources(Source source, QObject* parent = nullptr);

    Kind kind() const { return source_.kind; }
    void setKind(Kind kind);
    bool includeDeskView() const { return source_.includeDeskView; }
    void setIncludeDeskView(bool include);

    QVariantList wrappedValue() const;
    std::vector<MVCamera> cameras() const;
    std::vector<MVMicrophone> microphones() const;

signals:
    void kindChanged();
    void wrappedValueChanged();

private:
    Source source_;
};
