#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

/// Addresses as they may be shown in a log line, on the terminal or in an error text: the
/// password of the user information and the value of every query item whose key names a secret
/// ("password", which the CG server's authorization requests carry, and the keys feeds take
/// tokens, API keys and signatures in: see SecretQueryKeys) become "***". User names, hosts and
/// everything else stay as they are.
class RedactedText {
  public:
    static inline const QString Mask = QStringLiteral("***");
    /// Query keys whose values are masked, compared without regard to case.
    static const QStringList& secretQueryKeys();
    static bool isSecretQueryKey(QStringView key);

    /// `url` as text (QUrl::toString), its secrets masked.
    static QString fromUrl(const QUrl& url);
    /// `text` with the secrets of every address written in it masked. The addresses need not be
    /// valid URLs ("http://user:secret@bad host/" is masked too); a password ends at white space.
    static QString fromText(const QString& text);
};

} // namespace platform
