#pragma once

#include <QIcon>
#include <QString>

// Icons by freedesktop theme name, then a second name, then one of our own SVGs; cached.
namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName = {},
    const QString &resource = {});

} // namespace Icons
