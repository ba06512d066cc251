// The client against TLS servers made for the test: certificates are verified, and no
// protocol older than TLS 1.2 is accepted.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <thread>

#include "service/api.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

// Owns one key pair and its certificate; the destructor frees both, and OpenSSL's free functions
// accept the null left by a failed issue.
struct Issued {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Issued() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  // The extension is built from OpenSSL's configuration text, such as critical,CA:TRUE, within a
  // context naming issuer and subject.
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  // X509_add_ext stores a copy, so the built extension is freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for cn, signed by issuer (itself when null), as a CA or as a server for 127.0.0.1.
void issue(Issued& out, const char* cn, const Issued* issuer, bool ca) {
  // The counter is shared by every call in the process, so the CA and server certificates get
  // different serial numbers.
  static long serial = 1;
  out.key = EVP_EC_gen("P-256");
  ASSERT_NE(out.key, nullptr);
  out.cert = X509_new();
  // Version value 2 means an X.509 v3 certificate, which the extensions below need.
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial++);
  // Valid from an hour ago to a day ahead, so small clock differences do not make it not yet
  // valid.
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 24 * 3600);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(out.cert), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  // With no issuer the certificate names and signs itself, making the CA self-signed.
  X509* signer = issuer ? issuer->cert : out.cert;
  X509_set_issuer_name(out.cert, X509_get_subject_name(signer));
  if (ca) {
    addExtension(out.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(out.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExtension(out.cert, signer, NID_subject_alt_name, "IP:127.0.0.1");
    addExtension(out.cert, signer, NID_ext_key_usage, "serverAuth");
  }
  ASSERT_GT(X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256()), 0);
}

class Tls : public ::testing::Test {
 protected:
  void SetUp() override {
    issue(ca, "Halvergan test CA", nullptr, true);
    issue(server, "127.0.0.1", &ca, false);
    // The CA is written as PEM to the file trusting() gives the client as caFile.
    FILE* f = std::fopen(pathText(tmp / "ca.pem").c_str(), "w");
    ASSERT_NE(f, nullptr);
    PEM_write_X509(f, ca.cert);
    std::fclose(f);
  }

  // Serves {"jobs":[]} over TLS with protocol versions from min to max.
  int serve(int minVersion, int maxVersion) {
    httpd = std::make_unique<httplib::SSLServer>([this, minVersion, maxVersion](SSL_CTX& ctx) {
      SSL_CTX_set_security_level(&ctx, 0);  // lets the old protocols be offered at all
      SSL_CTX_set_min_proto_version(&ctx, minVersion);
      SSL_CTX_set_max_proto_version(&ctx, maxVersion);
      return SSL_CTX_use_certificate(&ctx, server.cert) == 1 && SSL_CTX_use_PrivateKey(&ctx, server.key) == 1;
    });
    httpd->Get(".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"jobs":[]})", "application/json");
    });
    int port = httpd->bind_to_any_port("127.0.0.1");
    // listen_after_bind runs on its own thread, and serve waits until the server reports running
    // so the first request does not race its start.
    thread = std::thread([this] { httpd->listen_after_bind(); });
    while (!httpd->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port;
  }
  void TearDown() override {
    // The server is stopped before the join, since listening blocks until then.
    if (httpd) httpd->stop();
    if (thread.joinable()) thread.join();
  }

  Transport trusting() const {
    Transport t;
    t.caFile = pathText(tmp / "ca.pem");
    t.exchangeLimit = std::chrono::seconds(5);
    return t;
  }

  test::TempDir tmp;
  test::ScopedEnv noProxy{"HTTPS_PROXY", std::nullopt}, noProxyLower{"https_proxy", std::nullopt};
  Issued ca, server;
  std::unique_ptr<httplib::SSLServer> httpd;
  std::thread thread;
};

TEST_F(Tls, VerifiedServerWithTls12OrLater) {
  int port = serve(TLS1_2_VERSION, TLS1_3_VERSION);
  std::string base = "https://127.0.0.1:" + std::to_string(port);
  auto jobs = NewAPI(base, "t", "", trusting()).Next(0);
  ASSERT_TRUE(jobs) << jobs.error().message();
  EXPECT_TRUE(jobs->empty());

  // The same server is refused against the system's roots, which do not know the test CA.
  Transport system = trusting();
  system.caFile.clear();
  auto refused = NewAPI(base, "t", "", system).Next(0);
  ASSERT_FALSE(refused);
  // The failure has to name the certificate, not just any connection error.
  EXPECT_NE(refused.error().message().find("certificate"), std::string::npos) << refused.error().message();
}

TEST_F(Tls, Tls12IsEnough) {
  int port = serve(TLS1_2_VERSION, TLS1_2_VERSION);
  EXPECT_TRUE(NewAPI("https://127.0.0.1:" + std::to_string(port), "t", "", trusting()).Next(0));
}

TEST_F(Tls, OlderProtocolsAreRefused) {
  int port = serve(TLS1_VERSION, TLS1_1_VERSION);
  auto r = NewAPI("https://127.0.0.1:" + std::to_string(port), "t", "", trusting()).Next(0);
  // The server offers at most TLS 1.1, so a client needing 1.2 or later cannot finish the
  // handshake.
  EXPECT_FALSE(r);
}

}  // namespace
}  // namespace hv
