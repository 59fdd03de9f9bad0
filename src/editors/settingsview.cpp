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

#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent)
    : SettingsView(settings, kb, &ModelStore::shared(), parent)
{ }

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
        Icons::get(QStringLiteral("dialog-password"), QStringLiteral("avatar-default")),
        QStringLiteral("Examiner"));
    m_tabs->addTab(m_viva, Icons::get(QStringLiteral("alarm"), QStringLiteral("alarm-symbolic")),
        QStringLiteral("Viva"));
    m_tabs->addTab(m_speech,
        Icons::get(QStringLiteral("audio-input-microphone"),
            QStringLiteral("audio-input-microphone-symbolic")),
        QStringLiteral("Speech"));
    m_tabs->addTab(m_knowledgeBase,
        Icons::get(QStringLiteral("accessories-dictionary"), QStringLiteral("folder-documents")),
        QStringLiteral("Knowledge base"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    // One wiring pass: each control named after its setting writes it at once.
    SettingsBinder::bind(this, settings);
    WindowKeys::closeOnKeys(this);
}
