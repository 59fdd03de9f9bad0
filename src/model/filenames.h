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

} // namespace FileNames
