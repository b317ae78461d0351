#pragma once
// The reference server's own TLS identity: a certificate authority and a leaf
// certificate for localhost, 127.0.0.1 and ::1 (and any further names asked for, e.g. the
// machine's address on the local network for a phone) signed by it. Clients trust the
// CA file (ca.pem); the server presents server.pem (leaf then CA) with server.key.
#include <filesystem>
#include <string>
#include <vector>

namespace arstage::refserver {

struct CertificatePaths {
  std::filesystem::path CaFile;     // ca.pem
  std::filesystem::path ChainFile;  // server.pem
  std::filesystem::path KeyFile;    // server.key (owner-only permissions)
};

// What the leaf is like. Anything but Valid is a fault for tests of the clients' checks:
// the set is made anew each time and never reused.
enum class CertificateFault {
  Valid,
  Expired,     // signed by the CA, but its validity ended yesterday
  WrongHost,   // signed by the CA, for another host name only
  SelfSigned,  // for the right names, but signed by itself rather than the CA
};

// Reuses the files in dir when they are present, readable, the leaf is still valid for a
// day and covers every name; otherwise makes new ones (written to temporary files first).
// extraNames: host names or IP addresses the leaf is for beside the loopback ones.
bool EnsureCertificates(const std::filesystem::path& dir, CertificatePaths& paths, std::string* error,
                        CertificateFault fault = CertificateFault::Valid,
                        const std::vector<std::string>& extraNames = {});

// True for a name a certificate can be made for: an IPv4 or IPv6 address, or a DNS name
// of letters, digits, hyphens and dots.
bool IsCertificateName(const std::string& name);

}  // namespace arstage::refserver
