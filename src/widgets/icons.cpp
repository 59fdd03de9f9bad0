/*
 * Looks icons up by name with fallbacks and can wrap them in an engine that recolours their shape
 * when they are drawn. The lookup and the symbols by name each keep a cache for the life of the
 * process, and each engine keeps a small one of finished pixmaps. Cached symbols still follow the
 * theme, because the engine reads the application palette on every request and not when it is
 * built.
 */
#include "icons.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStandardPaths>

namespace Icons {

namespace {

// Paints the shape of another icon in the palette's colour for the mode.
class SymbolEngine : public QIconEngine
{
public:
    SymbolEngine(const QIcon &shape, QPalette::ColorRole role)
        : m_shape(shape)
        , m_role(role)
    { }

    QColor colourFor(QIcon::Mode mode) const
    {
        // Read afresh on each call; storing the palette or the colour would freeze the symbol in
        // the theme it was created under. The role given to the engine counts only in the default
        // case.
        const QPalette palette = QApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Active, m_role);
        }
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QColor colour = colourFor(mode);
        // The mode is left out because it affects the result through the colour alone. Having the
        // colour in the key means a palette change misses the old entries instead of returning a
        // stale tint.
        const QString key = QStringLiteral("%1x%2|%3|%4")
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(state))
                                .arg(colour.rgba());
        if (auto it = m_cache.constFind(key); it != m_cache.constEnd())
            return *it;
        // A ratio of 1.0 makes `size` a count of device pixels; paint() has already multiplied by
        // the screen's ratio.
        QPixmap shape = m_shape.pixmap(size, 1.0, QIcon::Normal, state);
        if (!shape.isNull()) {
            QPainter painter(&shape);
            // SourceIn keeps the shape's alpha and replaces its colour, so antialiased edges
            // survive.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(shape.rect(), colour);
        }
        // Bounds the cache, which would otherwise grow with each size and colour: it reaches 33
        // entries, and the next miss empties it before inserting.
        if (m_cache.size() > 32)
            m_cache.clear();
        m_cache.insert(key, shape);
        return shape;
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        // A 16x16 rect at ratio 2 asks for 32x32 pixels, which are then marked with ratio 2. That
        // marking detaches this copy, so the cached pixmap keeps ratio 1.
        QPixmap shape = pixmap(rect.size() * ratio, mode, state);
        shape.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, shape);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_shape.actualSize(size, mode, state);
    }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_shape.availableSizes(mode, state);
    }

    bool isNull() override { return m_shape.isNull(); }
    QIconEngine *clone() const override { return new SymbolEngine(*this); }
    QString key() const override { return QStringLiteral("KestovaSymbol"); }

private:
    QIcon m_shape;
    QPalette::ColorRole m_role;
    QHash<QString, QPixmap> m_cache;
};

} // namespace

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
    // An icon that was not found is stored too, so a failed search is not repeated; a theme
    // installed or chosen later does not replace entries already here.
    cache.insert(key, icon);
    return icon;
}

QIcon symbol(const QString &themeName, const QString &fallbackName, const QString &resource)
{
    static QHash<QString, QIcon> cache;
    const QString key = themeName + u'|' + fallbackName + u'|' + resource;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const QIcon icon = symbol(get(themeName, fallbackName, resource));
    cache.insert(key, icon);
    return icon;
}

QIcon symbol(const QIcon &shape, QPalette::ColorRole role)
{
    // QIcon takes ownership of the engine. A null shape gives a plain null icon, so callers can
    // still test isNull().
    return shape.isNull() ? QIcon() : QIcon(new SymbolEngine(shape, role));
}

QPixmap tinted(const QIcon &icon, const QColor &colour, int size, qreal devicePixelRatio)
{
    QPixmap shape = icon.pixmap(QSize(size, size), devicePixelRatio);
    if (shape.isNull())
        return shape;
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // The painter works in logical units: size 16 at ratio 2 is a 32 pixel pixmap filled by a
    // 16x16 rect. Unlike a symbol, the result keeps its colour when the theme changes.
    painter.fillRect(QRectF(QPointF(), shape.deviceIndependentSize()), colour);
    painter.end();
    return shape;
}

} // namespace Icons
