#include "icons.h"

#include <QHash>

namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName, const QString &resource)
{
    static QHash<QString, QIcon> cache;
    const QString key = themeName + u'|' + fallbackName + u'|' + resource;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull() && !fallbackName.isEmpty())
        icon = QIcon::fromTheme(fallbackName);
    if (icon.isNull() && !resource.isEmpty())
        icon = QIcon(resource);
    cache.insert(key, icon);
    return icon;
}

} // namespace Icons
