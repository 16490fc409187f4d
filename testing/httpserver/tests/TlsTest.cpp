// HTTPS and the certificates made at test time: trust through the test CA, and the failures
// an untrusted, wrong-host, expired or self-signed certificate must cause.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "testing/httpserver/TestServer.h"
#include "testing/httpserver/tests/Support.h"

using namespace httpserver;
using namespace httpserver::test;

namespace {

class TempDir {
public:
    TempDir()
    {
        char pattern[] = "/tmp/qm-httpserver-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const TestCertificates& certs()
{
    return TestCertificates::shared();
}

class Tls : public ::testing::Test {
protected:
    void SetUp() override
    {
        caFile = dir.path() / "ca.pem";
        certs().ca().writePem(caFile);
    }

    CurlResult fetchTrusting(const std::string& url, const std::filesystem::path& anchors)
    {
        return curlFetch(url, [&](CURL* c) {
            curl_easy_setopt(c, CURLOPT_CAINFO, anchors.c_str());
            curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
        });
    }

    TempDir dir;
    std::filesystem::path caFile;
};

} // namespace

TEST(TestCertificates, PemDerAndFilesAgree)
{
    const Certificate& ca = certs().ca();
    EXPECT_TRUE(ca.pem().starts_with("-----BEGIN CERTIFICATE-----\n"));
    auto der = ca.der();
    ASSERT_FALSE(der.empty());
    const unsigned char* p = der.data();
    X509* parsed = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(X509_cmp(parsed, ca.x509()), 0);
    X509_free(parsed);

    TempDir dir;
    ca.writeDer(dir.path() / "ca.cer");
    ca.writePem(dir.path() / "ca.pem");
    certs().localhost().key.writePem(dir.path() / "key.pem");
    std::string onDisk = readFile(dir.path() / "ca.cer");
    EXPECT_EQ(std::vector<std::uint8_t>(onDisk.begin(), onDisk.end()), der);
    EXPECT_EQ(readFile(dir.path() / "ca.pem"), ca.pem());
    EXPECT_TRUE(readFile(dir.path() / "key.pem").starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_FALSE(ca.publicKeyDer().empty());
    EXPECT_NE(ca.publicKeyDer(), certs().localhost().certificate.publicKeyDer());
}

TEST(TestCertificates, EachLeafHasTheNamesDatesAndIssuerItClaims)
{
    X509* leaf = certs().localhost().certificate.x509();
    EXPECT_EQ(X509_check_ip_asc(leaf, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(leaf, "::1", 0), 1);
    EXPECT_EQ(X509_check_host(leaf, "localhost", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_check_issued(certs().ca().x509(), leaf), X509_V_OK);

    X509* wrong = certs().wrongHost().certificate.x509();
    EXPECT_NE(X509_check_ip_asc(wrong, "127.0.0.1", 0), 1);
    EXPECT_NE(X509_check_host(wrong, "localhost", 0, 0, nullptr), 1);

    EXPECT_LT(X509_cmp_current_time(X509_get0_notAfter(certs().expired().certificate.x509())), 0);
    EXPECT_GT(X509_cmp_current_time(X509_get0_notAfter(leaf)), 0);

    X509* self = certs().selfSigned().certificate.x509();
    EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(self), X509_get_subject_name(self)), 0);
    EXPECT_EQ(X509_verify(self, X509_get0_pubkey(self)), 1);
    EXPECT_NE(X509_check_issued(certs().ca().x509(), self), X509_V_OK);

    const Identity& chained = certs().chained();
    ASSERT_EQ(chained.chain.size(), 1u);
    EXPECT_EQ(X509_check_issued(certs().intermediate().x509(), chained.certificate.x509()), X509_V_OK);
    EXPECT_EQ(X509_check_issued(certs().ca().x509(), certs().intermediate().x509()), X509_V_OK);
    EXPECT_EQ(X509_check_ca(certs().intermediate().x509()), 1);
    EXPECT_EQ(X509_check_ca(leaf), 0);
    EXPECT_EQ(chained.chainPem(), chained.certificate.pem() + certs().intermediate().pem());
}

TEST_F(Tls, TrustedThroughTheTestCAWithOrWithoutAnIntermediate)
{
    TestServer server(TestServer::https(certs().localhost()));
    server.on("/secure", Reply::text("over tls"));
    EXPECT_TRUE(server.isTls());
    EXPECT_TRUE(server.url("/secure").starts_with("https://127.0.0.1:"));
    auto byIp = fetchTrusting(server.url("/secure"), caFile);
    ASSERT_EQ(byIp.code, CURLE_OK) << byIp.error;
    EXPECT_EQ(byIp.body, "over tls");
    auto byName = fetchTrusting(server.urlWithHost("localhost", "/secure"), caFile);
    EXPECT_EQ(byName.code, CURLE_OK) << byName.error;
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].tls);

    // The intermediate is sent with the leaf.
    TestServer chained(TestServer::https(certs().chained()));
    chained.on("/chain", Reply::text("chained"));
    auto r = fetchTrusting(chained.url("/chain"), caFile);
    EXPECT_EQ(r.code, CURLE_OK) << r.error;
    EXPECT_EQ(r.body, "chained");
}

TEST_F(Tls, UntrustedWrongHostExpiredAndSelfSignedFail)
{
    TestCertificates otherSet;
    auto otherCa = dir.path() / "other-ca.pem";
    otherSet.ca().writePem(otherCa);

    struct Case {
        const char* name;
        const Identity& identity;
        std::filesystem::path anchors;
    };
    std::vector<Case> cases {
        { "another CA", certs().localhost(), otherCa },
        { "wrong host", certs().wrongHost(), caFile },
        { "expired", certs().expired(), caFile },
        { "self-signed", certs().selfSigned(), caFile },
    };
    for (const auto& c : cases) {
        TestServer server(TestServer::https(c.identity));
        server.on("/", Reply::text("must not be read"));
        auto r = fetchTrusting(server.url("/"), c.anchors);
        EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << c.name << ": " << r.error;
        EXPECT_EQ(server.requestCount(), 0u) << c.name;
    }
}

TEST_F(Tls, SelfSignedLeafTrustedWhenItIsTheAnchorAndVerificationOff)
{
    TestServer server(TestServer::https(certs().selfSigned()));
    server.on("/", Reply::text("pinned"));
    auto own = dir.path() / "self.pem";
    certs().selfSigned().certificate.writePem(own);
    EXPECT_EQ(fetchTrusting(server.url("/"), own).code, CURLE_OK);

    auto insecure = curlFetch(server.url("/"), [](CURL* c) {
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    });
    EXPECT_EQ(insecure.body, "pinned");
}

TEST_F(Tls, ClientThatRejectsTheCertificateIsCountedAndPlainTextIsRefused)
{
    TestServer server(TestServer::https(certs().expired()));
    fetchTrusting(server.url("/"), caFile);
    EXPECT_TRUE(server.waitForOpenConnections(0));
    EXPECT_EQ(server.tlsHandshakeFailures(), 1u);

    RawClient raw(server.port());
    raw.send("GET / HTTP/1.1\r\n\r\n");
    std::string reply = raw.readAll();
    EXPECT_EQ(reply.find("HTTP/1.1"), std::string::npos);
    EXPECT_TRUE(server.waitForOpenConnections(0));
    EXPECT_EQ(server.tlsHandshakeFailures(), 2u);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(Tls, FaultsWorkOverTlsToo)
{
    TestServer server(TestServer::https(certs().localhost()));
    server.on("/cut", Reply::text(std::string(1000, 'x')).closeAfter(100));
    server.on("/chunked", Reply::text(std::string(5000, 'y')).chunked(1000));
    server.on("/eof", Reply::text("close-delimited").closeDelimited());
    EXPECT_NE(fetchTrusting(server.url("/cut"), caFile).code, CURLE_OK);
    EXPECT_EQ(fetchTrusting(server.url("/chunked"), caFile).body, std::string(5000, 'y'));
    auto eof = fetchTrusting(server.url("/eof"), caFile);
    EXPECT_EQ(eof.code, CURLE_OK) << eof.error;
    EXPECT_EQ(eof.body, "close-delimited");
}
