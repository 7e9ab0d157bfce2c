#include "boundary/value.h"

#include <cstring>

namespace velt::wasm {

namespace {

// Nesting deeper than this is refused instead of exhausting the stack.
constexpr int kMaxDepth = 64;

class Reader {
 public:
  explicit Reader(velt::ByteView in) : in_(in) {}

  std::uint8_t u8() {
    need(1);
    return in_[pos_++];
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 4;
    return n;
  }
  double f64() {
    need(8);
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
    pos_ += 8;
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  velt::ByteView take(std::size_t n) {
    need(n);
    velt::ByteView v = in_.subspan(pos_, n);
    pos_ += n;
    return v;
  }
  std::size_t remaining() const { return in_.size() - pos_; }

  Value value(int depth) {
    if (depth > kMaxDepth) throw DecodeError("value nested too deeply");
    Value v;
    switch (static_cast<Tag>(u8())) {
      case Tag::Null: return v;
      case Tag::Absent: return Value::absent();
      case Tag::False: return Value::of(false);
      case Tag::True: return Value::of(true);
      case Tag::Number: return Value::of(f64());
      case Tag::Text: {
        auto b = take(u32());
        return Value::of(std::string(b.begin(), b.end()));
      }
      case Tag::Bytes: {
        auto b = take(u32());
        return Value::of(velt::Bytes(b.begin(), b.end()));
      }
      case Tag::List: {
        std::uint32_t n = u32();
        v.kind = Value::Kind::List;
        // Every element takes at least one byte, so the count is bounded by the input.
        if (n > remaining()) throw DecodeError("truncated value");
        v.list.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) v.list.push_back(value(depth + 1));
        return v;
      }
      case Tag::Record: {
        std::uint32_t n = u32();
        v.kind = Value::Kind::Record;
        if (n > remaining() / 5) throw DecodeError("truncated value");
        v.record.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) {
          auto k = take(u32());
          std::string key(k.begin(), k.end());
          v.record.push_back(Field{std::move(key), value(depth + 1)});
        }
        return v;
      }
      case Tag::FloatArray: {
        std::uint32_t n = u32();
        if (n > remaining() / 8) throw DecodeError("truncated value");
        v.kind = Value::Kind::FloatArray;
        v.floats.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i) v.floats.push_back(f64());
        return v;
      }
      case Tag::Handle: return Value::client(u32());
    }
    throw DecodeError("unknown value tag");
  }

 private:
  void need(std::size_t n) const {
    if (in_.size() - pos_ < n) throw DecodeError("truncated value");
  }
  velt::ByteView in_;
  std::size_t pos_ = 0;
};

}  // namespace

const Value* Value::get(std::string_view key) const {
  const Value* found = nullptr;
  for (const auto& [k, v] : record)
    if (k == key) found = &v;
  return found;
}

std::size_t encoded_size(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null:
    case Value::Kind::Absent:
    case Value::Kind::Bool: return 1;
    case Value::Kind::Number: return 9;
    case Value::Kind::Text: return 5 + v.text.size();
    case Value::Kind::Bytes: return 5 + v.bytes.size();
    case Value::Kind::List: {
      std::size_t n = 5;
      for (const auto& e : v.list) n += encoded_size(e);
      return n;
    }
    case Value::Kind::Record: {
      std::size_t n = 5;
      for (const auto& [k, e] : v.record) n += 4 + k.size() + encoded_size(e);
      return n;
    }
    case Value::Kind::FloatArray: return 5 + 8 * v.floats.size();
    case Value::Kind::Handle: return 5;
  }
  return 1;
}

namespace {

// Writes into memory already sized by encoded_size, so a large result is copied once.
class Out {
 public:
  explicit Out(std::uint8_t* p) : p_(p) {}
  void u8(std::uint8_t b) { *p_++ = b; }
  void tag(Tag t) { u8(static_cast<std::uint8_t>(t)); }
  void u32(std::uint32_t n) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  void f64(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(u >> (8 * i)));
  }
  void raw(const void* data, std::size_t n) {
    if (n) std::memcpy(p_, data, n);
    p_ += n;
  }
  void text(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
  }

  void value(const Value& v) {
    switch (v.kind) {
      case Value::Kind::Null: return tag(Tag::Null);
      case Value::Kind::Absent: return tag(Tag::Absent);
      case Value::Kind::Bool: return tag(v.boolean ? Tag::True : Tag::False);
      case Value::Kind::Number:
        tag(Tag::Number);
        return f64(v.number);
      case Value::Kind::Text:
        tag(Tag::Text);
        return text(v.text);
      case Value::Kind::Bytes:
        tag(Tag::Bytes);
        u32(static_cast<std::uint32_t>(v.bytes.size()));
        return raw(v.bytes.data(), v.bytes.size());
      case Value::Kind::List:
        tag(Tag::List);
        u32(static_cast<std::uint32_t>(v.list.size()));
        for (const auto& e : v.list) value(e);
        return;
      case Value::Kind::Record:
        tag(Tag::Record);
        u32(static_cast<std::uint32_t>(v.record.size()));
        for (const auto& [k, e] : v.record) {
          text(k);
          value(e);
        }
        return;
      case Value::Kind::FloatArray:
        tag(Tag::FloatArray);
        u32(static_cast<std::uint32_t>(v.floats.size()));
        for (double d : v.floats) f64(d);
        return;
      case Value::Kind::Handle:
        tag(Tag::Handle);
        return u32(v.handle);
    }
  }

 private:
  std::uint8_t* p_;
};

}  // namespace

void encode_into(const Value& v, std::uint8_t* out) { Out(out).value(v); }

void encode(const Value& v, velt::Bytes& out) {
  const std::size_t at = out.size();
  out.resize(at + encoded_size(v));
  encode_into(v, out.data() + at);
}

velt::Bytes encode(const Value& v) {
  velt::Bytes out;
  encode(v, out);
  return out;
}

Value decode(velt::ByteView in) {
  Reader r(in);
  Value v = r.value(0);
  if (r.remaining() != 0) throw DecodeError("trailing bytes after value");
  return v;
}

const char* describe(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Absent: return "undefined";
    case Value::Kind::Bool: return "a boolean";
    case Value::Kind::Number: return "a number";
    case Value::Kind::Text: return "a string";
    case Value::Kind::Bytes: return "a byte array";
    case Value::Kind::List: return "an array";
    case Value::Kind::Record: return "an object";
    case Value::Kind::FloatArray: return "a float array";
    case Value::Kind::Handle: return "a client";
  }
  return "a value";
}

}  // namespace velt::wasm
