/*
 * Sets up a dialog in two steps: the constructor gives it a name, a title and its closing keys,
 * and setContent then fills it, taking its children's names from the window's.
 */
#include "readingwindow.h"

#include "focusring.h"
#include "windowkeys.h"

#include <QDialogButtonBox>
#include <QScrollArea>
#include <QVBoxLayout>

ReadingWindow::ReadingWindow(const QString &name, const QString &title, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(name);
    setWindowTitle(title);
    WindowKeys::closeOnKeys(this);
}

void ReadingWindow::setContent(QWidget *content, const QString &readAs, const QSize &size)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(objectName() + QStringLiteral(".page"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(readAs);
    FocusRing::attach(scroll);
    scroll->setWidget(content);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    buttons->setObjectName(objectName() + QStringLiteral(".buttons"));
    // Close has the reject role in a button box, so its click arrives as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A widget takes one layout, so setContent is for a single call per window.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 12, 12);
    layout->addWidget(scroll, 1);
    layout->addWidget(buttons);
    resize(size);
}
