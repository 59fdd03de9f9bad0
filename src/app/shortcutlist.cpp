/*
 * Builds the key lists afresh on each call, so the menu actions and the displayed list draw on the
 * same functions: all() calls settings(), help(), quit() and the rest instead of repeating their
 * keys. The lists for Settings, Help and Quit are widened with the desktop's own bindings. Text is
 * made only at the end, by text(), for display.
 */
#include "shortcutlist.h"

#include "windowkeys.h"

namespace ShortcutList {

namespace {

QKeySequence key(const char *portable)
{
    // Portable text is read the same in every interface language, so the literals in this file can
    // stay in English.
    return QKeySequence(QString::fromLatin1(portable), QKeySequence::PortableText);
}

// A standard key of the desktop after ours, when the desktop has one and it differs.
QList<QKeySequence> withStandard(QList<QKeySequence> keys, QKeySequence::StandardKey standard)
{
    // A standard key can have no binding or several. With Ctrl+Q ours and also the desktop's
    // binding for Quit, contains() drops the second and the list keeps one entry. Ours stay first,
    // which is the one shown first.
    for (const QKeySequence &extra : QKeySequence::keyBindings(standard)) {
        if (!extra.isEmpty() && !keys.contains(extra))
            keys.append(extra);
    }
    return keys;
}

// An entry belongs to a group by the text of these constants, so a new group must also be added to
// groups(), or its entries never get a heading to appear under.
const QString general = QStringLiteral("General");
const QString viva = QStringLiteral("During a viva");
const QString moving = QStringLiteral("Moving around");
const QString session = QStringLiteral("A stored session");
const QString rubric = QStringLiteral("Marking rubric");
const QString materials = QStringLiteral("Settings: Knowledge base");

} // namespace

QList<QKeySequence> settings()
{
    return withStandard({ key("Ctrl+,") }, QKeySequence::Preferences);
}

QList<QKeySequence> shortcuts()
{
    // Ctrl+? is typed with Shift on most layouts; both forms reach the action.
    return { key("Ctrl+?"), key("Ctrl+Shift+?") };
}

QList<QKeySequence> help()
{
    return withStandard({ key("F1") }, QKeySequence::HelpContents);
}

QList<QKeySequence> quit()
{
    return withStandard({ key("Ctrl+Q") }, QKeySequence::Quit);
}

QList<QKeySequence> mainMenu()
{
    return { key("F10") };
}

QList<QKeySequence> closeWindow()
{
    return WindowKeys::closeKeys();
}

QStringList groups()
{
    return { general, viva, moving, session, rubric, materials };
}

QList<Entry> all()
{
    // Entries appear within their group in this order. A sequence made from a standard key, such
    // as Print or Save, holds only the platform's primary binding, and is empty where the platform
    // has none.
    return {
        { general, QStringLiteral("Open the main menu"), mainMenu() },
        { general, QStringLiteral("Settings"), settings() },
        { general, QStringLiteral("Keyboard shortcuts"), shortcuts() },
        { general, QStringLiteral("Help"), help() },
        { general, QStringLiteral("Quit (asks first during a viva)"), quit() },
        { general, QStringLiteral("Close the Settings, Help, About or Keyboard Shortcuts window"),
            closeWindow() },
        { viva, QStringLiteral("End the presentation and go to the questions"),
            { key("Ctrl+Return"), key("Ctrl+Enter") } },
        { viva, QStringLiteral("Finish the answer"), { key("Ctrl+Return"), key("Ctrl+Enter") } },
        { moving, QStringLiteral("Next or previous control"), { key("Tab"), key("Shift+Tab") } },
        { moving, QStringLiteral("Press the button or box with the focus"),
            { key("Space"), key("Return") } },
        { moving, QStringLiteral("Next or previous tab"),
            { key("Ctrl+Tab"), key("Ctrl+Shift+Tab") } },
        { moving, QStringLiteral("Move in a list, or between tabs"),
            { key("Up"), key("Down"), key("Left"), key("Right") } },
        { moving, QStringLiteral("A session's menu (Reveal in file manager, Move to Trash)"),
            { key("Menu"), key("Shift+F10") } },
        { session, QStringLiteral("Print the session's report"),
            { QKeySequence(QKeySequence::Print) } },
        { rubric, QStringLiteral("Save the rubric"), { QKeySequence(QKeySequence::Save) } },
        { materials, QStringLiteral("Remove the selected files"),
            { QKeySequence(QKeySequence::Delete) } },
    };
}

// The replacement works on the finished text, so Ctrl+Return and the keypad's Ctrl+Enter both come
// out as "Ctrl+Enter". A key name the desktop writes in another language passes through unchanged.
QString text(const QKeySequence &keys)
{
    // "Return" reads as the key's name on most keyboards.
    return keys.toString(QKeySequence::NativeText)
        .replace(QStringLiteral("Return"), QStringLiteral("Enter"));
}

} // namespace ShortcutList
