/*
 * Builds the local authority's folder and certificate file paths under DataPath by plain string
 * concatenation.
 */
#include "common/LocalAuthority.h"

namespace tw {

std::string LocalAuthorityDirectory(const std::string& dataPath) { return dataPath + "CA/"; }

std::string LocalAuthorityCertificateFile(const std::string& dataPath)
{
    return LocalAuthorityDirectory(dataPath) + kLocalAuthorityCertificateName;
}

}  // namespace tw
