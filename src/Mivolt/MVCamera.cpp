#include "Mivolt/MVCamera.h"

std::optional<MVCamera> MVCamera::preferred()
{
    return std::nullopt;
}
