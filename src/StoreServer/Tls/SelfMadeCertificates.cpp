// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Tls/SelfMadeCertificates.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PrivateFiles.h"
#include "Platform/Files/AtomicWriteWithMode.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace vt::storeserver {

namespace {

// Makes and keeps a small certificate authority in a folder and signs a fresh server certificate
// with it. ensure() checks the host names, gets the authority from authorityIn(), makes a new
// server key and certificate through makeCertificate(), and writes both as PEM. ensureAuthority()
// stops after the authority. Failures come back as an Error or a null certificate, and the OpenSSL
// objects are held in owning pointers built on this deleter.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

Error sslError(const std::string& what) { return Error{EIO, what + " failed"}; }

// Writes the key without a passphrase (no cipher is given), so the mode of the file it goes to is
// what keeps it private.
std::string pemOf(EVP_PKEY* key) {
    Memory bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    // The data still belongs to the BIO, so it is copied before the BIO is freed on return.
    return std::string(data, static_cast<std::size_t>(n));
}

std::string pemOf(X509* certificate) {
    Memory bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

// Builds one extension from OpenSSL's text form, such as "critical,CA:TRUE,pathlen:0". The context
// names the issuer and the subject because values like "hash" and "keyid" are worked out from
// those certificates.
bool addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!extension) return false;
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    // X509_add_ext stores a copy, so this one is freed whether or not it was added.
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `subjectKey`, signed by `issuerKey` (itself for the authority).
Certificate makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                            long days, const std::vector<std::pair<int, std::string>>& extensions) {
    Certificate certificate(X509_new());
    // The field counts from zero: 2 stands for X.509 version 3, the one that allows extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so a first byte of 0xff becomes 0x7f and the serial fits in 16 bytes as
    // a positive number.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Starts an hour in the past, so that a client whose clock is a little behind does not find
    // the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), days * 86400);
    // Must come before the extensions: the "hash" key identifier is computed from this key.
    X509_set_pubkey(certificate.get(), subjectKey);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer ? X509_get_subject_name(issuer) : name);
    // A self-signed certificate is its own issuer in the extension context too.
    X509* signer = issuer ? issuer : certificate.get();
    for (const auto& [nid, value] : extensions)
        if (!addExtension(certificate.get(), signer, nid, value)) return nullptr;
    // Signed last, because the signature covers the fields set above; a change after it would make
    // the certificate invalid.
    if (X509_sign(certificate.get(), issuerKey, EVP_sha256()) == 0) return nullptr;
    return certificate;
}

std::string subjectAlternativeNames(const std::vector<std::string>& names) {
    std::string list;
    for (const auto& name : names) {
        // Sixteen bytes hold either kind of address; only whether parsing succeeds matters, the
        // bytes are not used.
        unsigned char address[16];
        bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
        if (!list.empty()) list += ",";
        list += (ip ? "IP:" : "DNS:") + name;
    }
    return list;
}

struct Authority {
    Key key;
    Certificate certificate;
};

// The authority kept in the folder, made (key 0600) when there is none yet.
Result<Authority> authorityIn(const std::filesystem::path& folder) {
    if (auto made = platform::PrivateFiles::makeFolder(folder); !made) return made.error();
    const auto certificateFile = folder / SelfMadeCertificates::authorityFile;
    const auto keyFile = folder / "ca.key";
    Authority authority;
    // Both files are needed to go on with the old authority. If either is missing, a new pair is
    // made and written over what is there.
    if (std::filesystem::exists(certificateFile) && std::filesystem::exists(keyFile)) {
        auto keyText = platform::readFile(keyFile);
        auto certificateText = platform::readFile(certificateFile);
        if (!keyText || !certificateText) return Error{EIO, "cannot read the authority in " + folder.string()};
        // The BIO reads the string in place, so keyText must outlive it; the same holds for the
        // certificate below.
        Memory keyBio(BIO_new_mem_buf(keyText->data(), static_cast<int>(keyText->size())));
        Memory certificateBio(BIO_new_mem_buf(certificateText->data(), static_cast<int>(certificateText->size())));
        authority.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        authority.certificate.reset(PEM_read_bio_X509(certificateBio.get(), nullptr, nullptr, nullptr));
        // Reported and not replaced: a new authority would not be recognised by clients that
        // already trust the old ca.pem.
        if (!authority.key || !authority.certificate) return Error{EIO, "the authority in " + folder.string() + " is damaged"};
        return authority;
    }
    authority.key.reset(EVP_EC_gen("P-256"));
    if (!authority.key) return sslError("making the authority's key");
    // No issuer and its own key make this self-signed. With pathlen:0 it can sign server
    // certificates but no further authorities. Its key identifier is what the server certificate's
    // "keyid" refers to.
    authority.certificate = makeCertificate(authority.key.get(), "vantrel-store authority", nullptr, authority.key.get(), 3650,
                                            {{NID_basic_constraints, "critical,CA:TRUE,pathlen:0"},
                                             {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                             {NID_subject_key_identifier, "hash"}});
    if (!authority.certificate) return sslError("making the authority's certificate");
    // The key first: a certificate found without its key would be taken for a damaged authority.
    if (auto w = platform::atomicWriteWithMode(keyFile, pemOf(authority.key.get()), 0600); !w) return w.error();
    if (auto w = platform::atomicWriteWithMode(certificateFile, pemOf(authority.certificate.get()), 0644); !w) return w.error();
    return authority;
}

}  // namespace

Result<std::filesystem::path> SelfMadeCertificates::ensureAuthority(const std::filesystem::path& folder) {
    auto authority = authorityIn(folder);
    if (!authority) return authority.error();
    return folder / authorityFile;
}

Result<SelfMadeCertificates> SelfMadeCertificates::ensure(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    // The names are checked before the folder is touched, so bad input leaves nothing behind. At
    // least one is needed because the first becomes the common name.
    if (names.empty()) return Error{EINVAL, "a certificate needs at least one host name"};
    for (const auto& name : names)
        if (name.empty() || name.find_first_of(", \t\n") != std::string::npos)
            return Error{EINVAL, "not a host name: " + name};
    auto authority = authorityIn(folder);
    if (!authority) return authority.error();
    SelfMadeCertificates files{folder / authorityFile, folder / "server.pem", folder / "server.key"};

    // A new key at each call; only the authority is kept between calls.
    Key serverKey(EVP_EC_gen("P-256"));
    if (!serverKey) return sslError("making the server's key");
    // The first name is the common name, and the whole list, the first included, goes into the
    // alternative names, which are what TLS clients match against.
    Certificate server = makeCertificate(serverKey.get(), names.front(), authority->certificate.get(), authority->key.get(), 825,
                                         {{NID_basic_constraints, "critical,CA:FALSE"},
                                          {NID_key_usage, "critical,digitalSignature"},
                                          {NID_ext_key_usage, "serverAuth"},
                                          {NID_subject_alt_name, subjectAlternativeNames(names)},
                                          {NID_authority_key_identifier, "keyid"}});
    if (!server) return sslError("making the server's certificate");
    if (auto w = platform::atomicWriteWithMode(files.key, pemOf(serverKey.get()), 0600); !w) return w.error();
    // The chain holds the authority too, so that a client can find the one its enrolment code
    // names among what the server shows.
    if (auto w = platform::atomicWriteWithMode(files.certificate, pemOf(server.get()) + pemOf(authority->certificate.get()), 0644); !w)
        return w.error();
    return files;
}

}  // namespace vt::storeserver
