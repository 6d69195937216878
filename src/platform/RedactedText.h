#pragma once

#include <QString>
#include <QUrl>

namespace platform {

/// Addresses as they may be shown in a log line, on the terminal or in an error text: the
/// password of the user information and the value of every "password" query item (the CG
/// server's authorization requests carry one) become "***". User names, hosts and everything
/// else stay as they are.
class RedactedText {
  public:
    static inline const QString Mask = QStringLiteral("***");

    /// `url` as text (QUrl::toString), its secrets masked.
    static QString fromUrl(const QUrl& url);
    /// `text` with the secrets of every address written in it masked. The addresses need not be
    /// valid URLs ("http://user:secret@bad host/" is masked too); a password ends at white space.
    static QString fromText(const QString& text);
};

} // namespace platform
