// The user's local certificate authority: made once with a private key only
// the user can read, reused by every later start, and issuing site
// certificates that name their host and verify against it, which the
// viewer's check of a certificate chain relies on.
#include "cacheproxy/CertificateAuthority.h"
#include "common/LocalAuthority.h"
#include "tls/AuthorityChain.h"
#include "tls/OpenSsl.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSslCertificate>

#include <openssl/x509v3.h>

#include <filesystem>
#include <sys/stat.h>

namespace tw {
namespace {

namespace fs = std::filesystem;
using proxy::CertificateAuthority;

// Keeps only the permission bits, including setuid, setgid and sticky, by masking with 07777 so
// the file-type bits drop out; a regular file with st_mode 0100600 gives 0600, the form the
// expectations below compare against.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// `tracewood-cacheproxy --print-ca` on `data`: its output and exit code.
int printCa(const fs::path& data, QByteArray& out)
{
    // Runs the proxy binary from the build's binary directory with its cache folder inside the
    // data folder, so one temporary directory holds everything the run creates.
    QProcess process;
    process.start(QString::fromStdString((test::BinDir() / "tracewood-cacheproxy").string()),
                  {"--print-ca", "--cache", QString::fromStdString((data / "cache").string()), "--data",
                   QString::fromStdString(data.string())});
    process.waitForFinished(20000);
    out = process.readAllStandardOutput() + process.readAllStandardError();
    // A crash or kill yields -1, so an expectation of exit code 0 fails; standard output and
    // standard error are joined so a message can be searched for in either.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Splits a PEM bundle into its certificates in file order and converts each to DER, the form
// IssuedByAuthority takes; a leaf-then-authority bundle gives two entries, and text holding no
// certificate gives an empty list.
QList<QByteArray> derChain(const QByteArray& pem)
{
    QList<QByteArray> chain;
    for (const QSslCertificate& certificate : QSslCertificate::fromData(pem))
        chain.append(certificate.toDer());
    return chain;
}

TEST(CertificateAuthority, MadeOnceWithAPrivateKeyAndReusedByTheNextStart)
{
    // A fresh data folder, so the first run has to create the authority instead of finding one.
    fs::path data = test::MakeTempDir("data");
    fs::path folder = data / "CA";
    QByteArray out;
    ASSERT_EQ(printCa(data, out), 0) << out.toStdString();
    // The command prints only the path of the authority certificate, and the next line checks that
    // no private key text leaks into its output.
    EXPECT_EQ(out.trimmed().toStdString(), (folder / "tracewood-ca.pem").string());
    EXPECT_FALSE(out.contains("PRIVATE"));
    // Both key files must be owner read/write only and the folder owner-only, so no other local
    // user can read the keys.
    EXPECT_EQ(modeOf(folder / "tracewood-ca.key"), 0600u);
    EXPECT_EQ(modeOf(folder / "sites.key"), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    // Both files are kept byte for byte: if they are unchanged after a later start, the authority
    // was reused rather than made anew.
    std::string key = test::ReadFile(folder / "tracewood-ca.key");
    std::string certificate = test::ReadFile(folder / "tracewood-ca.pem");
    ASSERT_NE(key.find("PRIVATE KEY"), std::string::npos);

    // A key that was made readable by others is made private again; the
    // authority stays the same.
    fs::permissions(folder / "tracewood-ca.key", fs::perms::others_read | fs::perms::group_read, fs::perm_options::add);
    // A second start with the loosened key must tighten the mode back to 0600 and leave both files
    // untouched.
    ASSERT_EQ(printCa(data, out), 0) << out.toStdString();
    EXPECT_EQ(modeOf(folder / "tracewood-ca.key"), 0600u);
    EXPECT_EQ(test::ReadFile(folder / "tracewood-ca.key"), key);
    EXPECT_EQ(test::ReadFile(folder / "tracewood-ca.pem"), certificate);

    // A certificate that is not the key's is refused, never replaced: a
    // browser may trust it already.
    test::WriteFile(folder / "sites.key", key);
    std::string error;
    // A second authority in its own folder supplies a well-formed certificate whose key differs
    // from this folder's key.
    auto other = CertificateAuthority::open(test::MakeTempDir("other").string(), error);
    ASSERT_TRUE(other) << error;
    // Puts the other authority's certificate beside this folder's key. The start must fail with a
    // message containing "not the certificate", and the file must still hold exactly what was
    // written.
    test::WriteFile(folder / "tracewood-ca.pem", other->certificatePem().toStdString());
    EXPECT_NE(printCa(data, out), 0);
    EXPECT_NE(out.indexOf("not the certificate"), -1) << out.toStdString();
    EXPECT_EQ(test::ReadFile(folder / "tracewood-ca.pem"), other->certificatePem().toStdString());
}

TEST(CertificateAuthority, SiteCertificatesNameTheirHostAndVerifyAgainstTheAuthority)
{
    fs::path folder = test::MakeTempDir("ca");
    std::string error;
    auto authority = CertificateAuthority::open(folder.string(), error);
    ASSERT_TRUE(authority) << error;
    // Parses the authority certificate with OpenSSL. X509_check_ca returns 1 for a certificate
    // whose basic constraints mark it as a CA.
    ssl::X509Ptr root = ssl::CertificateFromPem(authority->certificatePem());
    ASSERT_TRUE(root);
    EXPECT_EQ(X509_check_ca(root.get()), 1);

    // Each case pairs a host as asked with the form the certificate must carry: case and a
    // trailing dot dropped, IPv6 brackets removed, and addresses checked as IP entries rather than
    // DNS names.
    struct Case {
        const char* asked;
        const char* name;  // as the certificate must name it
        bool ip;
    };
    const Case cases[] = {
        {"news.example.ru", "news.example.ru", false},
        {"Example.COM.", "example.com", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"[::1]", "::1", true},
        {"::1", "::1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto site = authority->siteCertificate(c.asked, error);
        ASSERT_TRUE(site) << error;
        ssl::X509Ptr leaf = ssl::CertificateFromPem(site->certificatePem);
        // X509_verify returns 1 only when the leaf's signature checks against the authority's
        // public key, proving the authority signed it.
        ssl::KeyPtr rootKey(X509_get_pubkey(root.get()));
        ASSERT_TRUE(leaf);
        EXPECT_EQ(X509_verify(leaf.get(), rootKey.get()), 1);
        // A result of 0 means the leaf is not a CA, so it cannot be used to sign further
        // certificates.
        EXPECT_EQ(X509_check_ca(leaf.get()), 0);
        if (c.ip) {
            EXPECT_EQ(X509_check_ip_asc(leaf.get(), c.name, 0), 1);
        } else {
            EXPECT_EQ(X509_check_host(leaf.get(), c.name, 0, 0, nullptr), 1);
            // The negative check: a certificate for one host must not match an unrelated name.
            EXPECT_EQ(X509_check_host(leaf.get(), "other.example.ru", 0, 0, nullptr), 0);
        }
        // Browsers refuse site certificates valid for longer than 398 days.
        int days = 0, seconds = 0;
        // ASN1_TIME_diff splits the span into whole days plus leftover seconds. Only the days are
        // compared, so 398 days and some seconds still passes.
        ASSERT_TRUE(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(leaf.get()), X509_get0_notAfter(leaf.get())));
        EXPECT_LE(days, 398);
        EXPECT_GE(days, 30);
        ssl::KeyPtr key = ssl::PrivateKeyFromPem(site->keyPem);
        EXPECT_EQ(X509_check_private_key(leaf.get(), key.get()), 1);
        // The chain starts with the leaf and ends with the authority's PEM, the order a TLS server
        // sends.
        EXPECT_TRUE(site->chainPem.startsWith(site->certificatePem));
        EXPECT_TRUE(site->chainPem.endsWith(authority->certificatePem()));
    }
    // Refused: empty, containing a space, an empty label, path components, an unbalanced bracket;
    // none yields a certificate.
    for (const char* bad : {"", "a b", "x..y", "../etc", "a/b", "[::1"})
        EXPECT_FALSE(authority->siteCertificate(bad, error)) << bad;

    // Kept: the same certificate from memory and, for the next start, from
    // disk.
    QByteArray first = authority->siteCertificate("news.example.ru", error)->certificatePem;
    // Asking twice gives byte-identical PEM. A reissued certificate would differ at least in its
    // signature time or key, so the first one was kept.
    EXPECT_EQ(authority->siteCertificate("news.example.ru", error)->certificatePem, first);
    auto again = CertificateAuthority::open(folder.string(), error);
    ASSERT_TRUE(again) << error;
    // After reopening, the upper-case request still finds the stored certificate, so lookup uses
    // the normalized name.
    EXPECT_EQ(again->siteCertificate("NEWS.example.ru", error)->certificatePem, first);
}

TEST(LocalAuthority, AChainIsAcceptedOnlyWhenEverySignatureLeadsToTheAuthorityForItsHost)
{
    std::string error;
    auto mine = CertificateAuthority::open(test::MakeTempDir("mine").string(), error);
    auto theirs = CertificateAuthority::open(test::MakeTempDir("theirs").string(), error);
    ASSERT_TRUE(mine && theirs) << error;
    QByteArray myChain = mine->siteCertificate("news.example.ru", error)->chainPem;
    QByteArray theirChain = theirs->siteCertificate("news.example.ru", error)->chainPem;
    QByteArray myAuthority = mine->certificatePem();

    // IssuedByAuthority takes a DER chain, the authority's PEM and a host. It returns true only
    // when the chain's site certificate leads to that authority and names the host.
    EXPECT_TRUE(IssuedByAuthority(derChain(myChain), myAuthority, "news.example.ru"));
    // A lone site certificate without the authority appended is accepted as well, here for an IP
    // address.
    EXPECT_TRUE(IssuedByAuthority(derChain(mine->siteCertificate("127.0.0.1", error)->certificatePem), myAuthority,
                                  "127.0.0.1"));
    // Right signature, wrong host: refused.
    EXPECT_FALSE(IssuedByAuthority(derChain(myChain), myAuthority, "bank.example.ru"));
    EXPECT_FALSE(IssuedByAuthority(derChain(theirChain), myAuthority, "news.example.ru"));
    // Another authority's site certificate followed by a copy of mine.
    QList<QByteArray> forged = derChain(theirChain).mid(0, 1) + derChain(myAuthority);
    EXPECT_FALSE(IssuedByAuthority(forged, myAuthority, "news.example.ru"));
    // The authority itself is no site certificate.
    EXPECT_FALSE(IssuedByAuthority(derChain(myAuthority), myAuthority, "news.example.ru"));
    // An empty chain and an authority PEM that does not parse are both refused.
    EXPECT_FALSE(IssuedByAuthority({}, myAuthority, "news.example.ru"));
    EXPECT_FALSE(IssuedByAuthority(derChain(myChain), "garbage", "news.example.ru"));
}

}  // namespace
}  // namespace tw
