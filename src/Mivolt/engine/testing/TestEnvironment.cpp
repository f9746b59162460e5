#include "engine/testing/TestEnvironment.h"

bool TestEnvironment::testDevices() {
    return qEnvironmentVariable("MIVOLT_TEST_DEVICES") == QLatin1String("1");
}

std::optional<QString> TestEnvironment::authorizationScript() {
    if (!qEnvironmentVariableIsSet(authorizationVariable))
        return std::nullopt;
    return qEnvironmentVariable(authorizationVariable);
}

QString TestEnvironment::failure() {
    return qEnvironmentVariable("MIVOLT_TEST_FAILURE");
}
