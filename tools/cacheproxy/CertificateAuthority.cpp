/*
 * Keeps one user's certificate authority in a folder and issues site certificates signed by it.
 * open() adds the trailing slash and runs load(), which creates the folder and hosts/, reads or
 * makes the authority key and then the shared site key, and then reads or makes the self-signed
 * authority certificate. Every file is placed through publish(), so proxies starting at the same
 * time settle on one copy. siteCertificate() looks first in memory, then in hosts/NAME.pem, and
 * issues a new certificate only when neither holds one that is still valid. Each issued chain is
 * the site PEM followed by the authority PEM.
 */
#include "CertificateAuthority.h"

#include "common/LocalAuthority.h"
#include "tls/OpenSsl.h"
#include "platform/CodePage.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tw::proxy {
namespace fs = std::filesystem;
namespace {

// The private key that every site certificate carries; it lies beside the authority's key.
constexpr const char* kSiteKeyName = "sites.key";
constexpr const char* kSitesFolder = "hosts/";
constexpr long kDay = 24 * 60 * 60;
// Certificates start an hour back, so that a clock a little behind takes
// them at once.
constexpr long kBackdate = -60 * 60;

// Reads the whole file in 8 KiB blocks. It returns nullopt when open fails, leaving errno from
// open, which loadOrCreateKey tests for ENOENT.
std::optional<QByteArray> readFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char block[8192];
    ssize_t n;
    while ((n = ::read(fd, block, sizeof block)) > 0)
        bytes.append(block, n);
    ::close(fd);
    // A read that fails partway returns nothing rather than the bytes read before the failure.
    if (n < 0)
        return std::nullopt;
    return bytes;
}

// Writes `bytes` beside `path` with `mode` from the start (a key is never
// readable by others, not even for a moment), then puts it in place: with
// `replace` over what is there, otherwise only where nothing is yet, so
// that two proxies starting together agree on one authority. False with
// errno EEXIST when another was first.
bool publish(const std::string& path, const QByteArray& bytes, mode_t mode, bool replace, std::string& error)
{
    // The pid in the name keeps two proxies from writing the same temporary file. A leftover from
    // an earlier run with this pid is removed first, because O_EXCL would refuse it.
    std::string temporary = path + ".new-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = temporary + ": " + std::strerror(errno);
        return false;
    }
    // A short write counts as a failure. The fsync puts the bytes on disk before the final name
    // points at them.
    bool written = ::write(fd, bytes.constData(), bytes.size()) == bytes.size() && ::fsync(fd) == 0;
    // errno is saved before close() can change it. It is used only when the write failed.
    int writeErrno = errno;
    ::close(fd);
    // link() fails with EEXIST when the path already exists, whereas rename() replaces it. After
    // either call the temporary name is no longer needed and is unlinked.
    bool placed = written && (replace ? ::rename(temporary.c_str(), path.c_str()) == 0
                                      : ::link(temporary.c_str(), path.c_str()) == 0);
    int placeErrno = written ? errno : writeErrno;
    ::unlink(temporary.c_str());
    if (!placed) {
        error = path + ": " + std::strerror(placeErrno);
        // errno is set again after the unlink so that callers can still test for EEXIST.
        errno = placeErrno;
    }
    return placed;
}

// A new EC key on curve P-256; null when generation fails.
ssl::KeyPtr newKey() { return ssl::KeyPtr(EVP_EC_gen("P-256")); }

// The authority's common name holds the user name ("user" when the uid has no entry) and the host
// name. The host buffer is zeroed and filled to one byte short, so it stays terminated even when
// the name is cut.
std::string authorityName()
{
    const passwd* user = ::getpwuid(::getuid());
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return std::string("Tracewood local authority (") + (user ? user->pw_name : "user") + "@" + host + ")";
}

// The pointers are borrowed from Keys. fromSeconds counts from now, and validSeconds counts from
// that start. Each extension is a NID paired with OpenSSL configuration text.
struct CertificateRequest {
    std::string commonName;
    X509* issuer = nullptr;  // none: self-signed
    EVP_PKEY* issuerKey = nullptr;
    EVP_PKEY* subjectKey = nullptr;
    long fromSeconds = 0;
    long validSeconds = 0;
    std::vector<std::pair<int, std::string>> extensions;
};

bool setRandomSerial(X509* certificate)
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return false;
    // Clearing the top bit keeps the DER integer positive, and setting 0x40 keeps the first byte
    // nonzero, so all 16 bytes remain. For example, 0xC3 becomes 0x43 and 0x05 becomes 0x45.
    bytes[0] = (bytes[0] & 0x7F) | 0x40;  // positive, and never shortened
    std::unique_ptr<BIGNUM, ssl::Deleter<BN_free>> number(BN_bin2bn(bytes, sizeof bytes, nullptr));
    return number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate));
}

ssl::X509Ptr makeCertificate(const CertificateRequest& request)
{
    ssl::X509Ptr certificate(X509_new());
    if (!certificate || !X509_set_version(certificate.get(), X509_VERSION_3) || !setRandomSerial(certificate.get()))
        return nullptr;
    // notAfter is now + fromSeconds + validSeconds. A site certificate gets -3600 + 365 × 86400,
    // so it ends one hour short of 365 days from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), request.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), request.fromSeconds + request.validSeconds);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text("Tracewood"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text(request.commonName), -1, -1, 0);
    // With no issuer the certificate names itself as issuer, so the subject must already be filled
    // in at this point.
    X509* issuer = request.issuer ? request.issuer : certificate.get();
    if (!X509_set_issuer_name(certificate.get(), X509_get_subject_name(issuer)) ||
        !X509_set_pubkey(certificate.get(), request.subjectKey))
        return nullptr;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer in the context supplies keyid:always for the authority key identifier, and the
    // subject supplies "hash" for the subject key identifier.
    X509V3_set_ctx(&context, issuer, certificate.get(), nullptr, nullptr, 0);
    for (const auto& [nid, value] : request.extensions) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        bool added = extension && X509_add_ext(certificate.get(), extension, -1);
        // X509_add_ext stores a copy, so the extension made here is freed in every case.
        X509_EXTENSION_free(extension);
        if (!added)
            return nullptr;
    }
    if (!X509_sign(certificate.get(), request.issuerKey, EVP_sha256()))
        return nullptr;
    return certificate;
}

// Still valid `days` from now.
bool validFor(X509* certificate, long days)
{
    // This is true only when notAfter lies more than `days` ahead. With kRenewDays = 30, a
    // certificate that ends in 29 days fails the check and is issued again.
    time_t then = std::time(nullptr) + days * kDay;
    return X509_cmp_time(X509_get0_notAfter(certificate), &then) > 0;
}

}  // namespace

// Holds the OpenSSL objects, so the header declares only this struct. siteKeyPem is worked out
// once in load() and shared by every SiteCertificate.
struct CertificateAuthority::Keys {
    ssl::KeyPtr authorityKey;
    ssl::X509Ptr authority;
    ssl::KeyPtr siteKey;
    QByteArray siteKeyPem;
};

CertificateAuthority::CertificateAuthority(std::string directory)
    : directory_(std::move(directory)), keys_(std::make_unique<Keys>())
{
}

CertificateAuthority::~CertificateAuthority() = default;

std::unique_ptr<CertificateAuthority> CertificateAuthority::open(const std::string& directory, std::string& error)
{
    // With the trailing slash added, every file name is directory_ followed by a bare name.
    std::string folder = directory.ends_with('/') ? directory : directory + "/";
    std::unique_ptr<CertificateAuthority> authority(new CertificateAuthority(folder));
    if (!authority->load(error))
        return nullptr;
    return authority;
}

std::string CertificateAuthority::certificateFile() const { return directory_ + kLocalAuthorityCertificateName; }

const QByteArray& CertificateAuthority::certificatePem() const { return certificatePem_; }

namespace {

// The private key in `path`, made when there is none. A key that others
// could read is made private again.
ssl::KeyPtr loadOrCreateKey(const std::string& path, std::string& error)
{
    // The second pass happens only after another proxy won the link race with EEXIST; that pass
    // then reads the other proxy's key.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (auto pem = readFile(path)) {
            struct stat status {};
            // A key that others can read is made private, but it is still used even when chmod
            // fails.
            if (::stat(path.c_str(), &status) == 0 && (status.st_mode & 077) != 0)
                ::chmod(path.c_str(), 0600);
            ssl::KeyPtr key = ssl::PrivateKeyFromPem(*pem);
            if (!key)
                error = path + ": not a private key";
            return key;
        }
        if (errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return nullptr;
        }
        ssl::KeyPtr key = newKey();
        if (!key) {
            error = "no key could be made: " + ssl::LastError();
            return nullptr;
        }
        if (publish(path, ssl::PemOf(key.get()), 0600, false, error))
            return key;
        if (errno != EEXIST)
            return nullptr;
        // Another proxy made it just now: that one is read.
    }
    // This is reached when both passes lost a race, for example when the file vanished after
    // EEXIST.
    error = path + ": cannot be read";
    return nullptr;
}

}  // namespace

bool CertificateAuthority::load(std::string& error)
{
    std::error_code failure;
    // A single call makes both the folder and hosts/ inside it. The mode is then narrowed to 0700,
    // and a failure of that chmod is ignored.
    fs::create_directories(fsPath(directory_ + kSitesFolder), failure);
    if (failure) {
        error = directory_ + ": " + failure.message();
        return false;
    }
    ::chmod(directory_.c_str(), 0700);
    keys_->authorityKey = loadOrCreateKey(directory_ + kLocalAuthorityKeyName, error);
    // The site key is tried only when the authority key loaded, so `error` keeps the first
    // failure.
    keys_->siteKey = keys_->authorityKey ? loadOrCreateKey(directory_ + kSiteKeyName, error) : nullptr;
    if (!keys_->siteKey)
        return false;
    keys_->siteKeyPem = ssl::PemOf(keys_->siteKey.get());
    std::string file = certificateFile();
    // This follows the same two-pass rule as the keys. An existing certificate that does not match
    // the authority key is an error and is never overwritten.
    for (int attempt = 0; attempt < 2 && !keys_->authority; ++attempt) {
        if (auto pem = readFile(file)) {
            keys_->authority = ssl::CertificateFromPem(*pem);
            if (!keys_->authority || !X509_check_private_key(keys_->authority.get(), keys_->authorityKey.get())) {
                error = file + ": not the certificate of the key " + kLocalAuthorityKeyName + " beside it";
                // The check leaves OpenSSL errors queued; clearing them keeps them out of a later
                // LastError().
                ERR_clear_error();
                return false;
            }
            certificatePem_ = *pem;
            break;
        }
        // The certificate is self-signed with CA:TRUE and pathlen:0, so it can sign end-entity
        // certificates only, and it lasts kAuthorityYears × 365 days.
        ssl::X509Ptr made = makeCertificate({authorityName(),
                                             nullptr,
                                             keys_->authorityKey.get(),
                                             keys_->authorityKey.get(),
                                             kBackdate,
                                             kAuthorityYears * 365 * kDay,
                                             {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                              {NID_subject_key_identifier, "hash"}}});
        if (!made) {
            error = "the authority's certificate cannot be made: " + ssl::LastError();
            return false;
        }
        QByteArray pem = ssl::PemOf(made.get());
        if (publish(file, pem, 0644, false, error)) {
            keys_->authority = std::move(made);
            certificatePem_ = pem;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (!keys_->authority)
        error = file + ": cannot be read";
    return static_cast<bool>(keys_->authority);
}

std::string CertificateAuthority::normalizedHost(const std::string& host)
{
    // Brackets are removed only around something inside them. inet_ntop then gives the canonical
    // form, so "[2001:DB8:0::1]" becomes "2001:db8::1".
    std::string name = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                                     : host;
    unsigned char address[16];
    char text[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, name.c_str(), address) == 1)
        return inet_ntop(AF_INET, address, text, sizeof text);
    if (inet_pton(AF_INET6, name.c_str(), address) == 1)
        return inet_ntop(AF_INET6, address, text, sizeof text);
    // Only one trailing dot is dropped, so "Example.COM." ends as "example.com".
    if (name.ends_with('.'))
        name.pop_back();
    // The name becomes part of a path under hosts/. These checks, together with the character rule
    // below, leave no '/' in it and no name that starts with a dot.
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.find("..") != std::string::npos)
        return {};
    for (char& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.' && c != '_')
            return {};
    }
    return name;
}

std::optional<SiteCertificate> CertificateAuthority::siteCertificate(const std::string& host, std::string& error)
{
    std::string name = normalizedHost(host);
    if (name.empty()) {
        error = "not a host name: " + host;
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    // A remembered certificate is parsed and checked again on every call, because a long run can
    // carry it into the renewal window.
    if (auto known = issued_.find(name); known != issued_.end()) {
        ssl::X509Ptr certificate = ssl::CertificateFromPem(known->second.certificatePem);
        if (certificate && validFor(certificate.get(), kRenewDays))
            return known->second;
    }
    // A failure on disk is not reported; it only leads to a new certificate being issued.
    std::optional<SiteCertificate> site = fromDisk(directory_ + kSitesFolder + name + ".pem");
    if (!site)
        site = issue(name, error);
    if (site)
        issued_[name] = *site;
    return site;
}

// A site certificate issued before by this authority for this key, still
// valid for a while.
std::optional<SiteCertificate> CertificateAuthority::fromDisk(const std::string& file)
{
    // The file is accepted only when its signature verifies with the current authority key, it
    // carries the shared site key and it stays valid for kRenewDays more days. Certificates from
    // an earlier authority are therefore issued again.
    auto pem = readFile(file);
    ssl::X509Ptr certificate = pem ? ssl::CertificateFromPem(*pem) : nullptr;
    if (!certificate || X509_verify(certificate.get(), keys_->authorityKey.get()) != 1 ||
        !X509_check_private_key(certificate.get(), keys_->siteKey.get()) ||
        !validFor(certificate.get(), kRenewDays)) {
        ERR_clear_error();
        return std::nullopt;
    }
    return SiteCertificate{*pem, *pem + certificatePem_, keys_->siteKeyPem};
}

std::optional<SiteCertificate> CertificateAuthority::issueCertificate(const std::string& host, long fromSeconds,
                                                                      long validSeconds, std::string& error)
{
    // The host is both the common name and the subjectAltName. It is typed IP: for an address
    // literal and DNS: otherwise.
    std::string alternativeName = (ssl::IsIpLiteral(host) ? "IP:" : "DNS:") + host;
    ssl::X509Ptr certificate = makeCertificate({host,
                                                keys_->authority.get(),
                                                keys_->authorityKey.get(),
                                                keys_->siteKey.get(),
                                                fromSeconds,
                                                validSeconds,
                                                {{NID_basic_constraints, "critical,CA:FALSE"},
                                                 {NID_key_usage, "critical,digitalSignature"},
                                                 {NID_ext_key_usage, "serverAuth"},
                                                 {NID_subject_alt_name, alternativeName},
                                                 {NID_subject_key_identifier, "hash"},
                                                 {NID_authority_key_identifier, "keyid:always"}}});
    if (!certificate) {
        error = "no certificate for " + host + ": " + ssl::LastError();
        return std::nullopt;
    }
    QByteArray pem = ssl::PemOf(certificate.get());
    return SiteCertificate{pem, pem + certificatePem_, keys_->siteKeyPem};
}

std::optional<SiteCertificate> CertificateAuthority::issue(const std::string& host, std::string& error)
{
    auto site = issueCertificate(host, kBackdate, kSiteDays * kDay, error);
    // Kept for the next start; a site certificate that cannot be kept is
    // still used now.
    std::string ignored;
    if (site)
        publish(directory_ + kSitesFolder + host + ".pem", site->certificatePem, 0644, true, ignored);
    return site;
}

}  // namespace tw::proxy
