#pragma once

#include <QCoreApplication>
#include <QString>

// The translations of one context for code outside a QObject: `constexpr Translator
// tr("MVRecorder");` at the top of a source file, then tr("text") as in a QObject.
class Translator {
public:
    constexpr explicit Translator(const char* context)
        : context_(context) {}
    QString operator()(const char* text) const {
        return QCoreApplication::translate(context_, text);
    }

private:
    const char* context_;
};
