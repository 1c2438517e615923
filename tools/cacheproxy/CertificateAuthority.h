#pragma once
// The local certificate authority of this user, with which the proxy reads
// the HTTPS pages it records: a browser that trusts the authority's
// certificate accepts the certificates the proxy issues for each site.
//
// It lives in one folder (DataPath + "CA/", mode 0700): the authority's key
// (readable by the user only) and certificate, made at first need; the key
// that every site certificate shares; and the site certificates issued so
// far (hosts/NAME.pem), kept while they stay valid for a while longer.
// Nothing of a private key is ever logged.
#include <QByteArray>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tw::proxy {

struct SiteCertificate {
    QByteArray certificatePem;
    // The site certificate followed by the authority's, as a server sends it.
    QByteArray chainPem;
    QByteArray keyPem;
};

class CertificateAuthority {
public:
    // Site certificates are valid from an hour ago for this many days, and
    // issued again when fewer than kRenewDays remain.
    static constexpr int kSiteDays = 365;
    static constexpr int kRenewDays = 30;
    static constexpr int kAuthorityYears = 10;

    // The authority in `directory`, created there when it has none yet;
    // nullptr with `error` when it can be neither read nor made.
    static std::unique_ptr<CertificateAuthority> open(const std::string& directory, std::string& error);
    ~CertificateAuthority();
    CertificateAuthority(const CertificateAuthority&) = delete;
    CertificateAuthority& operator=(const CertificateAuthority&) = delete;

    std::string certificateFile() const;
    const QByteArray& certificatePem() const;

    // A certificate for `host` (a DNS name or an IP literal), from memory,
    // from disk or issued now; nullopt with `error` for a host that cannot
    // be named in a certificate.
    std::optional<SiteCertificate> siteCertificate(const std::string& host, std::string& error);

    // A certificate for `host` valid from `fromSeconds` after now (negative:
    // before) for `validSeconds`, neither kept nor remembered; the site
    // certificates above are made this way.
    std::optional<SiteCertificate> issueCertificate(const std::string& host, long fromSeconds, long validSeconds,
                                                    std::string& error);

    // A host as a certificate may name it: lower-case DNS name or IP literal
    // without brackets; empty when it is neither.
    static std::string normalizedHost(const std::string& host);

private:
    struct Keys;
    explicit CertificateAuthority(std::string directory);
    bool load(std::string& error);
    std::optional<SiteCertificate> issue(const std::string& host, std::string& error);
    std::optional<SiteCertificate> fromDisk(const std::string& file);

    std::string directory_;
    std::unique_ptr<Keys> keys_;
    QByteArray certificatePem_;
    std::mutex mutex_;
    std::map<std::string, SiteCertificate> issued_;
};

}  // namespace tw::proxy
