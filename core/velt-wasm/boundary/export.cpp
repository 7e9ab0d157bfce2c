#include "boundary/export.h"

#include <cstring>

namespace velt::wasm {

namespace {
const Value kNull;
}

const Value& Args::at(std::size_t i) const { return i < values_.size() ? values_[i] : kNull; }

const Value& Args::expect(std::size_t i, Value::Kind kind, std::string_view name) const {
  const Value& v = at(i);
  if (v.kind != kind) {
    throw std::invalid_argument(std::string(name) + " must be " + describe(kind) + ", not " +
                                describe(v.kind));
  }
  return v;
}

const velt::Bytes& Args::bytes(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::Bytes, name).bytes;
}
const std::string& Args::text(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::Text, name).text;
}
double Args::number(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::Number, name).number;
}
bool Args::boolean(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::Bool, name).boolean;
}
const List& Args::list(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::List, name).list;
}
const Value& Args::record(std::size_t i, std::string_view name) const {
  return expect(i, Value::Kind::Record, name);
}

namespace {

// Null tells the caller the module is out of memory; throwing here would escape the export.
std::uint8_t* new_block(std::uint8_t status, std::size_t payload) {
  std::size_t n = payload + 1;
  auto* block = static_cast<std::uint8_t*>(std::malloc(4 + n));
  if (!block) return nullptr;
  for (int i = 0; i < 4; ++i) block[i] = static_cast<std::uint8_t>(n >> (8 * i));
  block[4] = status;
  return block;
}

}  // namespace

std::uint8_t* result_block(std::uint8_t status, velt::ByteView payload) {
  std::uint8_t* block = new_block(status, payload.size());
  if (block && !payload.empty()) std::memcpy(block + 5, payload.data(), payload.size());
  return block;
}

std::uint8_t* value_block(const Value& v) {
  std::uint8_t* block = new_block(0, encoded_size(v));
  if (block) encode_into(v, block + 5);
  return block;
}

std::optional<velt::ByteView> sole_bytes_argument(velt::ByteView args) {
  // list tag, count 1 (u32 LE), bytes tag, length (u32 LE), the bytes and nothing after.
  if (args.size() < 10 || args[0] != static_cast<std::uint8_t>(Tag::List) || args[5] != static_cast<std::uint8_t>(Tag::Bytes))
    return std::nullopt;
  auto u32 = [&](std::size_t at) {
    return std::uint32_t{args[at]} | std::uint32_t{args[at + 1]} << 8 | std::uint32_t{args[at + 2]} << 16 |
           std::uint32_t{args[at + 3]} << 24;
  };
  if (u32(1) != 1 || u32(6) != args.size() - 10) return std::nullopt;
  return args.subspan(10);
}

}  // namespace velt::wasm

// Memory the TypeScript side uses to pass arguments and take results.
VELT_EXPORT_NAME("velt_alloc") void* velt_alloc(std::uint32_t n) { return std::malloc(n ? n : 1); }
VELT_EXPORT_NAME("velt_free") void velt_free(void* p) { std::free(p); }
