/*
 * Pins the byte format of envelopes and chat payloads and the rules for their content. Encoding
 * and decoding are each checked against the same hand-written bytes, so a change made to both
 * sides alike is still noticed, which a plain round trip would miss. Bad bytes and content that
 * breaks a rule are both expected to raise "malformed data". The layout is a variant index, then
 * the fields in order, with numbers as varints and a length or count before fields of variable
 * size.
 */
#include "messaging/envelope.h"
#include "testing/error_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/writer.h"

namespace velt::messaging {
namespace {

using velt::testing::error_of;

// Takes ints so that numbers and character literals can share one list without narrowing errors; a
// value above 255 would be cut to its low byte.
Bytes b(std::initializer_list<int> v) {
  Bytes out;
  for (int x : v) out.push_back(static_cast<std::uint8_t>(x));
  return out;
}

TEST(Envelope, VariantsHaveTheirIndexAndFieldsAndDecodeBack) {
  struct Case {
    Envelope e;
    Bytes wire;
  };
  // The Invite reads as tag 2, a one-byte field (1, 1), a count of 2, then the list items (1, 2)
  // and (2, 3, 4), each behind its own length.
  const Case cases[] = {
      {envelope::Welcome{b({7, 8})}, b({0, 2, 7, 8})},
      {envelope::Message{b({9})}, b({1, 1, 9})},
      {envelope::Invite{b({1}), {b({2}), b({3, 4})}}, b({2, 1, 1, 2, 1, 2, 2, 3, 4})},
      {envelope::JoinRequest{b({})}, b({3, 0})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_envelope(c.e), c.wire);
    EXPECT_EQ(decode_envelope(c.wire), c.e);
  }
}

TEST(Envelope, UnknownVariantTruncationAndTrailingBytesAreMalformed) {
  // The first six are, in turn: no variant 4, no tag at all, a length of 3 with one byte left, a
  // byte left over, an Invite without its list count, and a count of 2 with one item.
  for (const Bytes& bad : {b({4, 0}), b({}), b({1, 3, 1}), b({1, 1, 9, 0}), b({2, 0}),
                           b({2, 0, 2, 0}), b({0x80})})
    EXPECT_EQ(error_of([&] { decode_envelope(bad); }), "malformed data");
}

TEST(ChatPayload, VariantsHaveTheirIndexAndFieldsAndDecodeBack) {
  payload::Accept accept;
  accept.mailbox.fill(0xAA);
  accept.token.fill(0xBB);
  Bytes accept_wire = b({1});
  // Mailbox and token have a fixed size and so carry no length. The attachment's blob and key
  // below do, hence the 32 in front of each.
  accept_wire.insert(accept_wire.end(), 32, 0xAA);
  accept_wire.insert(accept_wire.end(), 32, 0xBB);
  payload::KeyEntry entry;
  entry.key.fill(0x11);
  entry.post = "p";
  Bytes keys_wire = b({4, 1});
  keys_wire.insert(keys_wire.end(), 32, 0x11);
  keys_wire.insert(keys_wire.end(), {1, 'p'});
  Attachment att;
  att.kind = AttachmentKind::voice;
  att.blob = std::string(32, 'a');
  att.key = Bytes(32, 5);
  att.mime = "m";
  att.name = "n";
  att.size = 300;
  att.duration_ms = 1;
  att.waveform = b({9});
  Bytes att_wire = b({5, 0, 1, 'i', 1, 't', 3, 1, 1, 'r', 1, 3, 32});
  att_wire.insert(att_wire.end(), 32, 'a');
  att_wire.push_back(32);
  att_wire.insert(att_wire.end(), 32, 5);
  // The size 300 is 2 * 128 + 44, so its varint is 0xAC (44 with the continuation bit) followed by
  // 0x02. The zeros are fields left at their defaults.
  att_wire.insert(att_wire.end(), {1, 'm', 1, 'n', 0xAC, 0x02, 0, 0, 1, 0, 1, 9});

  struct Case {
    ChatPayload p;
    Bytes wire;
  };
  const Case cases[] = {
      {payload::Text{"hi", 300}, b({0, 2, 'h', 'i', 0xAC, 0x02})},
      {accept, accept_wire},
      {payload::GroupInfo{"T", "o"}, b({2, 1, 'T', 1, 'o'})},
      {payload::Leave{}, b({3})},
      {payload::Keys{{entry}}, keys_wire},
      {Content{content::Message{"i", "t", 3, "r", att}}, att_wire},
      {Content{content::Message{"i", "t", 3, std::nullopt, std::nullopt}},
       b({5, 0, 1, 'i', 1, 't', 3, 0, 0})},
      {Content{content::React{"x", "e", true}}, b({5, 1, 1, 'x', 1, 'e', 1})},
      {Content{content::Edit{"x", "t", 2}}, b({5, 2, 1, 'x', 1, 't', 2})},
      {Content{content::Delete{"x"}}, b({5, 3, 1, 'x'})},
      {Content{content::Typing{0x80}}, b({5, 4, 0x80, 0x01})},
      {Content{content::Read{"x", 1}}, b({5, 5, 1, 'x', 1})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode_payload(c.p), c.wire) << c.p.index();
    EXPECT_EQ(decode_payload(c.wire), c.p) << c.p.index();
  }
}

TEST(ChatPayload, BadInputIsMalformed) {
  // 0xFF is not valid UTF-8, a bool may only be 0 or 1, and attachment kind 4 lies past voice,
  // which is 3. The others are unknown indexes, missing fields or a byte after Leave.
  for (const Bytes& bad : {b({6}), b({5, 6}), b({0, 1, 0xFF, 0}), b({1, 0}), b({3, 0}),
                           b({5, 1, 1, 'x', 1, 'e', 2}), b({5, 0, 1, 'i', 1, 't', 3, 0, 1, 4})})
    EXPECT_EQ(error_of([&] { decode_payload(bad); }), "malformed data");
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Content, ValidityRules) {
  const std::string id40(40, 'i'), id41(41, 'i');
  Attachment photo;
  photo.blob = std::string(32, 'b');
  photo.key = Bytes(32, 1);
  // Changes a copy of a valid attachment, so a refusal can come only from the field the case
  // alters; the empty text is accepted because an attachment is there.
  auto with = [&](auto change) {
    Attachment a = photo;
    change(a);
    return Content{content::Message{"i", "", 0, std::nullopt, a}};
  };
  auto message = [](std::string id, std::string text, std::optional<std::string> reply = {}) {
    return Content{content::Message{std::move(id), std::move(text), 0, std::move(reply), {}}};
  };
  struct Case {
    const char* what;
    Content c;
    bool ok;
  };
  // Ids, mime, preview and waveform are limited in bytes, while text, name and emoji are limited
  // in characters: 4096 times é is 8192 bytes and still passes. Blank also covers Unicode spaces
  // such as U+3000.
  const Case cases[] = {
      {"id of 40 bytes", message(id40, "x"), true},
      {"id of 41 bytes", message(id41, "x"), false},
      {"empty id", message("", "x"), false},
      {"reply id of 41 bytes", message("i", "x", id41), false},
      {"empty reply id", message("i", "x", ""), false},
      {"4096 characters of several bytes", message("i", repeat("é", 4096)), true},
      {"4097 characters", message("i", std::string(4097, 'a')), false},
      {"blank text", message("i", " \t\n\u3000"), false},
      {"blank text with a photo", with([](Attachment& a) { a.kind = AttachmentKind::photo; }), true},
      {"key of 31 bytes", with([](Attachment& a) { a.key.pop_back(); }), false},
      {"blob of 31 bytes", with([](Attachment& a) { a.blob.pop_back(); }), false},
      {"mime of 101 bytes", with([](Attachment& a) { a.mime = std::string(101, 'm'); }), false},
      {"name of 200 characters", with([](Attachment& a) { a.name = repeat("ü", 200); }), true},
      {"name of 201 characters", with([](Attachment& a) { a.name = std::string(201, 'n'); }), false},
      {"preview of 4097 bytes", with([](Attachment& a) { a.preview = Bytes(4097); }), false},
      {"waveform of 128 bytes", with([](Attachment& a) { a.waveform = Bytes(128); }), true},
      {"waveform of 129 bytes", with([](Attachment& a) { a.waveform = Bytes(129); }), false},
      {"emoji of 16 characters", Content{content::React{"t", repeat("😀", 16), true}}, true},
      {"emoji of 17 characters", Content{content::React{"t", repeat("😀", 17), true}}, false},
      {"empty emoji", Content{content::React{"t", "", false}}, false},
      {"react target of 41 bytes", Content{content::React{id41, "e", true}}, false},
      {"edit", Content{content::Edit{"t", "new", 1}}, true},
      {"blank edit", Content{content::Edit{"t", "  ", 1}}, false},
      {"edit target of 41 bytes", Content{content::Edit{id41, "x", 1}}, false},
      {"delete target of 41 bytes", Content{content::Delete{id41}}, false},
      {"delete", Content{content::Delete{"t"}}, true},
      {"typing at any time", Content{content::Typing{UINT64_MAX}}, true},
      {"read up to 41 bytes", Content{content::Read{id41, 1}}, false},
      {"read", Content{content::Read{"t", 1}}, true},
  };
  // error_of gives an empty string when nothing is thrown, which is what a valid case expects.
  for (const Case& c : cases)
    EXPECT_EQ(error_of([&] { check_content(c.c); }), c.ok ? "" : "malformed data")
        << c.what;
}

}  // namespace
}  // namespace velt::messaging
