#pragma once

#include <QString>

#include <optional>

// The environment variables by which tests and demonstrations set up the SDK's test doubles,
// read here and nowhere else (each at every call: a test may change them between recordings).
namespace TestEnvironment {

// MIVOLT_TEST_DEVICES=1: the test camera and microphone are listed (DeviceRegistry) and
// their permissions granted (SystemAuthorization).
bool testDevices();

// MIVOLT_TEST_AUTHORIZATION: the permission statuses scripted for ScriptedAuthorization; none
// when the variable is not set.
constexpr const char* authorizationVariable = "MIVOLT_TEST_AUTHORIZATION";
std::optional<QString> authorizationScript();

// MIVOLT_TEST_FAILURE: the failure a recorder with test devices produces (TestFailureEngine);
// empty when none.
QString failure();

} // namespace TestEnvironment
