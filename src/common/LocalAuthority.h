#pragma once
// The user's own certificate authority, which the caching proxy signs the
// sites' certificates with when it reads HTTPS pages for the history: where
// it lies under DataPath. Whether a chain was issued by it:
// tls/AuthorityChain.h.
#include <string>

namespace tw {

// DataPath + "CA/" (DataPath ends in "/").
std::string LocalAuthorityDirectory(const std::string& dataPath);
// The authority's certificate (PEM), the file a user imports into a browser.
std::string LocalAuthorityCertificateFile(const std::string& dataPath);
inline constexpr const char* kLocalAuthorityCertificateName = "tracewood-ca.pem";
inline constexpr const char* kLocalAuthorityKeyName = "tracewood-ca.key";

}  // namespace tw
