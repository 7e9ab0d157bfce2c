// The chat records crossing the boundary: directory records and content items in, send and
// receive results, events and content items out. Shared by the chat and group exports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "boundary/export.h"
#include "client/velt_client.h"
#include "messaging/chat_creation.h"
#include "messaging/receiving.h"

namespace velt::wasm::records {

messaging::Session session(VeltClient& self);
[[noreturn]] void malformed();

messaging::DirectoryAccount account_in(const Value& v, const std::string& where);
std::vector<messaging::ClaimedPackage> packages_in(const Value& v, const std::string& where);
std::vector<messaging::InvitedMember> members_in(const Value& v, const std::string& where);
// An unreadable item is "malformed data", like one that breaks the content rules.
messaging::Content content_in(const Value& v);

Value content_out(const messaging::Content& c);
Value outgoing_out(const std::vector<messaging::Outgoing>& out);
Value send_result_out(const messaging::SendResult& s);
Value event_out(const messaging::Event& e);
Value names_out(const std::vector<std::string>& names);
Value contacts_out(const std::vector<messaging::Contact>& cs);
void group_out(Record& r, const std::optional<account::GroupInfo>& g);
Value bytes_out(ByteView b);
std::optional<std::string> opt_text_arg(const Args& args, std::size_t i, const char* name);

}  // namespace velt::wasm::records
