#pragma once

#include <QString>
#include <QStringList>

// Whether scripts/with-test-services brought up the named service ("x11", "dbus", "keyring",
// "pulse"); it lists them in KESTOVA_TEST_SERVICES.
inline bool testServiceUp(const QString &name)
{
    return qEnvironmentVariable("KESTOVA_TEST_SERVICES").split(u' ').contains(name);
}
