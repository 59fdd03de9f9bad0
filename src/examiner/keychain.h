#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

// The Anthropic API key in the desktop keyring (Secret Service or KWallet), never in a plain
// file. Every keyring job has a time limit: an unlock prompt must not freeze the application.
class Keychain
{
public:
    static const QString service;
    static const QString account;

    static constexpr std::chrono::milliseconds readTimeLimit = std::chrono::seconds(5);
    static constexpr std::chrono::milliseconds writeTimeLimit = std::chrono::seconds(60);

    enum class ReadOutcome {
        found,
        missing, // the keyring answered: there is no key
        failed, // no keyring service, a locked keyring, or any other error
        timedOut,
    };
    struct ReadResult
    {
        std::optional<QString> value;
        ReadOutcome outcome = ReadOutcome::failed;
    };

    // The stored key, or none for every failure. Waits for the keyring, at most `limit`.
    static std::optional<QString> read();
    static ReadResult readWithOutcome(std::chrono::milliseconds limit = readTimeLimit);

    struct WriteResult
    {
        bool saved = false; // the keyring confirmed the change
        QString error; // why not, for the user; empty when saved
    };

    // Stores the key; the empty text removes it. The new value replaces the old one in one
    // step, so a failed write leaves the old key in place. True when the keyring confirmed it.
    static QCoro::Task<bool> write(QString value);
    static QCoro::Task<WriteResult> writeWithOutcome(
        QString value, std::chrono::milliseconds limit = writeTimeLimit);
};
