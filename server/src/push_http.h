// Sending Web Push requests over HTTPS (HTTP only where the service allowed loopback).
#pragma once

#include <boost/asio/io_context.hpp>
#include <memory>

#include "push.h"

namespace velt::server {

// Connects only to public addresses, and to loopback when `allow_loopback` (tests).
std::unique_ptr<Pusher> make_http_pusher(boost::asio::io_context& ioc, bool allow_loopback);

}  // namespace velt::server
