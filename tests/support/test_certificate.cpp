/*
 * Builds a self-signed P-256 certificate and its key with OpenSSL and writes both as PEM files
 * into a folder. CTestCertificateFolder makes a private temporary folder for them and removes the
 * files and the folder when it is destroyed. MakeTestCertificate fills in the certificate, adds
 * its extensions and signs it with its own key. It then writes cert.pem before key.pem, and sets
 * the output paths only once both writes have succeeded.
 */
#include "tests/support/test_certificate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>

namespace tarvell::test {

namespace {

// Deleter, so each PEM file is closed on every return path, the failing ones included.
struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Builds one v3 extension from its text form and appends it. The context names cert as both issuer
// and subject, which lets the subject key identifier value "hash" be taken from the certificate's
// own public key. No config database is set, so values cannot refer to config sections.
bool AddExtension(X509* cert, int nid, const std::string& value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

bool MakeTestCertificate(const std::string& folder, TTestCertificate& out,
                         const std::vector<std::string>& extraDnsNames)
{
    // Both handles own their objects and free them on every return.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    if (!key || !cert) {
        ERR_clear_error();
        return false;
    }
    // Version value 2 selects X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    // The serial comes from the current time, so certificates made in different seconds differ.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(std::time(nullptr)));
    // Valid from an hour ago, so a small clock difference does not make it not yet valid, until
    // seven days ahead.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Clipvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
    for (const auto& dns : extraDnsNames)
        san += ",DNS:" + dns;
    // CA:TRUE and keyCertSign let the same file serve as the CA a client trusts. Every failure
    // clears OpenSSL's error queue so it does not spill into later checks.
    if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !AddExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !AddExtension(cert.get(), NID_subject_alt_name, san) ||
        X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
        ERR_clear_error();
        return false;
    }

    const std::string certFile = folder + "/cert.pem";
    const std::string keyFile = folder + "/key.pem";
    {
        std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(certFile.c_str(), "wb"));
        if (!f || PEM_write_X509(f.get(), cert.get()) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    {
        std::unique_ptr<std::FILE, TFileCloser> f(std::fopen(keyFile.c_str(), "wb"));
        if (!f)
            return false;
        ::fchmod(fileno(f.get()), 0600);
        // The mode was narrowed to 0600 before this write, so the key is never written into a
        // wider-mode file.
        if (PEM_write_PrivateKey(f.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            ERR_clear_error();
            return false;
        }
    }
    // Paths are set only on full success; on failure out is untouched, though files already
    // written stay on disk.
    out.certFile = certFile;
    out.keyFile = keyFile;
    return true;
}

CTestCertificateFolder::CTestCertificateFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder with owner-only access.
    std::string folder = (std::filesystem::temp_directory_path() / "clipvane-tls-XXXXXX").string();
    // On failure folder_ stays empty and made_ stays false, so the destructor does nothing.
    if (::mkdtemp(folder.data()) == nullptr)
        return;
    folder_ = folder;
    made_ = MakeTestCertificate(folder_, cert_);
}

// Removes both files, then the folder; rmdir fails if anything else was left inside it.
CTestCertificateFolder::~CTestCertificateFolder()
{
    if (folder_.empty())
        return;
    std::remove(cert_.certFile.c_str());
    std::remove(cert_.keyFile.c_str());
    ::rmdir(folder_.c_str());
}

} // namespace tarvell::test
