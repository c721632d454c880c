/*
 * Makes throwaway P-256 keys and certificates with OpenSSL and writes them as PEM files for a TLS
 * test server. Both public makers go through make_cert, which fills in, extends and signs one
 * certificate, and then write_server, which stores it with its key. The remaining functions
 * examine certificates: the length of a signature, the set held in a PEM text, and the file name
 * for a hashed directory. OpenSSL objects are mostly held by unique_ptr, so they are freed when
 * check throws.
 */
#include "tls_certs.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>

#include "temp_dir.hpp"

namespace orvel::testing {
namespace {

struct PkeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Deleter {
    void operator()(X509* c) const { X509_free(c); }
};
struct ExtDeleter {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using Cert = std::unique_ptr<X509, X509Deleter>;
using Ext = std::unique_ptr<X509_EXTENSION, ExtDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Pkey new_key() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Random serials keep verifiers from confusing two certificates made in one run.
long random_serial() {
    std::random_device rd;
    return static_cast<long>(rd() & 0x7FFFFFFF) + 1;
}

// The context names issuer and subject, which lets values such as "hash" and "keyid:always" be
// worked out from the certificates themselves. The public key must therefore be set before this is
// called.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    Ext ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy, so ext still owns its object and frees it.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

// A certificate for subject_key, signed by issuer_key; issuer null means self-signed.
Cert make_cert(const char* common_name, EVP_PKEY* subject_key, X509* issuer, EVP_PKEY* issuer_key, bool is_ca,
               Signatures signatures) {
    Cert cert(X509_new());
    check(cert != nullptr, "allocation");
    X509* c = cert.get();
    // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
    check(X509_set_version(c, 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(c), random_serial()) == 1, "serial");
    // Valid from an hour ago, so a verifier whose clock runs slightly behind still accepts it,
    // until seven days from now.
    check(X509_gmtime_adj(X509_getm_notBefore(c), -3600) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(c), 7L * 24 * 3600) != nullptr, "not after");
    check(X509_set_pubkey(c, subject_key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(c);
    check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Orvel tests"), -1, -1, 0) == 1,
          "organisation");
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0) == 1,
          "common name");
    // A self-signed certificate takes its issuer name from its own subject, so the subject entries
    // have to be in place by now.
    X509* signer = issuer ? issuer : c;
    check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");

    // Comes before the authority identifier, which copies this value from the signer; when
    // self-signed, the signer is this same certificate.
    add_ext(c, signer, NID_subject_key_identifier, "hash");
    add_ext(c, signer, NID_authority_key_identifier, "keyid:always");
    if (is_ca) {
        add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_ext(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_ext(c, signer, NID_key_usage, "critical,digitalSignature");
        add_ext(c, signer, NID_ext_key_usage, "serverAuth");
        // Clients match the address they dialled against these entries, so both forms that
        // LoopbackServer::url() can return are listed.
        add_ext(c, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    // Each signing draws a fresh nonce, so a short r or s is gone after a try or two.
    for (int tries = 0;; ++tries) {
        // Signing covers all the fields above, so it comes last; a later change would invalidate
        // the signature.
        check(X509_sign(c, issuer_key, EVP_sha256()) > 0, "signing");
        if (signatures == Signatures::Any || full_length_signature(c)) break;
        // Reached only after a short signature. Tries 0 to 63 go round again, and a short result
        // on try 64, the 65th signing, throws.
        check(tries < 64, "a full-length signature");
    }
    return cert;
}

std::string bio_text(BIO* bio) {
    char* data = nullptr;
    // data points into the BIO's own buffer, so the text is copied out before the caller frees the
    // BIO.
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM");
    return bio_text(bio.get());
}

TlsFiles write_server(const std::filesystem::path& dir, const std::string& stem, X509* cert, EVP_PKEY* key,
                      std::string ca_pem) {
    // The stem names both files: "server" gives server.pem and server.key. The CA is passed on as
    // PEM text, not as a path.
    TlsFiles files{std::move(ca_pem), dir / (stem + ".pem"), dir / (stem + ".key")};
    TempDir::write(files.cert_file, cert_pem(cert));
    TempDir::write(files.key_file, key_pem(key));
    return files;
}

}  // namespace

// True when r and s each need the full 32 bytes of a P-256 number. BN_num_bytes ignores leading
// zero bytes, so an r below 2^248 counts as 31 bytes or fewer and gives false. A signature that is
// missing or does not parse as ECDSA also gives false.
bool full_length_signature(const X509* cert) {
    const ASN1_BIT_STRING* sig = nullptr;
    X509_get0_signature(&sig, nullptr, cert);
    if (!sig) return false;
    // d2i_ECDSA_SIG moves the pointer it is given, so it gets a copy and sig->data stays put.
    const unsigned char* p = sig->data;
    ECDSA_SIG* ecdsa = d2i_ECDSA_SIG(nullptr, &p, sig->length);
    if (!ecdsa) return false;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to ecdsa, so they are measured before it is freed.
    ECDSA_SIG_get0(ecdsa, &r, &s);
    const bool full = BN_num_bytes(r) == 32 && BN_num_bytes(s) == 32;
    ECDSA_SIG_free(ecdsa);
    return full;
}

// The root signs the server's certificate, and the result carries the root's PEM for a client to
// trust. The root's key is gone on return, so no further certificate can be signed with it.
TlsFiles make_ca_signed_server(const std::filesystem::path& dir, Signatures signatures) {
    Pkey ca_key = new_key();
    Cert ca = make_cert("Orvel Test Root", ca_key.get(), nullptr, ca_key.get(), true, signatures);
    Pkey server_key = new_key();
    Cert server = make_cert("127.0.0.1", server_key.get(), ca.get(), ca_key.get(), false, signatures);
    TempDir::write(dir / "ca.pem", cert_pem(ca.get()));
    return write_server(dir, "server", server.get(), server_key.get(), cert_pem(ca.get()));
}

TlsFiles make_self_signed_server(const std::filesystem::path& dir, Signatures signatures) {
    Pkey key = new_key();
    Cert cert = make_cert("127.0.0.1", key.get(), nullptr, key.get(), false, signatures);
    std::string pem = cert_pem(cert.get());
    // With no separate root, the certificate's own PEM is handed out as the one to trust.
    return write_server(dir, "self-signed", cert.get(), key.get(), pem);
}

// Returns the certificates as DER bytes, so two PEM texts compare equal whatever their order, line
// breaks or repeats. Reading stops at the first block that yields no certificate, which is also
// how the end of the text shows; empty text gives an empty set.
std::set<std::string> certificates_in(std::string_view pem) {
    std::set<std::string> ders;
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    check(bio != nullptr, "PEM buffer");
    for (;;) {
        Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) break;
        // A null pointer makes i2d_X509 allocate the buffer itself, hence the OPENSSL_free below.
        unsigned char* der = nullptr;
        const int size = i2d_X509(cert.get(), &der);
        check(size > 0, "DER encoding");
        ders.emplace(reinterpret_cast<const char*>(der), static_cast<std::size_t>(size));
        OPENSSL_free(der);
    }
    return ders;
}

std::string hashed_file_name(std::string_view cert_pem) {
    Bio bio(BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size())));
    check(bio != nullptr, "PEM buffer");
    Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    check(cert != nullptr, "PEM certificate");
    char name[32];
    // OpenSSL finds a CA in a certificate directory by this name: the subject's hash as eight hex
    // digits, then a counter for equal hashes. A hash of 0x1a2b3c gives "001a2b3c.0".
    std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
    return name;
}

}  // namespace orvel::testing
