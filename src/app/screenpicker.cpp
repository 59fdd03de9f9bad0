#include "screenpicker.h"

#include "fonts.h"
#include "icons.h"
#include "palette.h"
#include "plainlabel.h"
#include "screenrecorder.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

ScreenPicker::ScreenPicker(ScreenRecorder *screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_picker(new QWidget(this))
    , m_box(new QComboBox(m_picker))
    , m_help(new QWidget(this))
    , m_relaunch(&ScreenRecorder::relaunch)
{
    setObjectName(QStringLiteral("setup.screenPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_box->setObjectName(QStringLiteral("setup.display"));
    auto *form = new QFormLayout(m_picker);
    form->setContentsMargins(0, 0, 0, 0);
    form->addRow(tr("Record screen"), m_box);
    column->addWidget(m_picker);

    // X11 needs no permission: what can be missing is an X11 session. Asking for access and
    // opening a privacy settings page have no meaning here, so only the relaunch is offered.
    m_help->setObjectName(QStringLiteral("setup.screenHelp"));
    auto *help = new QVBoxLayout(m_help);
    help->setContentsMargins(0, 0, 0, 0);
    help->setSpacing(4);
    auto *headRow = new QHBoxLayout;
    auto *icon = new QLabel(m_help);
    icon->setPixmap(Icons::get(QStringLiteral("dialog-warning"))
                        .pixmap(style()->pixelMetric(QStyle::PM_SmallIconSize)));
    headRow->addWidget(icon);
    QLabel *head = PlainLabel::make(
        tr("Screen recording needs an X11 session"), font(), Roles::Color::orange, m_help);
    head->setObjectName(QStringLiteral("setup.screenHelpTitle"));
    headRow->addWidget(head, 1);
    help->addLayout(headRow);
    auto *buttons = new QHBoxLayout;
    auto *relaunch = new QPushButton(tr("Relaunch app"), m_help);
    relaunch->setObjectName(QStringLiteral("setup.relaunch"));
    buttons->addWidget(relaunch);
    buttons->addStretch(1);
    help->addLayout(buttons);
    help->addWidget(
        PlainLabel::make(tr("Kestova records the screen through X11, and this session "
                            "offers none (a Wayland session, or no display). Log out and "
                            "choose an X11 (Xorg) session on the login screen, or start "
                            "Kestova on an X11 display, then press Relaunch app."),
            Fonts::caption(), Roles::Color::secondary, m_help));
    m_error = PlainLabel::make({}, Fonts::caption2(), Roles::Color::tertiary, m_help);
    m_error->setObjectName(QStringLiteral("setup.screenError"));
    help->addWidget(m_error);
    column->addWidget(m_help);

    connect(relaunch, &QPushButton::clicked, this, [this] {
        if (m_relaunch)
            m_relaunch();
    });
    connect(m_box, &QComboBox::activated, this,
        [this](int index) { m_screen->setSelectedDisplayID(m_box->itemData(index).toUInt()); });
    connect(m_screen, &ScreenRecorder::displaysChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::selectedDisplayIDChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::permissionDeniedChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::lastErrorChanged, this, &ScreenPicker::refresh);
    refresh();
}

void ScreenPicker::refresh()
{
    const bool denied = m_screen->permissionDenied();
    m_picker->setVisible(!denied);
    m_help->setVisible(denied);
    m_error->setText(m_screen->lastError());
    m_error->setVisible(!m_screen->lastError().isEmpty());

    const QSignalBlocker blocker(m_box);
    m_box->clear();
    for (const ScreenDisplay &display : m_screen->displays())
        m_box->addItem(m_screen->label(display), display.displayID);
    m_box->setCurrentIndex(m_box->findData(m_screen->selectedDisplayID()));
}
