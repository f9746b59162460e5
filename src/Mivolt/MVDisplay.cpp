#include "Mivolt/MVDisplay.h"

std::optional<MVDisplay> MVDisplay::preferred()
{
    auto all = displays();
    if (all.empty())
        return std::nullopt;
    return all.front();
}

std::vector<MVDisplay> MVDisplay::displays()
{
    return {};
}

std::optional<MVDisplay> MVDisplay::withID(quint32 id)
{
    for (const MVDisplay& d : displays())
        if (d.id() == id)
            return d;
    return std::nullopt;
}
