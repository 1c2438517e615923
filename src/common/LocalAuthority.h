#pragma once
// The user's own certificate authority, which the caching proxy signs the
// sites' certificates with when it reads HTTPS pages for the history: where
// it lies under DataPath, and whether a certificate chain that a browser
// was shown was issued by it.
#include <QByteArray>
#include <QList>

#include <string>

namespace tw {

// DataPath + "CA/" (DataPath ends in "/").
std::string LocalAuthorityDirectory(const std::string& dataPath);
// The authority's certificate (PEM), the file a user imports into a browser.
std::string LocalAuthorityCertificateFile(const std::string& dataPath);
inline constexpr const char* kLocalAuthorityCertificateName = "tracewood-ca.pem";
inline constexpr const char* kLocalAuthorityKeyName = "tracewood-ca.key";

// True when `chain` (DER certificates, the server's own first) leads by
// valid signatures to the authority whose certificate is `authorityPem`, is
// valid now for a TLS server, and names `host` (a DNS name or an IP
// literal). A chain that merely ends in a copy of the authority's
// certificate is not enough: every signature is checked.
bool IssuedByAuthority(const QList<QByteArray>& chain, const QByteArray& authorityPem, const std::string& host);

}  // namespace tw
