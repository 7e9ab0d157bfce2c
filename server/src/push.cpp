#include "push.h"

#include "addresses.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace velt::server {

std::string base64url(ByteView b) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < b.size(); i += 3) {
    std::uint32_t v = b[i] << 16 | b[i + 1] << 8 | b[i + 2];
    for (int k = 18; k >= 0; k -= 6) out.push_back(abc[(v >> k) & 63]);
  }
  if (b.size() - i == 1) {
    std::uint32_t v = b[i] << 16;
    out.push_back(abc[(v >> 18) & 63]);
    out.push_back(abc[(v >> 12) & 63]);
  } else if (b.size() - i == 2) {
    std::uint32_t v = b[i] << 16 | b[i + 1] << 8;
    out.push_back(abc[(v >> 18) & 63]);
    out.push_back(abc[(v >> 12) & 63]);
    out.push_back(abc[(v >> 6) & 63]);
  }
  return out;
}

std::optional<PushUrl> parse_push_url(std::string_view url) {
  PushUrl u;
  if (url.size() > 2048) return std::nullopt;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
  std::string_view rest;
  if (url.rfind("https://", 0) == 0) {
    u.tls = true;
    rest = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    u.tls = false;
    rest = url.substr(7);
  } else {
    return std::nullopt;
  }
  auto slash = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, slash);
  std::string_view target = slash == std::string_view::npos ? "/" : rest.substr(slash);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;
  auto hash = target.find('#');
  if (hash != std::string_view::npos) target = target.substr(0, hash);
  if (target.empty() || target[0] != '/') target = "/";
  std::string_view host = authority, port;
  if (authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') return std::nullopt;
      port = authority.substr(close + 2);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!port.empty()) {
    if (port.size() > 5) return std::nullopt;
    for (char c : port)
      if (c < '0' || c > '9') return std::nullopt;
    if (std::stoi(std::string(port)) > 65535 || std::stoi(std::string(port)) == 0)
      return std::nullopt;
  }
  u.host = std::string(host);
  u.port = port.empty() ? (u.tls ? "443" : "80") : std::string(port);
  u.target = std::string(target);
  u.origin = std::string(u.tls ? "https://" : "http://") + std::string(authority);
  return u;
}

bool push_target_allowed(const PushUrl& url, bool allow_loopback) {
  bool loopback, internal;
  if (auto raw = parse_ip(url.host)) {
    loopback = loopback_address(*raw);
    internal = internal_address(*raw);
  } else {
    std::string h = url.host;
    for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!h.empty() && h.back() == '.') h.pop_back();
    loopback = h == "localhost" ||
               (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
    internal = loopback;
  }
  if (loopback) return allow_loopback;
  return !internal && url.tls;
}

bool resolved_allowed(ByteView raw, bool allow_loopback) {
  if (loopback_address(raw)) return allow_loopback;
  return !internal_address(raw);
}

struct VapidKey::Key {
  EVP_PKEY* pkey = nullptr;
};

VapidKey::VapidKey(Key* k) : key_(k) {
  std::size_t n = 0;
  if (EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &n) != 1)
    throw std::runtime_error("VAPID key has no public point");
  public_key_.resize(n);
  EVP_PKEY_get_octet_string_param(key_->pkey, OSSL_PKEY_PARAM_PUB_KEY, public_key_.data(), n, &n);
  if (n != 65 || public_key_[0] != 0x04) throw std::runtime_error("VAPID key is not P-256");
}

VapidKey::~VapidKey() {
  EVP_PKEY_free(key_->pkey);
  delete key_;
}

std::unique_ptr<VapidKey> VapidKey::load_or_create(const std::string& path) {
  auto* k = new Key;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    k->pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!k->pkey) {
      delete k;
      throw std::runtime_error("cannot read the VAPID key in " + path);
    }
  } else {
    k->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    // Written under a temporary name and renamed, so that a crash never leaves half a key.
    std::string tmp = path + ".tmp";
    mode_t old = umask(077);
    FILE* out = std::fopen(tmp.c_str(), "w");
    umask(old);
    bool ok = out && k->pkey &&
              PEM_write_PrivateKey(out, k->pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (out) ok = std::fclose(out) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::remove(tmp.c_str());
      EVP_PKEY_free(k->pkey);
      delete k;
      throw std::runtime_error("cannot write the VAPID key to " + path);
    }
  }
  return std::unique_ptr<VapidKey>(new VapidKey(k));
}

std::string VapidKey::authorization(const std::string& audience, const std::string& subject,
                                    std::int64_t now_seconds) const {
  auto json_string = [](const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out.push_back('\\');
      if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
    }
    return out + "\"";
  };
  std::string header = R"({"typ":"JWT","alg":"ES256"})";
  std::string claims = "{\"aud\":" + json_string(audience) +
                       ",\"exp\":" + std::to_string(now_seconds + 12 * 3600) +
                       ",\"sub\":" + json_string(subject) + "}";
  std::string input = base64url(as_bytes(header)) + "." + base64url(as_bytes(claims));

  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  std::size_t der_len = 0;
  Bytes der;
  bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_->pkey) == 1 &&
            EVP_DigestSign(ctx, nullptr, &der_len, as_bytes(input).data(), input.size()) == 1;
  if (ok) {
    der.resize(der_len);
    ok = EVP_DigestSign(ctx, der.data(), &der_len, as_bytes(input).data(), input.size()) == 1;
    der.resize(der_len);
  }
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("VAPID signing failed");
  // JWS wants r ‖ s, 32 bytes each, not DER.
  const unsigned char* p = der.data();
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (!sig) throw std::runtime_error("VAPID signing failed");
  Bytes raw(64);
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
  ECDSA_SIG_free(sig);
  return "vapid t=" + input + "." + base64url(raw) + ", k=" + base64url(public_key_);
}

}  // namespace velt::server
