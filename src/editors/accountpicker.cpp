#include "accountpicker.h"

#include "appsettings.h"
#include "claudeloginstatus.h"
#include "fonts.h"
#include "palette.h"
#include "plainlabel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace {

const QString customPrefix = QStringLiteral("Custom: ");
const QString checking = QStringLiteral("Checking login\u2026");

} // namespace

AccountPicker::AccountPicker(AppSettings *settings, QFormLayout *form, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_accounts(ClaudeAccounts::discover())
    , m_picker(new QComboBox)
    , m_folder(new QLineEdit)
    , m_statusRow(new QWidget)
    , m_status(new QLabel)
    , m_check(new QPushButton(QStringLiteral("Check login")))
    , m_login(new ClaudeLoginStatus(this))
{
    m_picker->setObjectName(QStringLiteral("accounts.picker"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_picker->setMinimumContentsLength(16);
    // The same setting as the picker; the settings window binds it by its name.
    m_folder->setObjectName(QStringLiteral("settings.claudeConfigDir"));

    m_status->setObjectName(QStringLiteral("accounts.status"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFont(Fonts::caption());
    m_status->setWordWrap(true);
    PlainLabel::setTextRole(m_status, Roles::Color::secondary);
    m_check->setObjectName(QStringLiteral("accounts.check"));
    auto *line = new QHBoxLayout(m_statusRow);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_status, 1);
    line->addWidget(m_check);

    form->addRow(QStringLiteral("Claude Code account"), m_picker);
    form->addRow(QStringLiteral("Config folder (CLAUDE_CONFIG_DIR, blank = default)"), m_folder);
    form->addRow(QString(), m_statusRow);

    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &AccountPicker::check);
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_settings->setClaudeConfigDir(m_picker->itemData(index).toString());
    });
    connect(m_check, &QPushButton::clicked, this, &AccountPicker::check);
    connect(settings, &AppSettings::claudeConfigDirChanged, this, &AccountPicker::settingChanged);
    connect(settings, &AppSettings::cliPathChanged, this, &AccountPicker::settingChanged);
    connect(m_login, &ClaudeLoginStatus::textChanged, this, &AccountPicker::showStatus);
    connect(m_login, &ClaudeLoginStatus::checkingChanged, this, &AccountPicker::showStatus);
    showOptions();
    showStatus();
}

QList<QWidget *> AccountPicker::rows() const
{
    return { m_picker, m_folder, m_statusRow };
}

void AccountPicker::restart()
{
    m_accounts = ClaudeAccounts::discover();
    check();
}

void AccountPicker::check()
{
    m_settle.stop();
    m_settling = false;
    m_accounts = ClaudeAccounts::discover();
    showOptions();
    // Each check ends the one still running, so a late answer for an older folder is dropped.
    m_login->refresh(m_settings->claudeConfigDir(), m_settings->cliPath());
    showStatus();
}

void AccountPicker::settingChanged()
{
    showOptions();
    // Every keystroke in the folder or path field lands here; only a pause starts a check.
    m_settling = true;
    m_settle.start();
    showStatus();
}

void AccountPicker::showOptions()
{
    const QString current = m_settings->claudeConfigDir();
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    int selected = -1;
    for (const ClaudeAccount &account : std::as_const(m_accounts)) {
        if (account.dir == current)
            selected = m_picker->count();
        m_picker->addItem(account.label, account.dir);
    }
    if (selected < 0) {
        selected = m_picker->count();
        m_picker->addItem(customPrefix + current, current);
    }
    m_picker->setCurrentIndex(selected);
}

void AccountPicker::showStatus()
{
    const bool waiting = m_settling || m_login->isChecking() || m_login->text().isEmpty();
    m_status->setText(waiting ? checking : m_login->text());
}
