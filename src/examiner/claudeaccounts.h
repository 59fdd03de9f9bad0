#pragma once

#include "canceltoken.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

// One Claude Code login offered in the account picker.
struct ClaudeAccount
{
    // The account's configuration folder; empty for the default account.
    QString dir;
    QString label;

    bool operator==(const ClaudeAccount &) const = default;
};

size_t qHash(const ClaudeAccount &account, size_t seed = 0);

// The Claude Code logins of this user: the default one and every "~/.claude-*" folder, named
// by the shell aliases that start the tool with that folder.
class ClaudeAccounts
{
public:
    // The default account first, then the folders in name order. Reads small files only.
    static QList<ClaudeAccount> discover();

    // The login state of one account as one line for the user; every failure becomes a text.
    // Each call runs its own child; a caller that asks again may cancel the earlier call, which
    // then ends with Cancelled.
    static QCoro::Task<QString> status(
        QString dir, QString cliPath, QPointer<CancelToken> cancel = nullptr);
};
