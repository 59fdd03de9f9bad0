/*
 * Offers the choice of display, or help when the recorder cannot capture, as two panels in one
 * column of which refresh shows exactly one. The recorder holds the state: the combo box and the
 * buttons pass the user's choice to it, and its change signals call refresh, which redraws
 * everything from it. Both panels are built in full by the constructor before the first refresh.
 */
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

// The picker panel is declared ahead of the box and the button, so it exists when they take it as
// their parent. The hint and the error label are created in the body, before refresh uses them.
ScreenPicker::ScreenPicker(ScreenRecorder *screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_picker(new QWidget(this))
    , m_box(new QComboBox(m_picker))
    , m_chooseAgain(new QPushButton(tr("Choose again"), m_picker))
    , m_portalHint(nullptr)
    , m_help(new QWidget(this))
    , m_relaunch(&ScreenRecorder::relaunch)
{
    setObjectName(QStringLiteral("setup.screenPicker"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    m_box->setObjectName(QStringLiteral("setup.display"));
    auto *form = new QFormLayout(m_picker);
    form->setContentsMargins(0, 0, 0, 0);
    auto *choice = new QHBoxLayout;
    // The stretch gives the box the spare width and leaves the button at its natural size.
    choice->addWidget(m_box, 1);
    m_chooseAgain->setObjectName(QStringLiteral("setup.chooseAgain"));
    m_chooseAgain->setToolTip(tr("Show your desktop's sharing dialog again at the next start"));
    choice->addWidget(m_chooseAgain);
    form->addRow(tr("Record screen"), choice);
    // The portal records whatever is shared, our own windows included, unless only the slides'
    // window is shared.
    m_portalHint = PlainLabel::make(
        tr("You choose what to record in your desktop's sharing dialog when the viva starts. "
           "Share the window of your slides rather than the whole screen: Kestova's own "
           "windows, the floating panel too, then stay out of the recording."),
        Fonts::caption(), Roles::Color::secondary, m_picker);
    m_portalHint->setObjectName(QStringLiteral("setup.portalHint"));
    form->addRow(m_portalHint);
    column->addWidget(m_picker);

    // Neither X11 nor the portal asks for a permission: what can be missing is a display.
    // Asking for access and opening a privacy settings page have no meaning here, so only the
    // relaunch is offered.
    m_help->setObjectName(QStringLiteral("setup.screenHelp"));
    auto *help = new QVBoxLayout(m_help);
    help->setContentsMargins(0, 0, 0, 0);
    help->setSpacing(4);
    auto *headRow = new QHBoxLayout;
    auto *icon = new QLabel(m_help);
    // The size comes from the style, so the triangle matches other small icons.
    icon->setPixmap(Icons::get(QStringLiteral("dialog-warning"))
                        .pixmap(style()->pixelMetric(QStyle::PM_SmallIconSize)));
    headRow->addWidget(icon);
    QLabel *head = PlainLabel::make(
        tr("Screen recording needs a desktop session"), font(), Roles::Color::orange, m_help);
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
        PlainLabel::make(tr("Kestova records the screen through X11, or through the "
                            "desktop's screen-sharing portal in a Wayland session, and it "
                            "was started without either (no display). Start Kestova from "
                            "your desktop session, then press Relaunch app."),
            Fonts::caption(), Roles::Color::secondary, m_help));
    m_error = PlainLabel::make({}, Fonts::caption2(), Roles::Color::tertiary, m_help);
    m_error->setObjectName(QStringLiteral("setup.screenError"));
    help->addWidget(m_error);
    column->addWidget(m_help);

    // The function is looked up at each press, so one set later by setRelauncher takes effect. The
    // test is needed because calling an empty std::function throws.
    connect(relaunch, &QPushButton::clicked, this, [this] {
        if (m_relaunch)
            m_relaunch();
    });
    // activated is emitted for the user's own picks and not when refresh sets the index, so a
    // refresh does not write back to the recorder. The display's ID travels as item data,
    // independent of its position in the list.
    connect(m_box, &QComboBox::activated, this,
        [this](int index) { m_screen->setSelectedDisplayID(m_box->itemData(index).toUInt()); });
    connect(m_screen, &ScreenRecorder::displaysChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::selectedDisplayIDChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::permissionDeniedChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::lastErrorChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::usesPortalChanged, this, &ScreenPicker::refresh);
    connect(m_screen, &ScreenRecorder::hasSavedChoiceChanged, this, &ScreenPicker::refresh);
    // The button's enabled state is not changed here; it follows when the recorder reports
    // hasSavedChoiceChanged.
    connect(m_chooseAgain, &QPushButton::clicked, m_screen, &ScreenRecorder::chooseAgain);
    refresh();
}

// Serves all six recorder signals and the constructor, so it redraws the whole widget whatever
// changed.
void ScreenPicker::refresh()
{
    const bool denied = m_screen->permissionDenied();
    m_picker->setVisible(!denied);
    m_help->setVisible(denied);
    // The label sits inside the help panel, so an error is seen only while permission is denied,
    // even though its text is kept up to date at all times.
    m_error->setText(m_screen->lastError());
    m_error->setVisible(!m_screen->lastError().isEmpty());
    const bool portal = m_screen->usesPortal();
    m_chooseAgain->setVisible(portal);
    // In a portal session the button stays in place but is greyed out until there is a saved
    // choice to forget.
    m_chooseAgain->setEnabled(portal && m_screen->hasSavedChoice());
    m_portalHint->setVisible(portal);

    // Clearing and refilling move the current index several times; the blocker keeps the box
    // silent until the method returns.
    const QSignalBlocker blocker(m_box);
    m_box->clear();
    for (const ScreenDisplay &display : m_screen->displays())
        m_box->addItem(m_screen->label(display), display.displayID);
    // findData gives -1 when the selected display is no longer listed, and the box then shows no
    // selection instead of a wrong one.
    m_box->setCurrentIndex(m_box->findData(m_screen->selectedDisplayID()));
}
