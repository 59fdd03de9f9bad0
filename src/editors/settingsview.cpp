#include "settingsview.h"

#include "appsettings.h"
#include "examinertab.h"
#include "icons.h"
#include "knowledgebasetab.h"
#include "settingsbinder.h"
#include "vivatab.h"

#include <QTabWidget>
#include <QVBoxLayout>

SettingsView::SettingsView(AppSettings *settings, KnowledgeBase *kb, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_tabs(new QTabWidget)
    , m_examiner(new ExaminerTab(settings))
    , m_viva(new VivaTab)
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
    m_tabs->addTab(m_knowledgeBase,
        Icons::symbol(QStringLiteral("accessories-dictionary-symbolic"),
            QStringLiteral("accessories-dictionary")),
        QStringLiteral("Knowledge base"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);

    // One wiring pass: each control named after its setting writes it at once.
    SettingsBinder::bind(this, settings);
}
