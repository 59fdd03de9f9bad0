#pragma once

#include "readingwindow.h"

#include <QList>
#include <QString>

// "About Kestova": the version of this build, its licence, and the libraries it uses with
// theirs.
class AboutDialog : public ReadingWindow
{
    Q_OBJECT

public:
    struct Library
    {
        QString name;
        QString use; // what Kestova uses it for
        QString licence; // SPDX expression
    };

    explicit AboutDialog(QWidget *parent = nullptr);

    // The project version CMake was given.
    static QString version();
    static QString licence();
    static QList<Library> libraries();
};
