#pragma once
// A throwaway self-signed certificate for TLS tests, made with OpenSSL at
// test time (never checked in). The certificate names localhost, 127.0.0.1
// and ::1 (plus any extra DNS names) and is its own issuer, so its file is
// also the CA file a client is told to trust.
#include <string>
#include <vector>

namespace tarvell::test {

struct TTestCertificate {
    std::string certFile;  // PEM certificate, also the CA file to trust
    std::string keyFile;   // PEM private key (mode 0600)
};

// Writes cert.pem and key.pem into folder (which must exist). False on any
// OpenSSL failure.
bool MakeTestCertificate(const std::string& folder, TTestCertificate& out,
                         const std::vector<std::string>& extraDnsNames = {});

// A throwaway certificate in a private folder under the temporary folder,
// removed with the object (after the servers that read it have stopped).
class CTestCertificateFolder {
public:
    CTestCertificateFolder();
    ~CTestCertificateFolder();
    CTestCertificateFolder(const CTestCertificateFolder&) = delete;
    CTestCertificateFolder& operator=(const CTestCertificateFolder&) = delete;

    bool IsMade() const { return made_; }
    const TTestCertificate& Get() const { return cert_; }

private:
    std::string folder_;
    TTestCertificate cert_;
    bool made_ = false;
};

} // namespace tarvell::test
