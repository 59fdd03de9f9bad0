#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// Every keyboard shortcut of the program, in one list: the main menu's actions take their keys
// from here, and the Keyboard Shortcuts window shows the list.
namespace ShortcutList {

struct Entry
{
    QString group; // "General", "During a viva", ...
    QString action; // what the keys do, as a sentence fragment
    QList<QKeySequence> keys; // the first is the one shown first
};

QList<Entry> all();
// The groups in the order the window shows them.
QStringList groups();

// The main menu's keys.
QList<QKeySequence> settings();
QList<QKeySequence> shortcuts();
QList<QKeySequence> help();
QList<QKeySequence> quit();
QList<QKeySequence> mainMenu();
QList<QKeySequence> closeWindow();

// "Ctrl+Q" or "Ctrl+Enter", as the desktop writes it.
QString text(const QKeySequence &keys);

} // namespace ShortcutList
