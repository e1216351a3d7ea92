#pragma once
// The SASL login of a connection: picks the mechanism from what the server offers (SCRAM-
// SHA-256 before PLAIN; EXTERNAL when a client certificate logs in) and answers its
// challenges.

#include "irc/scram_sha256.h"

#include <QSet>
#include <QString>
#include <optional>

class SaslHandler
{
public:
    enum class Mechanism { plain, scramSha256, external };

    // One answer to a challenge: the response to send (raw, before Base64), or why the
    // exchange is to be aborted.
    struct Step
    {
        QByteArray response;
        QString error;
    };

    SaslHandler(QString saslUsername, QString saslPassword);
    // A login by the client certificate the TLS connection presents.
    static SaslHandler forCertificate();

    bool usesCertificate() const { return _certificate; }

    const QString &saslUsername() const { return _saslUsername; }
    // Base64 of NUL, user name, NUL, password (UTF-8), empty authorization identity.
    QString getPlainResponse() const;

    // From the capabilities the server advertised: its "sasl=" list when it gave one, else
    // PLAIN (EXTERNAL with a certificate), as servers that list nothing take it. nullopt (and
    // *error) when the list holds nothing we can use.
    static std::optional<Mechanism> chooseMechanism(const QSet<QString> &availableCaps,
                                                    QString *error = nullptr,
                                                    bool certificate = false);
    static QString mechanismName(Mechanism mechanism);

    // Starts an exchange; the nonce is for tests.
    void begin(Mechanism mechanism, const QByteArray &scramNonce = {});
    Mechanism mechanism() const { return _mechanism; }
    // The answer to the server's next challenge (decoded; empty for "+").
    Step respond(const QByteArray &challenge);

private:
    QByteArray _plainMessage() const;

    QString _saslUsername;
    QString _saslPassword;
    bool _certificate = false;
    Mechanism _mechanism = Mechanism::plain;
    int _step = 0;
    std::optional<ScramSha256> _scram;
};
