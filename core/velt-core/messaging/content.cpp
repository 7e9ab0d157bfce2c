/*
 * Checks, writes and reads the content of chat messages, and measures and tidies their text. The
 * writer puts the variant's index first as the kind byte, and the reader switches on it, so the
 * order of the alternatives and of the fields in each is part of the format. Reading checks only
 * the structure and throws codec errors; size and blankness rules are applied separately by
 * check_content, which throws "malformed data".
 */
#include "messaging/content.h"

#include "account/errors.h"
#include "codec/errors.h"

namespace velt::messaging {

namespace {

[[noreturn]] void malformed() { throw account::Error(account::errors::kMalformedData); }

// Decodes one scalar value starting at i (the text is known to be well-formed UTF-8).
char32_t scalar_at(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many continuation bytes follow, each adding six bits. For E2 80 83,
  // extra is 2 and c starts as 2, then becomes 0x80 and finally 0x2003, an em space, with i moved
  // on by three.
  int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
  char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
  ++i;
  // The size test stops the loop at the end of the text, but i must be inside the text on entry.
  for (int k = 0; k < extra && i < s.size(); ++k, ++i)
    c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

// The characters with Unicode's White_Space property. The zero width space U+200B is not among
// them, so a text made of it alone does not count as blank.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Ids are limited in bytes, whereas texts are limited in characters.
void id(const std::string& s) {
  if (s.empty() || s.size() > kMaxIdBytes) malformed();
}

void text_limit(const std::string& s) {
  if (char_count(s) > kMaxTextChars) malformed();
}

void check_attachment(const Attachment& a) {
  // The blob id and key must be exactly 32 bytes. The name is measured in characters; the MIME
  // type, preview and waveform in bytes.
  if (a.blob.size() != 32 || a.key.size() != 32 || a.mime.size() > kMaxMimeBytes ||
      char_count(a.name) > kMaxNameChars || a.preview.size() > kMaxPreviewBytes ||
      a.waveform.size() > kMaxWaveformBytes)
    malformed();
}

void write_attachment(codec::Writer& w, const Attachment& a) {
  // The fields carry no tags, so read_attachment must read them in exactly this order.
  w.byte(static_cast<std::uint8_t>(a.kind));
  w.text(a.blob);
  w.bytes(a.key);
  w.text(a.mime);
  w.text(a.name);
  w.varint(a.size);
  w.varint(a.width);
  w.varint(a.height);
  w.varint(a.duration_ms);
  w.bytes(a.preview);
  w.bytes(a.waveform);
}

Attachment read_attachment(codec::Reader& r) {
  Attachment a;
  std::uint8_t kind = r.byte();
  // Tested before the cast, so only the values 0 to 3 become an attachment kind.
  if (kind > 3) throw codec::Error(std::string(codec::errors::kBadVariant) + ": attachment kind");
  a.kind = static_cast<AttachmentKind>(kind);
  a.blob = r.text();
  a.key = r.bytes();
  a.mime = r.text();
  a.name = r.text();
  a.size = r.u32();
  a.width = r.u32();
  a.height = r.u32();
  a.duration_ms = r.u32();
  a.preview = r.bytes();
  a.waveform = r.bytes();
  return a;
}

}  // namespace

// Counts each byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" stored as C3 A9 counts
// once. These are code points: an emoji joined from several counts as several.
std::size_t char_count(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Stops at the first visible character; an empty text is blank.
bool is_blank(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();)
    if (!is_white_space(scalar_at(utf8, i))) return false;
  return true;
}

// Turns each inner run of white space into one space and drops it at both ends: "  a \t b "
// becomes "a b".
std::string collapse_white_space(std::string_view utf8) {
  std::string out;
  bool gap = false;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t start = i;
    if (is_white_space(scalar_at(utf8, i))) {
      // A gap is only noted here and written when another character follows, which drops trailing
      // space; before any output it is not noted, which drops leading space.
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(utf8.substr(start, i - start));
  }
  return out;
}

void check_content(const Content& c) {
  struct Check {
    void operator()(const content::Message& m) const {
      id(m.id);
      text_limit(m.text);
      if (m.reply_to) id(*m.reply_to);
      // A message may have blank text only when it carries an attachment.
      if (m.attachment) check_attachment(*m.attachment);
      else if (is_blank(m.text)) malformed();
    }
    void operator()(const content::React& r) const {
      id(r.target);
      std::size_t n = char_count(r.emoji);
      if (n < 1 || n > kMaxEmojiChars) malformed();
    }
    void operator()(const content::Edit& e) const {
      id(e.target);
      text_limit(e.text);
      // An edit can replace a text but not blank it, whatever the target message contains.
      if (is_blank(e.text)) malformed();
    }
    void operator()(const content::Delete& d) const { id(d.target); }
    void operator()(const content::Typing&) const {}
    void operator()(const content::Read& r) const { id(r.up_to); }
  };
  std::visit(Check{}, c);
}

void write_content(codec::Writer& w, const Content& c) {
  // Message is 0 and Read is 5; reordering the variant would change the meaning of encoded data
  // and break the match with read_content.
  w.byte(static_cast<std::uint8_t>(c.index()));
  struct Write {
    codec::Writer& w;
    void operator()(const content::Message& m) const {
      w.text(m.id);
      w.text(m.text);
      w.varint(m.sent_at);
      // The flag comes before the optional value, so the reader knows whether to expect one.
      w.option(m.reply_to.has_value());
      if (m.reply_to) w.text(*m.reply_to);
      w.option(m.attachment.has_value());
      if (m.attachment) write_attachment(w, *m.attachment);
    }
    void operator()(const content::React& r) const {
      w.text(r.target);
      w.text(r.emoji);
      w.boolean(r.on);
    }
    void operator()(const content::Edit& e) const {
      w.text(e.target);
      w.text(e.text);
      w.varint(e.edited_at);
    }
    void operator()(const content::Delete& d) const { w.text(d.target); }
    void operator()(const content::Typing& t) const { w.varint(t.at); }
    void operator()(const content::Read& r) const {
      w.text(r.up_to);
      w.varint(r.at);
    }
  };
  std::visit(Write{w}, c);
}

// Reads one content and leaves following bytes in the reader. The result may still exceed the
// limits until check_content has passed it.
Content read_content(codec::Reader& r) {
  switch (r.byte()) {
    case 0: {
      content::Message m;
      m.id = r.text();
      m.text = r.text();
      m.sent_at = r.u64();
      if (r.option()) m.reply_to = r.text();
      if (r.option()) m.attachment = read_attachment(r);
      return m;
    }
    case 1: {
      content::React x;
      x.target = r.text();
      x.emoji = r.text();
      x.on = r.boolean();
      return x;
    }
    case 2: {
      content::Edit e;
      e.target = r.text();
      e.text = r.text();
      e.edited_at = r.u64();
      return e;
    }
    case 3: return content::Delete{r.text()};
    case 4: return content::Typing{r.u64()};
    case 5: {
      content::Read x;
      x.up_to = r.text();
      x.at = r.u64();
      return x;
    }
    default: throw codec::Error(std::string(codec::errors::kBadVariant) + ": content kind");
  }
}

}  // namespace velt::messaging
