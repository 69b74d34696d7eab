// The storage side: PUT to a signed address stores the bytes and their
// content type; GET under "/media/" serves what was stored.
#include <span>

#include "http_util.h"
#include "image_info.h"
#include "platform/platform.h"
#include "service.h"

namespace velquor::devservice {
namespace {

// Whether a submission or a daily slot still owns the key: an address stays
// signed after its slot is discarded, but must not store anything then.
bool KeyInUse(const State& st, std::string_view key) {
  for (const auto& [_, s] : st.Submissions) {
    if (s.FileKey == key || s.ThumbKey == key || s.DisplayKey == key || s.MidKey == key) {
      return true;
    }
  }
  for (const auto& [photo_key, d] : st.Daily) {
    if (photo_key == key || d.ThumbKey == key) return true;
  }
  return false;
}

void Put(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::string key = req.matches[1].str();
  const std::int64_t now = NowUnix();
  if (!ValidKey(key)) {
    SendFailure(res, 403, "signature_mismatch", "This storage address is not valid.");
    return;
  }
  switch (svc.signer.Verify(key, req.get_param_value("expires"), req.get_param_value("signature"),
                            now)) {
    case Signer::Check::kBadSignature:
      SendFailure(res, 403, "signature_mismatch", "The storage address signature does not match.");
      return;
    case Signer::Check::kExpired:
      SendFailure(res, 403, "url_expired", "The storage address has expired.");
      return;
    case Signer::Check::kOK:
      break;
  }
  if (ToLower(req.get_header_value("Transfer-Encoding")).find("chunked") != std::string::npos) {
    SendFailure(res, 411, "length_required",
                "Chunked bodies are not accepted; send the exact Content-Length.");
    return;
  }
  if (!req.has_header("Content-Length")) {
    SendFailure(res, 411, "length_required", "A Content-Length header is required.");
    return;
  }
  if (req.get_header_value("Content-Length") != std::to_string(req.body.size())) {
    SendFailure(res, 400, "length_mismatch", "The body does not have the announced length.");
    return;
  }
  {
    std::lock_guard lock(svc.store->mutex());
    if (!KeyInUse(svc.store->state(), key)) {
      SendFailure(res, 404, "upload_not_found", "Nothing is waiting for this upload any more.");
      return;
    }
  }

  // The bytes go to disk outside the lock; only the bookkeeping needs it.
  const std::string path = svc.ObjectPath(key);
  const std::size_t slash = path.find_last_of('/');
  if (auto s = platform::MakeDirs(path.substr(0, slash), 0755); !s) {
    SendFailure(res, 500, "storage_failed", s.error().text());
    return;
  }
  if (auto s = platform::WriteFileAtomic(path, req.body, 0644); !s) {
    SendFailure(res, 500, "storage_failed", s.error().text());
    return;
  }
  StoredObject obj;
  obj.ContentType = req.get_header_value("Content-Type");
  obj.Size = static_cast<std::int64_t>(req.body.size());
  obj.SHA256 = Hex(platform::SHA256(
      std::span(reinterpret_cast<const std::uint8_t*>(req.body.data()), req.body.size())));
  obj.StoredAt = now;
  ImageInfo info = InspectImage(req.body);
  obj.Format = info.format;
  obj.Width = info.width;
  obj.Height = info.height;
  obj.Markers = info.markers;

  std::lock_guard lock(svc.store->mutex());
  if (!KeyInUse(svc.store->state(), key)) {  // discarded while the bytes were written
    (void)platform::RemoveAll(path);
    SendFailure(res, 404, "upload_not_found", "Nothing is waiting for this upload any more.");
    return;
  }
  svc.store->state().Objects[key] = obj;
  if (!svc.Save(res)) return;
  res.status = 200;
  res.set_header("ETag", "\"" + obj.SHA256 + "\"");
}

void Media(Service& svc, const httplib::Request& req, httplib::Response& res) {
  const std::string key = req.matches[1].str();
  std::string content_type;
  {
    std::lock_guard lock(svc.store->mutex());
    auto it = svc.store->state().Objects.find(key);
    if (it == svc.store->state().Objects.end() || !ValidKey(key)) {
      SendFailure(res, 404, "not_found", "No such object.");
      return;
    }
    // Only image types are served as what they claim to be: anything else
    // could be a page running script on the approval page's origin.
    content_type = it->second.ContentType.starts_with("image/") ? it->second.ContentType
                                                                : "application/octet-stream";
  }
  auto bytes = platform::ReadFile(svc.ObjectPath(key));
  if (!bytes) {
    SendFailure(res, 404, "not_found", "No such object.");
    return;
  }
  res.status = 200;
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_content(std::move(*bytes), content_type);
}

}  // namespace

void InstallStorageRoutes(Service& svc) {
  svc.Route("PUT", "/storage/(.+)",
            [&svc](const httplib::Request& req, httplib::Response& res) { Put(svc, req, res); });
  svc.Route("GET", "/media/(.+)",
            [&svc](const httplib::Request& req, httplib::Response& res) { Media(svc, req, res); });
}

}  // namespace velquor::devservice
