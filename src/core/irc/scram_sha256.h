#pragma once
// The client side of the SCRAM-SHA-256 SASL mechanism (RFC 5802, RFC 7677), without channel
// binding: three messages, and the server's proof that it knows the password checked.

#include <QByteArray>
#include <QString>
#include <optional>

class ScramSha256
{
public:
    // Fewer rounds make a stolen proof cheap to guess from; more would hold the event loop
    // (100,000 rounds take about 0.2 s here).
    static constexpr int minIterations = 4096;
    static constexpr int maxIterations = 100'000;

    // Without a nonce a random one is made; tests give the one of the RFC's example.
    ScramSha256(const QString &username, const QString &password, QByteArray clientNonce = {});

    QByteArray clientFirstMessage() const;
    // The answer to the server's first message, or nullopt and *error says what is wrong
    // with it (then the exchange must be aborted).
    std::optional<QByteArray> clientFinalMessage(const QByteArray &serverFirstMessage,
                                                 QString *error);
    // Whether the server's last message carries the signature only the password gives.
    bool verifyServerFinalMessage(const QByteArray &serverFinalMessage, QString *error) const;

private:
    QByteArray _username; // normalised and escaped
    QByteArray _password; // normalised
    QByteArray _clientNonce;
    QByteArray _authMessage;
    QByteArray _saltedPassword;
};
