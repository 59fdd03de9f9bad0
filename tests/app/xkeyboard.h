#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <xcb/xcb.h>

// Real key presses on the X server (its XTEST extension), delivered to whichever window has the
// keyboard focus exactly as a student's keyboard would: through the server, Qt's X11 platform,
// its shortcuts and its focus handling.
class XKeyboard
{
public:
    explicit XKeyboard(xcb_connection_t *connection);

    // Whether the server offers XTEST and the keyboard map was read.
    bool isReady() const { return m_ready; }
    // Presses and releases one key with its modifiers (Ctrl, Shift, Alt): Tab, Return, Space,
    // Escape, the arrows, F1-F12, Menu, letters, digits and punctuation; "Ctrl+?" presses Shift
    // too where "?" needs it. False when the server has no key for it.
    bool press(const QKeySequence &keys);
    // Types plain text (letters, digits, spaces, punctuation).
    bool type(const QString &text);

private:
    struct Key
    {
        xcb_keycode_t code = 0;
        bool shifted = false;
    };
    Key keyFor(xcb_keysym_t keysym) const;
    bool pressKeysym(xcb_keysym_t keysym, Qt::KeyboardModifiers modifiers);
    void send(uint8_t type, xcb_keycode_t code);

    xcb_connection_t *m_connection;
    bool m_ready = false;
    xcb_keycode_t m_minKeycode = 0;
    int m_perKeycode = 0;
    QList<xcb_keysym_t> m_map;
};
