#include "icons.h"

#include <QHash>
#include <QPainter>
#include <QStandardPaths>

namespace Icons {

QIcon get(const QString &themeName, const QString &fallbackName, const QString &resource)
{
    static QHash<QString, QIcon> cache;
    // Platforms without a desktop theme (the offscreen one of the tests, bare X servers) search
    // only the resources; the installed freedesktop themes, Adwaita among them, are used there.
    static const bool prepared = [] {
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList installed = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
            QStringLiteral("icons"), QStandardPaths::LocateDirectory);
        for (const QString &dir : installed) {
            if (!paths.contains(dir))
                paths.append(dir);
        }
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        // A bare X server's theme is "hicolor", which has almost no symbols.
        if (QIcon::fallbackThemeName().isEmpty()
            || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    Q_UNUSED(prepared)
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

QPixmap tinted(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio)
{
    QPixmap shape = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (shape.isNull())
        return shape;
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(), shape.deviceIndependentSize()), colour);
    painter.end();
    return shape;
}

} // namespace Icons
