/*
 * Assembles the settings window from its tabs, then connects their controls to the settings in a
 * single pass. The tabs are built first and placed in the window, because the binder searches the
 * widgets below it. The window cannot be resized by the user; its size is worked out again from
 * the screen each time it is shown.
 */
#include "settingsview.h"

#include "appsettings.h"
#include "examinertab.h"
#include "icons.h"
#include "knowledgebasetab.h"
#include "modelstore.h"
#include "settingsbinder.h"
#include "speechtab.h"
#include "vivatab.h"
#include "windowkeys.h"

#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent)
    : SettingsView(settings, kb, &ModelStore::shared(), parent)
{ }

// The tabs are created without a parent; addTab() and the layout hand them to the window, which
// deletes them.
SettingsView::SettingsView(
    AppSettings *settings, KnowledgeBase *kb, ModelStore *models, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget)
    , m_examiner(new ExaminerTab(settings))
    , m_viva(new VivaTab)
    , m_speech(new SpeechTab(settings, models))
    , m_knowledgeBase(new KnowledgeBaseTab(kb))
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(fixedSize);

    m_tabs->setObjectName(QStringLiteral("settingsView.tabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->addTab(m_examiner,
        Icons::symbol(
            QStringLiteral("dialog-password-symbolic"), QStringLiteral("dialog-password")),
        QStringLiteral("Examiner"));
    m_tabs->addTab(m_viva, Icons::symbol(QStringLiteral("alarm-symbolic"), QStringLiteral("alarm")),
        QStringLiteral("Viva"));
    m_tabs->addTab(m_speech,
        Icons::symbol(QStringLiteral("audio-input-microphone-symbolic"),
            QStringLiteral("audio-input-microphone")),
        QStringLiteral("Speech"));
    m_tabs->addTab(m_knowledgeBase,
        Icons::symbol(QStringLiteral("accessories-dictionary-symbolic"),
            QStringLiteral("accessories-dictionary")),
        QStringLiteral("Knowledge base"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    // One wiring pass: each control named after its setting writes it at once.
    SettingsBinder::bind(this, settings);
    WindowKeys::closeOnKeys(this);
}

QSize SettingsView::sizeFor(const QSize &available)
{
    // What a window manager's title bar and frame take, about.
    constexpr QSize frame(8, 40);
    // A free area of 960x540 leaves room for 952x500, so the window becomes 620x500: full width,
    // reduced height.
    const QSize room = available - frame;
    // An area no larger than the frame says nothing useful about the screen, so the full size is
    // used.
    if (room.width() <= 0 || room.height() <= 0)
        return fixedSize;
    // The minimum is applied last and wins over the room: an area of 300x300 leaves 292x260, yet
    // the result is 360x320.
    return fixedSize.boundedTo(room).expandedTo(QSize(360, 320));
}

void SettingsView::showEvent(QShowEvent *event)
{
    // Done before the base handler on every show, so a window reopened on another screen gets that
    // screen's size. Without a screen the size set earlier stays.
    if (const QScreen *where = screen())
        setFixedSize(sizeFor(where->availableGeometry().size()));
    QWidget::showEvent(event);
}
