// How a C++ function becomes an export of the module.
//
// Every export takes its arguments as one encoded list (see value.h) in module memory and
// returns a pointer to a result block the caller frees with velt_free:
//   u32 length of what follows · u8 status (0 ok, 1 error) · the encoded result value, or
//   the UTF-8 error text, which the TypeScript side throws as Error(text) unchanged.
//
//   VELT_FREE_FUNCTION(rankScores) { ... return Value::of(...); }     // export "rankScores"
//   VELT_CLIENT_METHOD(VeltClient, clients, save) { self.save(); ... } // "veltclient_save"
#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "boundary/value.h"

#if defined(__wasm__)
#define VELT_EXPORT_NAME(name) extern "C" __attribute__((export_name(name)))
#else
#define VELT_EXPORT_NAME(name) extern "C"
#endif

namespace velt::wasm {

// The arguments of one call, with checked accessors whose errors name the argument.
class Args {
 public:
  explicit Args(List values) : values_(std::move(values)) {}
  std::size_t size() const { return values_.size(); }
  // A missing trailing argument reads as null, like an omitted JavaScript argument.
  const Value& at(std::size_t i) const;
  const velt::Bytes& bytes(std::size_t i, std::string_view name) const;
  const std::string& text(std::size_t i, std::string_view name) const;
  double number(std::size_t i, std::string_view name) const;
  bool boolean(std::size_t i, std::string_view name) const;
  const List& list(std::size_t i, std::string_view name) const;
  const Value& record(std::size_t i, std::string_view name) const;

 private:
  const Value& expect(std::size_t i, Value::Kind kind, std::string_view name) const;
  List values_;
};

std::uint8_t* result_block(std::uint8_t status, velt::ByteView payload);
// The block of a successful call, the value encoded straight into it.
std::uint8_t* value_block(const Value& v);

// Runs fn and packs the value it returns or the text of what it throws.
template <class Fn>
std::uint8_t* guarded(Fn&& fn) {
  try {
    return value_block(fn());
  } catch (const std::exception& e) {
    return result_block(1, velt::as_bytes(e.what()));
  } catch (...) {
    return result_block(1, velt::as_bytes("internal error"));
  }
}

// Decodes the arguments, runs fn, and packs its value or its error text.
template <class Fn>
std::uint8_t* call(const std::uint8_t* args, std::uint32_t len, Fn&& fn) {
  return guarded([&] {
    Value decoded = decode(velt::ByteView(args, len));
    if (decoded.kind != Value::Kind::List) throw DecodeError("arguments must be a list");
    Args a(std::move(decoded.list));
    return fn(a);
  });
}

// The byte array of an argument list holding exactly one, as a view into the encoded
// arguments: an export taking one large byte array reads it where it lies instead of
// copying it out first. Nothing for any other list.
std::optional<velt::ByteView> sole_bytes_argument(velt::ByteView args);

// Objects of one type owned by the module and named by a handle on the other side.
template <class T>
class HandleTable {
 public:
  std::uint32_t adopt(std::unique_ptr<T> p) {
    std::uint32_t h = next_++;
    items_.emplace(h, std::move(p));
    return h;
  }
  T& get(std::uint32_t h) {
    auto it = items_.find(h);
    if (it == items_.end()) throw std::runtime_error("this object was freed");
    return *it->second;
  }
  void release(std::uint32_t h) { items_.erase(h); }

 private:
  std::unordered_map<std::uint32_t, std::unique_ptr<T>> items_;
  std::uint32_t next_ = 1;
};

}  // namespace velt::wasm

#define VELT_FREE_FUNCTION(name)                                                         \
  static ::velt::wasm::Value name##_impl(::velt::wasm::Args& args);                      \
  VELT_EXPORT_NAME(#name)                                                                \
  std::uint8_t* name(const std::uint8_t* p, std::uint32_t n) {                           \
    return ::velt::wasm::call(p, n, [](::velt::wasm::Args& a) { return name##_impl(a); }); \
  }                                                                                      \
  static ::velt::wasm::Value name##_impl([[maybe_unused]] ::velt::wasm::Args& args)

// `table` is a function returning the HandleTable<Type>& of live objects.
#define VELT_CLIENT_METHOD(Type, table, name)                                              \
  static ::velt::wasm::Value veltclient_##name##_impl(Type& self, ::velt::wasm::Args& args); \
  VELT_EXPORT_NAME("veltclient_" #name)                                                    \
  std::uint8_t* veltclient_##name(std::uint32_t h, const std::uint8_t* p, std::uint32_t n) { \
    return ::velt::wasm::call(p, n, [h](::velt::wasm::Args& a) {                           \
      return veltclient_##name##_impl(table().get(h), a);                                  \
    });                                                                                    \
  }                                                                                        \
  static ::velt::wasm::Value veltclient_##name##_impl([[maybe_unused]] Type& self,         \
                                                      [[maybe_unused]] ::velt::wasm::Args& args)
