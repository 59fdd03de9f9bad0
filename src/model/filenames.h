#pragma once

#include <QString>
#include <QStringList>

// How the stores list their folders and order what they find.
namespace FileNames {

// Every entry of the folder, hidden ones included, in the order the file system gives them;
// empty when the folder cannot be listed.
QStringList list(const QString &folder);

// The text after the last ".", unless that dot begins the name (".profile" has none).
QString extension(const QString &name);

// Case-sensitive Unicode order: the code points of the canonically composed forms, compared
// one by one (so "A" < "a" < "b" < "é", and a character beyond U+FFFF sorts after U+FFFF).
bool less(const QString &a, const QString &b);

// A file name made of free text (a session's title), for a file the user keeps or sends on:
// what a file system or another computer would refuse or misread (/ \ : * ? " < > |, control
// and format characters) becomes "-", runs of spaces become one, and the ends lose spaces,
// dots and dashes (a leading dot would hide the file). Cut between characters to at most
// `maxBytes` bytes of UTF-8, which leaves room for an extension under the usual 255-byte
// limit. `fallback` when nothing is left.
QString safeName(const QString &text, const QString &fallback, qsizetype maxBytes = 200);

} // namespace FileNames
