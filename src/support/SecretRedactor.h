#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

/// A support archive leaves the machine: copies of settings go in without their secrets. In
/// property lists (Graflink documents, data sources, preferences), JSON and INI settings, the
/// value of every key that names a password, secret, token, key or credential becomes "***", and
/// a password written into an address (scheme://user:password@host) is masked too. The files
/// the copies come from are never changed. Pure functions, any thread.
class SecretRedactor {
  public:
    static inline const QString Mask = QStringLiteral("***");

    enum class Kind {
        Redacted,    ///< settings, with their secrets masked
        NotSettings, ///< no format this class reads: the bytes go as they are
        Unreadable   ///< looks like settings but cannot be read: better left out than sent as is
    };
    struct Result {
        Kind kind = Kind::NotSettings;
        QByteArray bytes;
    };

    /// Whether a settings key names a secret ("CGServerPassword", "api_key", "authToken").
    static bool isSecretKey(const QString& key);
    /// `value` with the secrets of every dictionary in it masked, at any depth.
    static QVariant redact(const QVariant& value);
    /// A file's content as it may leave the machine; `fileName` tells INI and JSON files apart.
    static Result redactFile(const QString& fileName, const QByteArray& bytes);
};
