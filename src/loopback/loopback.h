// What our two loopback HTTP servers (the window service and the stand-in
// photo service) share: binding 127.0.0.1 on a port the system picks,
// answers in JSON and plain text, request bodies read up to a cap, the
// constant-time comparison of secrets, and connection threads that never
// let idle clients starve the others.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <httplib.h>

#include "base/error.h"

namespace velquor::loopback {

inline constexpr std::string_view kHost = "127.0.0.1";

// Binds `server` to `host` (127.0.0.1 unless told otherwise) on `port`, or on
// a port the system chooses when `port` is 0. Returns the bound port.
Result<int> Bind(httplib::Server& server, std::string_view host = kHost, int port = 0);

// "http://HOST:PORT" for a bound server.
std::string BaseURL(std::string_view host, int port);

// Sets the status and the body with its content type.
void SendJSON(httplib::Response& res, int status, std::string body,
              const char* contentType = "application/json");
// The plain-text failure form: "text/plain; charset=utf-8", the text and a
// line feed.
void SendText(httplib::Response& res, int status, std::string_view text);

// True when a and b hold the same bytes. The time taken depends only on the
// lengths, never on where the first difference lies, so a secret cannot be
// guessed one byte at a time from how fast it is refused.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

// Reads a request body through a content reader, refusing one longer than
// `cap` bytes as soon as it goes past it.
Result<std::string> ReadBody(const httplib::ContentReader& reader, std::size_t cap);

// Reads and throws away whatever body a request carries, so the connection
// can serve the next request, without ever holding the body in memory.
void DiscardBody(const httplib::ContentReader& reader);

// A task queue that gives every connection a thread of its own, so that a
// client holding idle connections open cannot keep the others waiting (the
// library's own pool has a handful of threads). At shutdown it waits for the
// connections still busy until `grace` has passed, then lets them go: the
// process is ending and will not wait for them.
std::function<httplib::TaskQueue*()> ConnectionThreads(std::chrono::milliseconds grace);

}  // namespace velquor::loopback
