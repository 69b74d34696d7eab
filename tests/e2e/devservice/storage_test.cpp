// Storage PUTs: signature, expiry, exact length, and what is kept of the
// bytes.
#include "harness.h"

namespace velquor::devtest {
namespace {

// Starts a submission for the given bytes and returns its slot, which holds the upload addresses;
// a non-200 status is reported, but the test goes on with whatever body came back.
Json NewSlot(Api& api, const std::string& file) {
  Reply r = api.PostJSON("/api/v1/submissions/init", InitBody(file));
  EXPECT_EQ(r.status, 200) << r.body;
  return r.json();
}

// Replaces only the first occurrence; if from is absent the string comes back unchanged, and a
// forged case would then send the genuine address.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const std::size_t at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

TEST(Storage, AddressesMustCarryTheirOwnSignature) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json slot = NewSlot(api, file);
  const std::string url = slot["upload_url"];
  const std::string thumb = slot["thumbnail_upload_url"];
  // Takes everything after "signature=", so this relies on the signature being the last query
  // parameter.
  const std::string sig = url.substr(url.find("signature=") + 10);
  // The value runs from after "expires=" up to the first '&', so this relies on expires being the
  // first parameter.
  const std::string expires =
      url.substr(url.find("expires=") + 8, url.find('&') - url.find("expires=") - 8);
  // Changes only the first character, to 'a' or to 'b' when it already is 'a', so the forged
  // signature keeps its length and differs in one place.
  const std::string flipped = std::string(1, sig[0] == 'a' ? 'b' : 'a') + sig.substr(1);

  // Each forged address changes one part: a longer expiry appends a digit to the value, the
  // other-key case puts the main file's signature on the thumbnail key, and the last inserts "/.."
  // into the path.
  const std::vector<std::pair<const char*, std::string>> forged = {
      {"changed signature", Replace(url, sig, flipped)},
      {"longer expiry", Replace(url, "expires=" + expires, "expires=" + expires + "0")},
      {"no signature", url.substr(0, url.find("&signature="))},
      {"no query", url.substr(0, url.find('?'))},
      {"signature of another key",
       Replace(thumb, thumb.substr(thumb.find("signature=")), "signature=" + sig)},
      {"key outside the issued ones", Replace(url, "/file?", "/../file?")},
  };
  for (const auto& [name, address] : forged) {
    SCOPED_TRACE(name);
    Reply r = api.Put(address, file, "image/jpeg");
    EXPECT_EQ(r.status, 403) << address << " " << r.body;
    EXPECT_EQ(r.code(), "signature_mismatch");
  }
  // None of the refused PUTs may have stored anything, and the genuine address still works
  // afterwards, so each refusal came from its change.
  EXPECT_TRUE(svc.Objects().empty());
  EXPECT_EQ(api.Put(url, file, "image/jpeg").status, 200);
}

TEST(Storage, ExpiredAddressesAreRefused) {
  // With --url-ttl 0 an address is already expired when it is issued, so the first PUT comes too
  // late.
  START_SIGNED_IN(svc, {"--auto-approve", "1", "--url-ttl", "0"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json slot = NewSlot(api, file);
  Reply r = api.Put(slot["upload_url"], file, "image/jpeg");
  EXPECT_EQ(r.status, 403);
  EXPECT_EQ(r.code(), "url_expired");
  EXPECT_TRUE(svc.Objects().empty());
}

TEST(Storage, ChunkedBodiesAreRefused) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json slot = NewSlot(api, file);
  // Uses the raw httplib client with a content provider and no length, so the body goes out
  // chunked without a Content-Length. The provider writes the whole file at offset 0 and then ends
  // the stream.
  auto r = api.http().Put(
      api.PathOf(slot["upload_url"]),
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset == 0) sink.write(file.data(), file.size());
        sink.done();
        return true;
      },
      "image/jpeg");
  Reply reply = ToReply(r);
  EXPECT_EQ(reply.status, 411) << reply.body;
  EXPECT_EQ(reply.code(), "length_required");
  EXPECT_TRUE(svc.Objects().empty());
}

TEST(Storage, StoredObjectsAreDescribedAndServed) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000, false, true);
  const std::string thumb = FakeJPEG(400, 267);
  // A PNG header with a 640×480 IHDR.
  const std::string png =
      std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0", 29);
  Json slot = NewSlot(api, file);
  ASSERT_EQ(api.Put(slot["upload_url"], file, "image/jpeg").status, 200);
  ASSERT_EQ(api.Put(slot["thumbnail_upload_url"], thumb, "image/jpeg").status, 200);
  ASSERT_EQ(api.Put(slot["display_upload_url"], png, "image/png").status, 200);

  const std::string id = slot["submission_id"];
  std::map<std::string, Json> objects;
  const Json listed = svc.Objects();
  // Keys the listed objects by their key so the checks do not depend on listing order; three PUTs
  // must give three distinct keys.
  for (const Json& o : listed) objects[o["key"].get<std::string>()] = o;
  ASSERT_EQ(objects.size(), 3u);

  Json f = objects["submissions/" + id + "/file"];
  EXPECT_EQ(f["content_type"], "image/jpeg");
  EXPECT_EQ(f["size"], file.size());
  EXPECT_EQ(f["sha256"], Sha256Hex(file));
  EXPECT_EQ(f["format"], "jpeg");
  EXPECT_EQ(f["width"], 3000);
  EXPECT_EQ(f["height"], 2000);
  // The markers are listed in the order they occur in the stored bytes.
  EXPECT_EQ(f["markers"], Json({"SOI", "APP1", "DQT", "SOF0", "DHT", "SOS", "EOI"}));

  Json t = objects["submissions/" + id + "/thumbnail"];
  EXPECT_EQ(t["markers"], Json({"SOI", "APP0", "DQT", "SOF0", "DHT", "SOS", "EOI"}));
  EXPECT_EQ(t["width"], 400);

  Json d = objects["submissions/" + id + "/display"];
  EXPECT_EQ(d["format"], "png");
  EXPECT_EQ(d["width"], 640);
  EXPECT_EQ(d["height"], 480);
  EXPECT_EQ(d["content_type"], "image/png");

  // The same bytes come back from the public address.
  Reply media = api.Get("/media/submissions/" + id + "/file");
  EXPECT_EQ(media.status, 200);
  EXPECT_EQ(media.body, file);
  EXPECT_EQ(media.content_type, "image/jpeg");
  // Nothing was stored under mid in this test, so its public address has nothing to serve.
  EXPECT_EQ(api.Get("/media/submissions/" + id + "/mid").status, 404);
}

TEST(Storage, OnlyImageTypesAreServedAsTheyClaim) {
  START_SIGNED_IN(svc, {"--auto-approve", "1"});
  Api api(svc);
  const std::string file = FakeJPEG(3000, 2000);
  Json slot = NewSlot(api, file);
  // HTML text is stored under an image address with a text/html type, and it must be served as
  // application/octet-stream instead.
  const std::string page = "<script>alert(1)</script>";
  ASSERT_EQ(api.Put(slot["mid_upload_url"], page, "text/html").status, 200);
  Reply media = api.Get("/media/submissions/" + slot["submission_id"].get<std::string>() + "/mid");
  EXPECT_EQ(media.status, 200);
  EXPECT_EQ(media.content_type, "application/octet-stream");
  // What the client said is still what the inspection shows.
  EXPECT_EQ(svc.Objects()[0]["content_type"], "text/html");
}

}  // namespace
}  // namespace velquor::devtest
