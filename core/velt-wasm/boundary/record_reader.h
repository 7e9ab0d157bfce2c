// Reading records that cross the boundary into the core.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "boundary/value.h"

namespace velt::wasm {

// Reads the fields of a record from the web application, with errors that name the record
// and the field. A field holding null reads as absent.
class RecordReader {
 public:
  RecordReader(const Value& v, std::string where) : v_(v), where_(std::move(where)) {
    if (v.kind != Value::Kind::Record)
      throw std::invalid_argument(where_ + ": expected an object, got " + describe(v.kind));
  }
  const Value* field(const char* name) const {
    const Value* f = v_.get(name);
    return f && !f->is_null() ? f : nullptr;
  }
  const Value& need(const char* name) const {
    const Value* f = field(name);
    if (!f) throw std::invalid_argument(where_ + ": missing field `" + name + "`");
    return *f;
  }
  const Value& typed(const Value& f, Value::Kind k, const char* name) const {
    if (f.kind != k)
      throw std::invalid_argument(where_ + ": invalid type for `" + name + "`: expected " +
                                  describe(k) + ", got " + describe(f.kind));
    return f;
  }
  std::string text(const char* name) const { return typed(need(name), Value::Kind::Text, name).text; }
  double number(const char* name) const { return typed(need(name), Value::Kind::Number, name).number; }
  velt::Bytes bytes(const char* name) const { return typed(need(name), Value::Kind::Bytes, name).bytes; }
  std::optional<std::string> opt_text(const char* name) const {
    const Value* f = field(name);
    if (!f) return std::nullopt;
    return typed(*f, Value::Kind::Text, name).text;
  }
  bool flag(const char* name) const {
    const Value* f = field(name);
    return f && typed(*f, Value::Kind::Bool, name).boolean;
  }

 private:
  const Value& v_;
  std::string where_;
};

}  // namespace velt::wasm
