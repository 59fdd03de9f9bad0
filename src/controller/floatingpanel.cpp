/*
 * Wraps the panel's view in a frameless-focus tool window and handles its placement, dragging and
 * hiding. The constructor sizes the window before working out its first position. showPanel() sets
 * the X11 workspace properties while the window is still hidden, then shows and raises it.
 */
#include "floatingpanel.h"

#include "floatingpanelview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace {

// Waits for the X server's reply. The 0 asks the server to create a missing atom; the reply
// belongs to the caller and is freed here. A failed request yields XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

} // namespace

FloatingPanel::FloatingPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    , m_view(new FloatingPanelView(this))
{
    setWindowTitle(QStringLiteral("Kestova"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Exactly as large as its content, which has a fixed size: the window manager cannot
    // squeeze the parts into each other.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Gives the window its real size now, since initialPosition() needs the height before the
    // first show.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(initialPosition(screen->availableGeometry(), frameSize()));
    else
        move(0, 0);
}

// The x offset is fixed and ignores panel.width(): a 300 wide panel keeps a gap of 20. On a
// 1920x1080 area at the origin, a 300x250 panel goes to (1600, 810).
QPoint FloatingPanel::initialPosition(const QRect &available, const QSize &panel)
{
    return { available.x() + available.width() - 320,
        available.y() + available.height() - 20 - panel.height() };
}

void FloatingPanel::showPanel()
{
    if (!isVisible())
        makeSticky();
    show();
    raise();
}

void FloatingPanel::hidePanel()
{
    hide();
}

// On every workspace where the window manager honours EWMH; set before the window is mapped.
void FloatingPanel::makeSticky()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Without an X11 connection, as on Wayland, there are no such properties to set.
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t *connection = x11->connection();
    // winId() creates the native window if it has none yet, so the properties have something to
    // attach to.
    const auto window = xcb_window_t(winId());
    // The EWMH value for "all desktops".
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
        atom(connection, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    const xcb_atom_t states[]
        = { atom(connection, "_NET_WM_STATE_STICKY"), atom(connection, "_NET_WM_STATE_ABOVE") };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
        atom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(connection);
}

// Refusing the event stops Qt's own close handling, so hiding is done by hand.
void FloatingPanel::closeEvent(QCloseEvent *event)
{
    event->ignore();
    hide();
}

void FloatingPanel::mousePressEvent(QMouseEvent *event)
{
    // Measured from the frame's corner because move() places the frame too. A press at (1650, 830)
    // on a panel at (1600, 810) stores (50, 20).
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void FloatingPanel::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragOffset && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *m_dragOffset);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent *)
{
    m_dragOffset.reset();
}
