/*
 * Helpers the loopback handlers share for replying and for request bodies. SendJSON and SendText
 * set the status and body on a response; ReadBody gathers a body through the library's content
 * reader and stops at a byte cap; DiscardBody drains a body nobody needs; ConstantTimeEquals
 * compares secrets without an early exit.
 */
#include "loopback/loopback.h"

namespace velquor::loopback {

void SendJSON(httplib::Response& res, int status, std::string body, const char* contentType) {
  res.status = status;
  res.set_content(std::move(body), contentType);
}

void SendText(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  std::string body(text);
  body += '\n';
  res.set_content(std::move(body), "text/plain; charset=utf-8");
}

bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Volatile keeps the compiler from ending the loop at the first difference.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

Result<std::string> ReadBody(const httplib::ContentReader& reader, std::size_t cap) {
  std::string body;
  bool tooLarge = false;
  const bool ok = reader([&](const char* data, std::size_t len) {
    // Written as a subtraction so the check cannot overflow, since body.size() never exceeds cap.
    // With cap 10, 8 bytes held and a 3-byte chunk, 3 > 2 refuses it.
    if (len > cap - body.size()) {
      tooLarge = true;
      return false;
    }
    body.append(data, len);
    return true;
  });
  // Checked before ok because the callback's false also makes the reader fail, and the size
  // message says more.
  if (tooLarge) return Fail("request body larger than " + std::to_string(cap) + " bytes");
  if (!ok) return Fail("could not read the request body");
  return body;
}

void DiscardBody(const httplib::ContentReader& reader) {
  (void)reader([](const char*, std::size_t) { return true; });
}

}  // namespace velquor::loopback
