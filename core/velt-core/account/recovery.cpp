#include "account/recovery.h"

#include "account/errors.h"
#include "account/labels.h"
#include "account/username.h"

namespace velt::account {
namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kSymbols = 52;

// The symbol value of an ASCII character, or -1.
int symbol_value(char32_t c) {
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c == 'O') return 0;
  if (c == 'I' || c == 'L') return 1;
  for (int i = 10; i < 32; ++i)
    if (static_cast<char32_t>(kAlphabet[i]) == c) return i;
  return -1;  // U and everything else
}

// The Unicode White_Space property.
bool white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The next scalar value of UTF-8 text, or nothing for a malformed sequence.
std::optional<char32_t> next_char(std::string_view s, std::size_t& at) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = b(at);
  std::size_t n;
  char32_t c, min;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    n = 1, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 2, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 3, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (s.size() - at <= n) return std::nullopt;
  for (std::size_t i = 1; i <= n; ++i) {
    if ((b(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (b(at + i) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += n + 1;
  return c;
}

}  // namespace

std::string encode_recovery_key(ByteView secret) {
  if (secret.size() != 32) throw std::invalid_argument("a recovery secret is 32 bytes");
  std::string out;
  out.reserve(64);
  auto emit = [&](unsigned v) {
    if (out.size() % 5 == 4) out.push_back('-');
    out.push_back(kAlphabet[v & 31]);
  };
  unsigned buffer = 0, pending = 0;
  for (std::uint8_t byte : secret) {
    buffer = (buffer << 8) | byte;
    pending += 8;
    while (pending >= 5) {
      pending -= 5;
      emit(buffer >> pending);
    }
    buffer &= (1u << pending) - 1;
  }
  emit(buffer << (5 - pending));
  return out;
}

crypto::Secret<32> decode_recovery_key(std::string_view text) {
  crypto::Secret<32> secret;
  std::size_t symbols = 0;
  unsigned buffer = 0, pending = 0;
  std::size_t filled = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::optional<char32_t> c = next_char(text, at);
    if (!c) throw Error(kInvalidRecoveryKey);
    if (*c == '-' || white_space(*c)) continue;
    int v = symbol_value(*c);
    if (v < 0 || ++symbols > kSymbols) throw Error(kInvalidRecoveryKey);
    buffer = (buffer << 5) | static_cast<unsigned>(v);
    pending += 5;
    if (pending >= 8 && filled < 32) {
      pending -= 8;
      secret.bytes[filled++] = static_cast<std::uint8_t>(buffer >> pending);
      buffer &= (1u << pending) - 1;
    }
  }
  // 52 symbols are 260 bits: the 256 of the secret and four padding bits that must be zero.
  if (symbols != kSymbols || filled != 32 || pending != 4 || buffer != 0) throw Error(kInvalidRecoveryKey);
  return secret;
}

std::optional<std::string> recovery_key(const Client& client) {
  if (!client.has_recovery_secret()) return std::nullopt;
  return encode_recovery_key(client.recovery_secret().view());
}

Signature recover(Client& client, std::string_view username, ByteView root_key, std::string_view text) {
  crypto::Secret<32> secret = decode_recovery_key(text);
  // The root pair is derived once, for the comparison and the signature both.
  crypto::Ed25519Signer root = root_signer(secret.view());
  if (root_key.size() != 32 || !crypto::ct_equal(root_key, root.public_key())) throw Error(kAnotherAccount);
  if (!valid_username(username)) throw Error(errors::kInvalidUsername);
  Signature certificate = root.sign(certificate_message(username, client.device_key()));
  client.set_account(std::string(username), secret, Bytes(certificate.begin(), certificate.end()));
  client.set_link_secret(std::nullopt);
  return certificate;
}

Bytes seal_backup(const Client& client, ByteView plaintext) {
  crypto::Secret<32> key = backup_key(client.recovery_secret().view());
  return seal(key.view(), as_bytes(labels::kBackup), plaintext);
}

Bytes open_backup(const Client& client, ByteView sealed) {
  crypto::Secret<32> key = backup_key(client.recovery_secret().view());
  return open(key.view(), as_bytes(labels::kBackup), sealed);
}

}  // namespace velt::account
