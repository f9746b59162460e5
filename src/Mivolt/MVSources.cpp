#include "Mivolt/MVSources.h"

MVSources::MVSources(QObject* parent)
    : QObject(parent)
{
}

MVSources::MVSources(Source source, QObject* parent)
    : QObject(parent)
    , source_(source)
{
}

void MVSources::setKind(Kind kind)
{
    source_.kind = kind;
    emit kindChanged();
}

void MVSources::setIncludeDeskView(bool include)
{
    source_.includeDeskView = include;
    emit kindChanged();
}

QVariantList MVSources::wrappedValue() const
{
    return {};
}

std::vector<MVCamera> MVSources::cameras() const
{
    return {};
}

std::vector<MVMicrophone> MVSources::microphones() const
{
    return {};
}
