/*
 * Makes the server's certificate files, or keeps those already in the directory when StillValid
 * accepts them. For a new set, EnsureCertificates makes two keys, has MakeCert build a CA and then
 * a leaf, and writes the PEM texts through WriteFile. The CA's private key exists only in memory
 * during that call, so no later leaf can be signed by the same CA: a new set brings a new ca.pem,
 * which clients have to trust afresh.
 */
#include "Certificates.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <memory>

namespace arstage::refserver {

namespace fs = std::filesystem;

namespace {

struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Deleter>;

Owned<EVP_PKEY> NewKey() { return Owned<EVP_PKEY>(EVP_EC_gen("P-256")); }

// Builds the extension from OpenSSL's text form, with issuer and cert in the context because the
// key identifiers are worked out from them. X509_add_ext stores a copy, so ext is freed whether or
// not it succeeded.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

constexpr const char* kLoopbackNames = "DNS:localhost,IP:127.0.0.1,IP:::1";

bool IsIp(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// The subjectAltName value for the loopback names and the extra ones.
std::string AltNames(const std::vector<std::string>& extraNames) {
  std::string names = kLoopbackNames;
  // The extra name phone.local appends ",DNS:phone.local". Names are spliced in unescaped, so a
  // comma in one would start another entry; EnsureCertificates has refused such names by now.
  for (const std::string& n : extraNames) names += (IsIp(n) ? ",IP:" : ",DNS:") + n;
  return names;
}

// Builds and signs one certificate. A null issuer means self-signed: the certificate is its own
// signer and key signs it. Both startDays and days count from now, and names is used for leaves
// only. Returns null if an extension or the signature fails.
Owned<X509> MakeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, long days, bool ca,
                     const char* names = kLoopbackNames, long startDays = 0) {
  Owned<X509> cert(X509_new());
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit, for example 0xf3 to 0x73, keeps the number positive within 16 bytes of
  // DER.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // The start lies an hour back so that a client whose clock is a little slow accepts a new
  // certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), startDays * 86400L - 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400L);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ARStage reference server"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (ca) {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    ok = ok && AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    ok = ok && AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    ok = ok && AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    ok = ok && AddExtension(cert.get(), signer, NID_subject_alt_name, names);
  }
  ok = ok && AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  // Taken from the signer's subject key identifier, so for a self-signed certificate the line
  // above has to come first.
  ok = ok && AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (!ok || X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0) return nullptr;
  return cert;
}

// Writes through a temporary file and renames it into place.
bool WriteFile(const fs::path& path, const std::string& text, bool secret) {
  const fs::path tmp = path.string() + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  // The mode is set while the file is still empty, before any key text is in it, and the rename
  // keeps it.
  if (secret) ::chmod(tmp.c_str(), 0600);
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Each call stands before && ok so that it runs even after a failed write; fclose in particular
  // has to release the handle.
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

std::string Pem(X509* cert) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size_t(n));
}

std::string Pem(EVP_PKEY* key) {
  Owned<BIO> bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase: the key is written as plain PEM, which is why its file is the one
  // written with secret set.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, size_t(n));
}

bool StillValid(const CertificatePaths& paths, const std::vector<std::string>& extraNames) {
  FILE* f = std::fopen(paths.ChainFile.c_str(), "rb");
  if (!f) return false;
  Owned<X509> leaf(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  FILE* k = std::fopen(paths.KeyFile.c_str(), "rb");
  if (!k) return false;
  Owned<EVP_PKEY> key(PEM_read_PrivateKey(k, nullptr, nullptr, nullptr));
  std::fclose(k);
  // A write cut short after the key leaves a new key beside an old chain; that pair fails
  // X509_check_private_key and the set is made anew.
  if (!leaf || !key || !fs::exists(paths.CaFile) || X509_check_private_key(leaf.get(), key.get()) != 1) return false;
  time_t soon = time(nullptr) + 86400;
  // X509_cmp_time is negative for an end at or before soon and 0 for a time it cannot read, so
  // both lead to a new set.
  if (X509_cmp_time(X509_get0_notAfter(leaf.get()), &soon) <= 0) return false;
  for (const std::string& n : extraNames) {
    const bool covered = IsIp(n) ? X509_check_ip_asc(leaf.get(), n.c_str(), 0) == 1
                                 : X509_check_host(leaf.get(), n.c_str(), n.size(), X509_CHECK_FLAG_NO_WILDCARDS,
                                                   nullptr) == 1;
    if (!covered) return false;
  }
  return true;
}

}  // namespace

bool IsCertificateName(const std::string& name) {
  if (name.empty() || name.size() > 253) return false;
  // Addresses are taken first because the colons of IPv6 would fail the character test below.
  if (IsIp(name)) return true;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')) return false;
  return name.front() != '.' && name.front() != '-' && name.find("..") == std::string::npos;
}

bool EnsureCertificates(const fs::path& dir, CertificatePaths& paths, std::string* error, CertificateFault fault,
                        const std::vector<std::string>& extraNames) {
  for (const std::string& n : extraNames) {
    if (!IsCertificateName(n)) {
      if (error) *error = "\"" + n + "\" is not a host name or an IP address for the certificate";
      return false;
    }
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  paths.CaFile = dir / "ca.pem";
  paths.ChainFile = dir / "server.pem";
  paths.KeyFile = dir / "server.key";
  if (fault == CertificateFault::Valid && StillValid(paths, extraNames)) return true;
  Owned<EVP_PKEY> caKey = NewKey(), leafKey = NewKey();
  if (!caKey || !leafKey) {
    if (error) *error = "cannot make keys";
    return false;
  }
  Owned<X509> ca = MakeCert(caKey.get(), "ARStage reference server CA", nullptr, nullptr, 3650, true);
  Owned<X509> leaf;
  if (ca) {
    switch (fault) {
      case CertificateFault::Valid:
        leaf = MakeCert(leafKey.get(), "localhost", ca.get(), caKey.get(), 825, false, AltNames(extraNames).c_str());
        break;
      case CertificateFault::Expired:
        // With startDays -30 and days -1 the validity runs from 30 days and an hour ago until one
        // day ago.
        leaf = MakeCert(leafKey.get(), "localhost", ca.get(), caKey.get(), -1, false, kLoopbackNames, -30);
        break;
      case CertificateFault::WrongHost:
        leaf = MakeCert(leafKey.get(), "other.example", ca.get(), caKey.get(), 825, false, "DNS:other.example");
        break;
      case CertificateFault::SelfSigned:
        // Without an issuer the leaf signs itself; the CA is still made and written, but has not
        // signed it.
        leaf = MakeCert(leafKey.get(), "localhost", nullptr, nullptr, 825, false);
        break;
    }
  }
  if (!ca || !leaf) {
    if (error) *error = "cannot make certificates";
    return false;
  }
  // The key first, so a partly written set never looks valid.
  if (!WriteFile(paths.KeyFile, Pem(leafKey.get()), true) || !WriteFile(paths.CaFile, Pem(ca.get()), false) ||
      !WriteFile(paths.ChainFile, Pem(leaf.get()) + Pem(ca.get()), false)) {
    if (error) *error = "cannot write certificates into " + dir.string();
    return false;
  }
  return true;
}

}  // namespace arstage::refserver
