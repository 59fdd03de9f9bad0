/*
 * Turns Qt keys and text into XTEST key events on an X connection. The constructor reads the
 * server's keyboard map once, and keyFor() searches that copy, so a layout changed later is not
 * noticed. press() and type() both translate to a keysym and end in pressKeysym(), which finds the
 * keycode, wraps it in its modifiers and sends it.
 */
#include "xkeyboard.h"

#include <QCoreApplication>

#include <xcb/xtest.h>

#include <cstdlib>

namespace {

// X keysyms of the keys Qt names (X11/keysymdef.h).
xcb_keysym_t keysymFor(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Tab:
        return 0xff09;
    case Qt::Key_Backtab:
        return 0xff09;
    case Qt::Key_Return:
        return 0xff0d;
    case Qt::Key_Enter:
        return 0xff8d;
    case Qt::Key_Escape:
        return 0xff1b;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Left:
        return 0xff51;
    case Qt::Key_Up:
        return 0xff52;
    case Qt::Key_Right:
        return 0xff53;
    case Qt::Key_Down:
        return 0xff54;
    case Qt::Key_Menu:
        return 0xff67;
    case Qt::Key_Delete:
        return 0xffff;
    default:
        break;
    }
    // Both ranges are consecutive, so F5 gives 0xffbe + 4 = 0xffc2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return 0xffbe + (qtKey - Qt::Key_F1);
    // Qt's letter keys have upper-case codes. They become lower-case keysyms so that a plain
    // letter does not bring Shift with it, and this must come before the Latin-1 range below,
    // which also covers 'A' to 'Z'.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return xcb_keysym_t('a' + (qtKey - Qt::Key_A));
    if (qtKey >= 0x20 && qtKey < 0x7f)
        return xcb_keysym_t(qtKey); // digits and punctuation are their Latin-1 codes
    return 0;
}

constexpr xcb_keysym_t shiftKeysym = 0xffe1;
constexpr xcb_keysym_t controlKeysym = 0xffe3;
constexpr xcb_keysym_t altKeysym = 0xffe9;

} // namespace

XKeyboard::XKeyboard(xcb_connection_t *connection)
    : m_connection(connection)
{
    // Each early return leaves m_ready false, and pressKeysym() then refuses every key.
    if (!m_connection)
        return;
    xcb_test_get_version_reply_t *version = xcb_test_get_version_reply(
        m_connection, xcb_test_get_version(m_connection, 2, 1), nullptr);
    if (!version)
        return;
    std::free(version);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    m_minKeycode = setup->min_keycode;
    // X keycodes lie between 8 and 255, so the count is at most 248 and fits the uint8_t below.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(m_connection,
        xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return;
    m_perKeycode = mapping->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(mapping); ++i)
        m_map.append(keysyms[i]);
    std::free(mapping);
    m_ready = m_perKeycode > 0;
}

// The map is a flat table with m_perKeycode keysyms per keycode; column 0 is the plain key, column
// 1 the key with Shift. With 7 per keycode and a lowest keycode of 8, index 211 is 30 * 7 + 1:
// keycode 38, shifted. Column 0 is searched first, so a keysym found in both needs no Shift. Code
// 0 means not found.
XKeyboard::Key XKeyboard::keyFor(xcb_keysym_t keysym) const
{
    for (int column : { 0, 1 }) {
        for (qsizetype i = column; i < m_map.size(); i += m_perKeycode) {
            if (m_map.at(i) == keysym)
                return { xcb_keycode_t(m_minKeycode + i / m_perKeycode), column == 1 };
        }
    }
    return {};
}

void XKeyboard::send(uint8_t type, xcb_keycode_t code)
{
    xcb_test_fake_input(m_connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

bool XKeyboard::pressKeysym(xcb_keysym_t keysym, Qt::KeyboardModifiers modifiers)
{
    const Key key = keyFor(keysym);
    if (!m_ready || !key.code)
        return false;
    QList<xcb_keycode_t> held;
    if (modifiers & Qt::ControlModifier)
        held.append(keyFor(controlKeysym).code);
    if (modifiers & Qt::AltModifier)
        held.append(keyFor(altKeysym).code);
    // One Shift serves both reasons, so it is never pressed twice.
    if ((modifiers & Qt::ShiftModifier) || key.shifted)
        held.append(keyFor(shiftKeysym).code);
    for (xcb_keycode_t code : held)
        send(XCB_KEY_PRESS, code);
    send(XCB_KEY_PRESS, key.code);
    send(XCB_KEY_RELEASE, key.code);
    // Released in reverse: Ctrl+Shift goes down as Ctrl, Shift and comes up as Shift, Ctrl.
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        send(XCB_KEY_RELEASE, *it);
    // xcb buffers requests; without the flush the events could wait in this process.
    xcb_flush(m_connection);
    return true;
}

bool XKeyboard::press(const QKeySequence &keys)
{
    if (keys.isEmpty())
        return false;
    // Only the first combination of a sequence is sent.
    const QKeyCombination combination = keys[0];
    Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    // Backtab shares Tab's keysym, so Shift is what tells them apart.
    if (combination.key() == Qt::Key_Backtab)
        modifiers |= Qt::ShiftModifier;
    const xcb_keysym_t keysym = keysymFor(combination.key());
    return keysym && pressKeysym(keysym, modifiers);
}

bool XKeyboard::type(const QString &text)
{
    for (const QChar c : text) {
        const xcb_keysym_t keysym
            = c.isUpper() ? xcb_keysym_t(c.unicode()) : xcb_keysym_t(c.toLower().unicode());
        Key key = keyFor(keysym);
        // Reached when the map lists no upper-case keysym for the letter; otherwise keyFor() finds
        // it in the Shift column and pressKeysym() adds Shift itself.
        if (!key.code && c.isUpper()) {
            // Upper-case letters: the lower-case key with Shift.
            if (!pressKeysym(xcb_keysym_t(c.toLower().unicode()), Qt::ShiftModifier))
                return false;
            continue;
        }
        // Stops at the first character without a key; those before it have already been typed.
        if (!pressKeysym(keysym, Qt::NoModifier))
            return false;
    }
    return true;
}
