#pragma once
// Whether a certificate chain that a browser was shown was issued by the
// user's own certificate authority (common/LocalAuthority.h). It needs
// OpenSSL, which the program itself does not load: the proxy and the
// browser's module link it.
#include <QByteArray>
#include <QList>

#include <string>

namespace tw {

// True when `chain` (DER certificates, the server's own first) leads by
// valid signatures to the authority whose certificate is `authorityPem`, is
// valid now for a TLS server, and names `host` (a DNS name or an IP
// literal). A chain that merely ends in a copy of the authority's
// certificate is not enough: every signature is checked.
bool IssuedByAuthority(const QList<QByteArray>& chain, const QByteArray& authorityPem, const std::string& host);

}  // namespace tw
