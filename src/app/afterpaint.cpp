#include "afterpaint.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// Sees every event of the application until one paints inside its widget; it lives as a child
// of that widget, so it goes with it.
class PaintWatch : public QObject
{
public:
    PaintWatch(QWidget *widget, std::function<void()> work)
        : QObject(widget)
        , m_widget(widget)
        , m_work(std::move(work))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_done || !watched->isWidgetType())
            return false;
        auto *painted = static_cast<QWidget *>(watched);
        if (painted != m_widget && !m_widget->isAncestorOf(painted))
            return false;
        m_done = true;
        qApp->removeEventFilter(this);
        // Queued behind the rest of this paint and its flush to the screen.
        QMetaObject::invokeMethod(
            m_widget,
            [work = std::move(m_work)] {
                if (work)
                    work();
            },
            Qt::QueuedConnection);
        deleteLater();
        return false;
    }

private:
    QWidget *m_widget;
    std::function<void()> m_work;
    bool m_done = false;
};

} // namespace

namespace AfterPaint {

void run(QWidget *widget, std::function<void()> work)
{
    new PaintWatch(widget, std::move(work));
}

} // namespace AfterPaint
