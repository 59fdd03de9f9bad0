#include "theme.h"

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>

namespace Theme {

namespace {

// A window that is never shown: every top-level widget hears of a new application palette.
class Watcher : public QWidget
{
public:
    static Watcher &instance()
    {
        static QPointer<Watcher> watcher;
        if (!watcher)
            watcher = new Watcher;
        return *watcher;
    }

    void add(QObject *context, std::function<void()> apply)
    {
        m_followers.append({ context, std::move(apply) });
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange) {
            m_followers.removeIf([](const Follower &f) { return f.context.isNull(); });
            // A copy: an apply may add followers (a page rebuilt in its new colours).
            const QList<Follower> followers = m_followers;
            for (const Follower &f : followers) {
                if (f.context)
                    f.apply();
            }
        }
        return QWidget::event(event);
    }

private:
    Watcher() { setAttribute(Qt::WA_DontShowOnScreen); }

    struct Follower
    {
        QPointer<QObject> context;
        std::function<void()> apply;
    };
    QList<Follower> m_followers;
};

} // namespace

void follow(QObject *context, std::function<void()> apply)
{
    apply();
    Watcher::instance().add(context, std::move(apply));
}

} // namespace Theme
