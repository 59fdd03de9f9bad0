#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to the file, creating its folder first; fails the running test when it
// cannot.
void writeFile(const QString &path, const QByteArray &bytes);
// The whole file; empty when it cannot be read.
QByteArray readFile(const QString &path);
// A small shell script that exits 0, with or without the execute permission; false when it
// cannot be written.
bool writeTool(const QString &path, bool executable);
