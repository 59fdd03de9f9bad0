#include "filenames.h"

#include <QDir>

#include <algorithm>

namespace FileNames {

QStringList list(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
}

QString extension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool less(const QString &a, const QString &b)
{
    const QString left = a.normalized(QString::NormalizationForm_C);
    const QString right = b.normalized(QString::NormalizationForm_C);
    // UTF-16 order puts surrogate pairs before U+E000..U+FFFF; compare whole code points.
    const QList<uint> x = left.toUcs4();
    const QList<uint> y = right.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace FileNames
