// What a chat message is: the content items the web application sends with sendContent,
// their limits, and their compact binary form inside a chat payload. The same rules are
// applied to what is sent and to what arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "codec/reader.h"
#include "codec/writer.h"
#include "crypto/bytes.h"

namespace velt::messaging {

enum class AttachmentKind : std::uint8_t { photo = 0, video = 1, file = 2, voice = 3 };

struct Attachment {
  AttachmentKind kind = AttachmentKind::photo;
  std::string blob;  // the server's blob id, 32 characters
  Bytes key;         // media key, 32 bytes
  std::string mime;
  std::string name;
  std::uint32_t size = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t duration_ms = 0;
  Bytes preview;
  Bytes waveform;
  bool operator==(const Attachment&) const = default;
};

namespace content {
struct Message {
  std::string id;
  std::string text;
  std::uint64_t sent_at = 0;
  std::optional<std::string> reply_to;
  std::optional<Attachment> attachment;
  bool operator==(const Message&) const = default;
};
struct React {
  std::string target;
  std::string emoji;
  bool on = false;
  bool operator==(const React&) const = default;
};
struct Edit {
  std::string target;
  std::string text;
  std::uint64_t edited_at = 0;
  bool operator==(const Edit&) const = default;
};
struct Delete {
  std::string target;
  bool operator==(const Delete&) const = default;
};
struct Typing {
  std::uint64_t at = 0;
  bool operator==(const Typing&) const = default;
};
struct Read {
  std::string up_to;
  std::uint64_t at = 0;
  bool operator==(const Read&) const = default;
};
}  // namespace content

// The variant index is the item's kind index on the wire.
using Content = std::variant<content::Message, content::React, content::Edit, content::Delete,
                             content::Typing, content::Read>;

// Limits of the content model.
inline constexpr std::size_t kMaxIdBytes = 40;
inline constexpr std::size_t kMaxTextChars = 4096;
inline constexpr std::size_t kMaxEmojiChars = 16;
inline constexpr std::size_t kMaxMimeBytes = 100;
inline constexpr std::size_t kMaxNameChars = 200;
inline constexpr std::size_t kMaxPreviewBytes = 4096;
inline constexpr std::size_t kMaxWaveformBytes = 128;
// An edit is offered within this long of the message; receivers allow a minute more.
inline constexpr std::uint64_t kEditWindowMs = 172'800'000;
inline constexpr std::uint64_t kEditAcceptMs = 172'860'000;
inline constexpr std::uint64_t kTypingIntervalMs = 4000;

// Throws "malformed data" when the item breaks a rule.
void check_content(const Content& c);

// The item without the payload's own variant byte.
void write_content(codec::Writer& w, const Content& c);
// Reads one item; faults in the encoding throw codec::Error. Does not check the rules.
Content read_content(codec::Reader& r);

// Unicode scalar values in well-formed UTF-8 text.
std::size_t char_count(std::string_view utf8);
// Empty once Unicode white space is trimmed from both ends.
bool is_blank(std::string_view utf8);
// Runs of Unicode white space as single spaces, none at either end.
std::string collapse_white_space(std::string_view utf8);

}  // namespace velt::messaging
