// The one value encoding that carries records, lists, text, numbers and byte arrays across
// the module boundary. The TypeScript side (web/src/core/value.ts) implements the same.
//
// Each value is one tag byte and its body; lengths and counts are u32 little-endian:
//   0 null · 1 false · 2 true · 3 number (f64) · 4 text (UTF-8) · 5 bytes (raw)
//   6 list (count, values) · 7 record (count, then key text and value per field)
//   8 float array (count, f64 each) · 9 client handle (u32) · 10 absent (undefined on the
//   other side: a field or result the core leaves out; read here like null)
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "crypto/bytes.h"

namespace velt::wasm {

enum class Tag : std::uint8_t {
  Null = 0, False = 1, True = 2, Number = 3, Text = 4, Bytes = 5,
  List = 6, Record = 7, FloatArray = 8, Handle = 9, Absent = 10,
};

struct Value;
struct Field;
using List = std::vector<Value>;
using Record = std::vector<Field>;

struct Value {
  enum class Kind { Null, Bool, Number, Text, Bytes, List, Record, FloatArray, Handle, Absent };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::uint32_t handle = 0;
  std::string text;
  velt::Bytes bytes;
  List list;
  Record record;
  std::vector<double> floats;

  // Defined below, once Field is complete: a body here would be compiled at the end of
  // this struct, where a Record cannot yet be destroyed.
  static Value null();
  // No value at all: undefined for the web application (an optional field or result left out).
  static Value absent();
  static Value of(bool b);
  static Value of(double n);
  static Value of(std::string s);
  static Value of(const char* s);
  static Value of(velt::Bytes b);
  static Value of(List l);
  static Value of(Record r);
  static Value of(std::vector<double> f);
  static Value client(std::uint32_t h);

  // The field of a record, or nullptr when the record has none (the last one wins when a
  // key repeats, as with a JavaScript object).
  const Value* get(std::string_view key) const;
  bool is_null() const { return kind == Kind::Null || kind == Kind::Absent; }
};

// A record's field. A plain struct, not std::pair<std::string, Value>: the pair's
// constructor traits need Value complete while Value is being defined, which clang with
// libstdc++ rejects. The member names stay those of the pair.
struct Field {
  Field() = default;
  // A constructor, not only aggregate initialisation, so emplace_back(key, value) builds with
  // the module's older standard library too.
  Field(std::string key, Value value) : first(std::move(key)), second(std::move(value)) {}
  std::string first;
  Value second;
};

inline Value Value::null() { return {}; }
inline Value Value::absent() { Value v; v.kind = Kind::Absent; return v; }
inline Value Value::of(bool b) { Value v; v.kind = Kind::Bool; v.boolean = b; return v; }
inline Value Value::of(double n) { Value v; v.kind = Kind::Number; v.number = n; return v; }
inline Value Value::of(std::string s) { Value v; v.kind = Kind::Text; v.text = std::move(s); return v; }
inline Value Value::of(const char* s) { return of(std::string(s)); }
inline Value Value::of(velt::Bytes b) { Value v; v.kind = Kind::Bytes; v.bytes = std::move(b); return v; }
inline Value Value::of(List l) { Value v; v.kind = Kind::List; v.list = std::move(l); return v; }
inline Value Value::of(Record r) { Value v; v.kind = Kind::Record; v.record = std::move(r); return v; }
inline Value Value::of(std::vector<double> f) {
  Value v; v.kind = Kind::FloatArray; v.floats = std::move(f); return v;
}
inline Value Value::client(std::uint32_t h) { Value v; v.kind = Kind::Handle; v.handle = h; return v; }

// Thrown for input that is not a well-formed encoding; the message is shown to the caller.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The exact length of v's encoding, and the encoding written to memory of that length.
std::size_t encoded_size(const Value& v);
void encode_into(const Value& v, std::uint8_t* out);
void encode(const Value& v, velt::Bytes& out);  // appends
velt::Bytes encode(const Value& v);
Value decode(velt::ByteView in);  // the whole input must be one value

// A readable name of a value's type, for error messages ("a string", "a number", …).
const char* describe(Value::Kind k);

}  // namespace velt::wasm
