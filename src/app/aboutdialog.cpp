/*
 * Builds the whole window once, in the constructor: icon, name, version, summary and licence
 * stacked in one centred column, then a grid of the libraries. The texts that state facts come
 * from three static functions, which need no dialog and can be called on their own. Every label
 * hangs on one content widget, which is handed to ReadingWindow as the last step. Nothing is
 * refreshed afterwards.
 */
#include "aboutdialog.h"

#include "fonts.h"
#include "plainlabel.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QVBoxLayout>

#include <gst/gst.h>

AboutDialog::AboutDialog(QWidget *parent)
    : ReadingWindow(QStringLiteral("about"), tr("About Kestova"), parent)
{
    // Made without a parent and handed to setContent() once it is filled. The labels are created
    // as its children and the column is installed as its layout.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(8);

    auto *icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("about.icon"));
    QIcon picture = QApplication::windowIcon();
    // A null icon would yield an empty pixmap, so the bundled picture stands in when the
    // application has set no window icon.
    if (picture.isNull())
        picture = QIcon(QStringLiteral(":/icons/app.kestova.Kestova.svg"));
    // The size is in logical pixels and the screen's ratio goes separately: at a ratio of 2 an SVG
    // is drawn at 128 by 128 pixels but still takes up 64 by 64 in the layout.
    icon->setPixmap(picture.pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setAlignment(Qt::AlignHCenter);
    icon->setAccessibleName(tr("Kestova's icon"));
    column->addWidget(icon);
    QLabel *name = PlainLabel::make(
        QStringLiteral("Kestova"), Fonts::title(), Roles::Color::primary, content, false);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    QLabel *versionLabel = PlainLabel::make(
        tr("Version %1").arg(version()), Fonts::body(), Roles::Color::secondary, content, false);
    versionLabel->setObjectName(QStringLiteral("about.version"));
    versionLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(versionLabel);
    QLabel *summary = PlainLabel::make(
        tr("Rehearse your project viva in front of an examiner played by Claude."), Fonts::body(),
        Roles::Color::primary, content);
    summary->setAlignment(Qt::AlignHCenter);
    column->addWidget(summary);
    QLabel *licenceLabel = PlainLabel::make(
        tr("Free software under the GNU General Public License, version 3 or later (%1). It "
           "comes with no warranty.")
            .arg(licence()),
        Fonts::callout(), Roles::Color::secondary, content);
    licenceLabel->setObjectName(QStringLiteral("about.licence"));
    licenceLabel->setAlignment(Qt::AlignHCenter);
    column->addWidget(licenceLabel);

    column->addSpacing(10);
    column->addWidget(
        PlainLabel::make(tr("Built on"), Fonts::headline(), Roles::Color::primary, content, false));
    auto *table = new QGridLayout;
    table->setHorizontalSpacing(16);
    table->setVerticalSpacing(0);
    // Each library takes three grid rows: name and licence side by side, the use across both
    // columns, then an empty row 6 pixels high as the gap. The third library therefore starts at
    // row 6. The gap is a row because the grid's own vertical spacing, kept at 0, would also part
    // a name from its use.
    int row = 0;
    for (const Library &library : libraries()) {
        QLabel *libraryName = PlainLabel::make(
            library.name, Fonts::callout(), Roles::Color::primary, content, false);
        libraryName->setObjectName(QStringLiteral("about.library"));
        QLabel *use
            = PlainLabel::make(library.use, Fonts::caption(), Roles::Color::secondary, content);
        QLabel *libraryLicence = PlainLabel::make(
            library.licence, Fonts::callout(), Roles::Color::secondary, content, false);
        libraryLicence->setObjectName(QStringLiteral("about.libraryLicence"));
        // Read out alone, a licence would not say which library it belongs to. Both values go into
        // a single arg() call, so that a percent sign in the name is never taken for a
        // placeholder.
        libraryLicence->setAccessibleName(tr("%1 licence: %2").arg(library.name, library.licence));
        table->addWidget(libraryName, row, 0);
        table->addWidget(libraryLicence, row, 1, Qt::AlignRight);
        table->addWidget(use, row + 1, 0, 1, 2);
        table->setRowMinimumHeight(row + 2, 6);
        row += 3;
    }
    // The name column takes all spare width, which keeps the licences at the right edge.
    table->setColumnStretch(0, 1);
    column->addLayout(table);
    column->addStretch(1);

    setContent(content, tr("About Kestova"), QSize(560, 640));
}

// KESTOVA_VERSION has to be a string literal, since QStringLiteral works at compile time.
QString AboutDialog::version()
{
    return QStringLiteral(KESTOVA_VERSION);
}

QString AboutDialog::licence()
{
    return QStringLiteral("GPL-3.0-or-later");
}

// The order here is the order on screen. The uses are translated at each call, while names and
// licences stay as they are. Qt reports the version of the library loaded at run time, which may
// differ from the one compiled against.
QList<AboutDialog::Library> AboutDialog::libraries()
{
    const QString qt = QLibraryInfo::version().toString();
    const QString gstreamer = QString::fromUtf8(gst_version_string());
    return {
        { QStringLiteral("Qt ") + qt, tr("windows, sound, speech output, networking"),
            QStringLiteral("LGPL-3.0-only") },
        { QStringLiteral("Qt Charts"), tr("the progress charts"), QStringLiteral("GPL-3.0-only") },
        { gstreamer, tr("camera, microphone and screen recording, replay"),
            QStringLiteral("LGPL-2.1-or-later") },
        { QStringLiteral("x264"), tr("H.264 video in the recordings (through GStreamer)"),
            QStringLiteral("GPL-2.0-or-later") },
        { QStringLiteral("FFmpeg (libav)"), tr("AAC sound and video decoding (through GStreamer)"),
            QStringLiteral("LGPL-2.1-or-later") },
        { QStringLiteral("PocketSphinx and its US English model"), tr("speech recognition"),
            QStringLiteral("BSD-2-Clause") },
        { QStringLiteral("Flite"), tr("pronunciations of your own words, speech output"),
            QStringLiteral("MIT-Festival") },
        { QStringLiteral("Poppler"), tr("the text of PDF materials"),
            QStringLiteral("GPL-2.0-only OR GPL-3.0-only") },
        { QStringLiteral("QuaZip"), tr("the text of PowerPoint materials"),
            QStringLiteral("LGPL-2.1-or-later") },
        { QStringLiteral("QtKeychain"), tr("the API key in the desktop keyring"),
            QStringLiteral("BSD-2-Clause") },
        { QStringLiteral("QCoro"), tr("waiting for devices and replies without freezing"),
            QStringLiteral("MIT") },
        { QStringLiteral("Adwaita icon theme"), tr("symbols"),
            QStringLiteral("LGPL-3.0-or-later OR CC-BY-SA-3.0") },
    };
}
