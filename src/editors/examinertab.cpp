#include "examinertab.h"

#include "accountpicker.h"
#include "appsettings.h"
#include "claudecodebackend.h"
#include "desktop.h"
#include "fonts.h"
#include "keychain.h"
#include "palette.h"
#include "plainlabel.h"
#include "settingsform.h"
#include "theme.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

const QStringList ExaminerTab::efforts = { QStringLiteral("low"), QStringLiteral("medium"),
    QStringLiteral("high"), QStringLiteral("xhigh"), QStringLiteral("max") };
const QUrl ExaminerTab::keyPage(QStringLiteral("https://console.anthropic.com/settings/keys"));

namespace {

void tint(QLabel *label, Roles::Color role)
{
    PlainLabel::setTextRole(label, role);
}

QLabel *caption(const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Fonts::caption());
    label->setWordWrap(true);
    return label;
}

QLineEdit *field(const QString &setting)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("settings.") + setting);
    return edit;
}

} // namespace

using SettingsForm::picker;
using SettingsForm::section;

ExaminerTab::ExaminerTab(AppSettings *settings, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);

    m_where = section(column, QStringLiteral("Where the examiner runs"));
    // Its labels are long (the config folder's) and its choices too (the backend's): side by
    // side, the backend's choice was cut off.
    m_where->setRowWrapPolicy(QFormLayout::WrapAllRows);
    QComboBox *backend = picker(QStringLiteral("backend"));
    backend->addItem(
        QStringLiteral("Claude Code on this computer (your Claude subscription, no API key)"),
        QStringLiteral("claudeCode"));
    backend->addItem(QStringLiteral("Anthropic API key (pay per use)"), QStringLiteral("api"));
    m_where->addRow(QStringLiteral("Backend"), backend);
    m_accounts = new AccountPicker(settings, m_where, this);
    m_cliPath = field(QStringLiteral("cliPath"));
    m_where->addRow(QStringLiteral("claude CLI path (blank = auto)"), m_cliPath);
    m_cliCaption = caption(QStringLiteral("examiner.cliCaption"));
    m_where->addRow(QString(), m_cliCaption);

    QFormLayout *api = section(column, QStringLiteral("Claude API"));
    m_key = new QLineEdit;
    m_key->setObjectName(QStringLiteral("examiner.apiKey"));
    m_key->setEchoMode(QLineEdit::Password);
    api->addRow(QStringLiteral("Anthropic API key (only for the API backend)"), m_key);
    auto *keyRow = new QWidget;
    auto *keyLine = new QHBoxLayout(keyRow);
    keyLine->setContentsMargins(0, 0, 0, 0);
    m_saveKey = new QPushButton(QStringLiteral("Save key"));
    m_saveKey->setObjectName(QStringLiteral("examiner.saveKey"));
    m_keyStatus = caption(QStringLiteral("examiner.keyStatus"));
    auto *getKey = new QPushButton(QStringLiteral("Get a key"));
    getKey->setObjectName(QStringLiteral("examiner.getKey"));
    getKey->setFlat(true);
    getKey->setCursor(Qt::PointingHandCursor);
    Theme::follow(getKey, [getKey] {
        getKey->setStyleSheet(QStringLiteral("QPushButton { color: palette(link); }"));
    });
    keyLine->addWidget(m_saveKey);
    keyLine->addWidget(m_keyStatus, 1);
    keyLine->addWidget(getKey);
    api->addRow(QString(), keyRow);
    api->addRow(QStringLiteral("Model"), field(QStringLiteral("model")));
    const std::pair<const char *, const char *> levels[] = {
        { "liveEffort", "Live notes effort" },
        { "questionEffort", "Questioning effort" },
        { "gradingEffort", "Marking effort" },
    };
    for (const auto &[setting, label] : levels) {
        QComboBox *combo = picker(QLatin1String(setting));
        for (const QString &effort : efforts)
            combo->addItem(effort, effort);
        api->addRow(QLatin1String(label), combo);
    }
    column->addStretch(1);

    SettingsForm::fill(this, content);

    connect(settings, &AppSettings::backendChanged, this, &ExaminerTab::showBackendRows);
    connect(settings, &AppSettings::cliPathChanged, this, &ExaminerTab::showToolState);
    connect(settings, &AppSettings::apiKeyChanged, this, &ExaminerTab::showKeyField);
    connect(m_key, &QLineEdit::textEdited, this, &ExaminerTab::keyEdited);
    connect(m_saveKey, &QPushButton::clicked, this, [this] { saveKey(this); });
    connect(getKey, &QPushButton::clicked, this, [] { Desktop::openUrl(keyPage); });
    showBackendRows();
    showToolState();
    showKeyField();
    m_saveKey->setEnabled(false);
}

void ExaminerTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Each time the tab appears: an unsaved key is dropped, and the tool and login looked at
    // afresh.
    m_key->clear();
    m_saveKey->setEnabled(false);
    showKeyField();
    showToolState();
    if (m_claudeRowsShown)
        m_accounts->check();
}

void ExaminerTab::showBackendRows()
{
    // Exactly "claudeCode"; every other value means the API.
    const bool claude = m_settings->backend() == QStringLiteral("claudeCode");
    QList<QWidget *> rows = m_accounts->rows();
    rows << m_cliPath << m_cliCaption;
    for (QWidget *row : std::as_const(rows))
        m_where->setRowVisible(row, claude);
    const bool comesBack = claude && !m_claudeRowsShown;
    m_claudeRowsShown = claude;
    if (comesBack && isVisible())
        m_accounts->restart();
}

void ExaminerTab::showToolState()
{
    const std::optional<QString> standard = ClaudeCodeBackend::locate(QString());
    m_cliPath->setPlaceholderText(standard.value_or(QStringLiteral("not found")));
    const bool found = ClaudeCodeBackend::locate(m_settings->cliPath()).has_value();
    m_cliCaption->setText(found ? QStringLiteral("Uses the account you are logged into in Claude "
                                                 "Code. Usage counts toward your plan's limits.")
                                : QStringLiteral("Claude Code CLI not found \u2014 install it or "
                                                 "enter its path."));
    tint(m_cliCaption, found ? Roles::Color::secondary : Roles::Color::red);
}

void ExaminerTab::showKeyField()
{
    // The stored key is never put back into the field; the field only says that there is one.
    m_key->setPlaceholderText(m_settings->apiKey().isEmpty()
            ? QStringLiteral("sk-ant-\u2026")
            : QStringLiteral("A key is saved in the keyring"));
}

void ExaminerTab::keyEdited()
{
    ++m_keyEdits;
    m_keyStatus->clear();
    m_saveKey->setEnabled(true);
}

QCoro::Task<void> ExaminerTab::saveKey(QPointer<ExaminerTab> self)
{
    const QString key = self->m_key->text().trimmed();
    const quint64 edits = self->m_keyEdits;
    AppSettings *settings = self->m_settings;
    self->m_saveKey->setEnabled(false);
    self->m_keyStatus->clear();

    const Keychain::WriteResult result = co_await Keychain::writeWithOutcome(key);
    if (!self)
        co_return;
    // Kept in memory either way, so the key works for the rest of this run.
    settings->setApiKey(key);
    if (self->m_keyEdits != edits) {
        // The field changed while the keyring worked: what it says is about another text.
        co_return;
    }
    if (result.saved) {
        self->m_keyStatus->setText(QStringLiteral("Saved to keyring"));
        tint(self->m_keyStatus, Roles::Color::secondary);
    } else {
        self->m_keyStatus->setText(key.isEmpty()
                ? QStringLiteral("Not removed from the keyring (") + result.error
                    + QStringLiteral(").")
                : QStringLiteral("Not saved to the keyring (") + result.error
                    + QStringLiteral("). The key is kept only until Kestova quits."));
        tint(self->m_keyStatus, Roles::Color::red);
        self->m_saveKey->setEnabled(true);
    }
}
