#include "Mivolt/MVMicrophone.h"

std::optional<MVMicrophone> MVMicrophone::preferred()
{
    return std::nullopt;
}
