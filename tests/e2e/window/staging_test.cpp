// The staging area over HTTP: photos dropped as multipart forms and named
// on the command line, what the list says of each, their previews, where
// the copies land whatever their names, bad forms, and removal.
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/upload/photos.h"
#include "harness.h"
#include "photos.h"
#include "upload/upload.h"

namespace velquor::wintest {
namespace {

using velquor::testing::MakeJPEG;
using velquor::testing::MakePNG;

// Reads the file in binary mode through its stream buffer; a file that cannot be opened gives an
// empty string.
std::string ReadWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes through a temporary stream with an explicit size, so bytes after an embedded NUL are
// written too.
void WriteWhole(const fs::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Lists member names in the order OrderedJson keeps them, so a test can check the order of fields
// and not only their values.
std::vector<std::string> Keys(const OrderedJson& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

// "f" and the digits of a nanosecond clock reading.
const std::regex kId("f[0-9]{19}");

// Reuses WindowTest unchanged; its window starts with nothing staged.
class Staging : public WindowTest {};

TEST_F(Staging, NothingStagedIsAnEmptyArray) {
  Reply r = api().Get("/api/staged");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type(), "application/json");
  // The body is compared exactly, trailing newline included, not just as JSON.
  EXPECT_EQ(r.body, "[]\n");
}

TEST_F(Staging, ACameraJpegIsListedWithItsExifHintsAndPreview) {
  // The arguments after the size fill the EXIF make, model, software and date-taken fields.
  const std::string photo =
      CameraJPEG(640, 480, "Velq", "X100", "Darkroom 2.1", "2024:05:01 10:20:30");
  Reply r = PostFiles(api(), {{"camera.jpg", photo}});
  ASSERT_EQ(r.status, 200) << r;
  EXPECT_EQ(r.content_type(), "application/json");
  // ordered() keeps the fields in the order they were sent, which the Keys check below depends on.
  const OrderedJson list = r.ordered();
  ASSERT_TRUE(list.is_array() && list.size() == 1) << r;
  const OrderedJson& e = list[0];
  EXPECT_EQ(Keys(e), (std::vector<std::string>{"id", "name", "size", "width", "height", "has_exif",
                                               "camera", "taken", "software", "preview"}));
  const std::string id = e.value("id", "");
  EXPECT_TRUE(std::regex_match(id, kId)) << id;
  // A copy is named with 19 digits, a dash and the name that was sent, e.g.
  // "1715000000000000000-camera.jpg".
  EXPECT_TRUE(std::regex_match(e.value("name", ""), std::regex("[0-9]{19}-camera\\.jpg")))
      << e.dump();
  EXPECT_EQ(e["size"], photo.size());
  EXPECT_EQ(e["width"], 640);
  EXPECT_EQ(e["height"], 480);
  EXPECT_EQ(e["has_exif"], true);
  // Make and model are joined with one space: "Velq" and "X100" give "Velq X100".
  EXPECT_EQ(e["camera"], "Velq X100");
  // The EXIF date "2024:05:01 10:20:30" comes back as "2024-05-01T10:20:30Z".
  EXPECT_EQ(e["taken"], "2024-05-01T10:20:30Z");
  EXPECT_EQ(e["software"], "Darkroom 2.1");
  EXPECT_EQ(e["preview"], true);
  // Compared as unordered Json, so this checks that the POST answer carries the whole staged list,
  // not just the new entry.
  EXPECT_EQ(Json(api().Staged()), Json::parse(r.body)) << "the answer is the list";

  // The copy holds exactly the bytes sent, under the listed name.
  const auto temp = win().TempDir();
  // The test stops if the window has no temporary folder, since the copy must be looked for there.
  ASSERT_TRUE(temp);
  EXPECT_EQ(ReadWhole(*temp / e.value("name", "")), photo);

  // The preview, fetched as an image element would: key in the query.
  Reply p = api().GetNoKey("/api/preview?id=" + id + "&k=" + win().key());
  // An image element can send no custom header, so this fetch carries the key only in the query.
  ASSERT_EQ(p.status, 200) << p;
  EXPECT_EQ(p.content_type(), "image/jpeg");
  EXPECT_EQ(p.header("Cache-Control"), "no-store");
  ASSERT_GT(p.body.size(), 4u);
  EXPECT_TRUE(p.body.starts_with("\xFF\xD8")) << "SOI";
  EXPECT_TRUE(p.body.ends_with("\xFF\xD9")) << "EOI";
  auto size = upload::decodeHeader(p.body);
  ASSERT_TRUE(size) << size.error().text();
  // For this 640x480 photo the preview is 320x240.
  EXPECT_EQ(size->Width, 320);
  EXPECT_EQ(size->Height, 240);
  // The header alone could look right over broken data, so the whole preview is decoded too.
  auto pixels = upload::decode(p.body);
  EXPECT_TRUE(pixels) << pixels.error().text();
  EXPECT_EQ(api().Get("/api/preview?id=" + id).body, p.body) << "the key header works as well";
}

TEST_F(Staging, EachKindOfFileIsListedAsItIs) {
  struct Case {
    std::string file;
    std::string bytes;
    // id, name and size change with each run and each case, so they are checked on their own and
    // removed before this comparison.
    Json want;  // the entry without id, name and size
  };
  // The type is judged by the name: upper-case "PNG" is accepted, while ".txt" and ".tiff" are
  // marked invalid_file_type even over real JPEG bytes. A model padded with spaces is trimmed, and
  // software alone leaves has_exif false.
  const Case cases[] = {
      {"make-only.jpg",
       CameraJPEG(200, 100, "Velq"),
       {{"width", 200},
        {"height", 100},
        {"has_exif", true},
        {"camera", "Velq"},
        {"preview", true}}},
      {"model-only.jpg",
       CameraJPEG(200, 100, "", "  X100  "),
       {{"width", 200},
        {"height", 100},
        {"has_exif", true},
        {"camera", "X100"},
        {"preview", true}}},
      {"software-only.jpg",
       CameraJPEG(100, 200, "", "", "Editor"),
       {{"width", 100},
        {"height", 200},
        {"has_exif", false},
        {"software", "Editor"},
        {"preview", true}}},
      {"plain.jpg",
       MakeJPEG(90, 60),
       {{"width", 90}, {"height", 60}, {"has_exif", false}, {"preview", true}}},
      {"scan.PNG",
       MakePNG(120, 80),
       {{"width", 120}, {"height", 80}, {"has_exif", false}, {"preview", true}}},
      {"notes.txt",
       "just text",
       {{"width", 0},
        {"height", 0},
        {"has_exif", false},
        {"unusable", "invalid_file_type"},
        {"preview", false}}},
      {"photo.tiff",
       MakeJPEG(10, 10),
       {{"width", 0},
        {"height", 0},
        {"has_exif", false},
        {"unusable", "invalid_file_type"},
        {"preview", false}}},
      // An accepted name over bytes that are no picture: listed, no preview;
      // the job finds out when it decodes it.
      {"fake.jpg",
       "this is not a photo",
       {{"width", 0}, {"height", 0}, {"has_exif", false}, {"preview", false}}},
  };
  std::vector<std::pair<std::string, std::string>> files;
  for (const Case& c : cases) files.emplace_back(c.file, c.bytes);
  // All cases go in one form, so the order of the answer and of the ids can be tied to the form's
  // order.
  Reply r = PostFiles(api(), files);
  ASSERT_EQ(r.status, 200) << r;
  const Json list = r.json();
  ASSERT_EQ(list.size(), std::size(cases)) << r;
  std::set<std::string> ids;
  std::string last_id;
  for (std::size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(cases[i].file);
    Json e = list[i];
    const std::string id = e.value("id", "");
    EXPECT_TRUE(std::regex_match(id, kId)) << id;
    EXPECT_TRUE(ids.insert(id).second) << "unique id " << id;
    // The digits after "f" are compared as unsigned long long, which can hold any 19-digit number:
    // "f...001" must follow "f...000".
    EXPECT_TRUE(last_id.empty() || std::stoull(id.substr(1)) > std::stoull(last_id.substr(1)))
        << "ids follow the form's order";
    last_id = id;
    EXPECT_TRUE(e.value("name", "").ends_with("-" + cases[i].file)) << e.dump();
    EXPECT_EQ(e["size"], cases[i].bytes.size());
    // The fields that vary are removed, so what is left must equal the case's expected entry
    // exactly.
    e.erase("id");
    e.erase("name");
    e.erase("size");
    EXPECT_EQ(e, cases[i].want);
    Reply p = api().Get("/api/preview?id=" + id);
    // A preview is served exactly when the entry says it has one; otherwise the answer is 404.
    EXPECT_EQ(p.status, cases[i].want["preview"] == true ? 200 : 404) << p;
  }
}

TEST(StagingCommandLine, PathsAreStagedInArgumentOrderAndLeftInPlace) {
  auto svc = StandIn::Start();
  ASSERT_TRUE(svc) << svc.error();
  // mkdtemp replaces the "XXXXXX" in place, so the template must be a writable char array and not
  // a string literal.
  char dir_template[] = "/tmp/velquor-window-photos-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const fs::path dir = dir_template;
  const std::string a = (dir / "a.jpg").string();
  const std::string b = (dir / "b.png").string();
  const std::string missing = (dir / "missing.jpg").string();
  WriteWhole(a, CameraJPEG(300, 200, "Velq", "X100"));
  WriteWhole(b, MakePNG(40, 30));

  // The lists try a leading "gui" and none, a missing file between real ones, no paths at all, and
  // one path given twice.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"gui", b, missing, a}, {a, missing}, {"gui"}, {"gui", a, a}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    WindowOptions o;
    o.settings = SettingsFor(svc->base());
    o.args = args;
    auto w = WindowProcess::Start(o);
    ASSERT_TRUE(w) << w.error();
    WindowApi api(*w);
    const Json list = api.Staged();
    // A leading "gui" is not a path, so the expected entries are the remaining arguments, in
    // argument order.
    std::vector<std::string> paths(args.begin() + (args[0] == "gui" ? 1 : 0), args.end());
    ASSERT_EQ(list.size(), paths.size()) << list.dump();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const Json& e = list[i];
      // Photos named on the command line keep their plain file name, with no digit prefix, because
      // they are not copied.
      EXPECT_EQ(e.value("name", ""), fs::path(paths[i]).filename().string());
      // A file that cannot be read is still listed, with size 0, a non-empty unusable text and no
      // preview.
      if (paths[i] == missing) {
        EXPECT_EQ(e["size"], 0);
        EXPECT_FALSE(e.value("unusable", "").empty()) << "the read error: " << e.dump();
        EXPECT_EQ(e["preview"], false);
      } else {
        EXPECT_EQ(e["size"], fs::file_size(paths[i]));
        EXPECT_FALSE(e.contains("unusable")) << e.dump();
        EXPECT_EQ(e["preview"], true);
      }
    }
    // Only the "gui a a" list gives two entries for one file; they must still get different ids.
    if (list.size() == 2 && list[0]["id"] == list[1]["id"]) ADD_FAILURE() << "ids repeat";
    // The user's own files are never copied into the temporary folder.
    const auto temp = w->TempDir();
    ASSERT_TRUE(temp);
    EXPECT_TRUE(FilesUnder(*temp).empty());

    // Removing one from the list leaves the file where it is.
    if (!list.empty()) {
      // The first entry is removed, which may be the missing file, so the check below accepts that
      // it does not exist.
      const std::string id = list[0].value("id", "");
      Reply del = api.Delete("/api/staged?id=" + id);
      EXPECT_EQ(del.body, kOk);
      EXPECT_TRUE(fs::exists(paths[0]) || paths[0] == missing);
      const Json after = api.Staged();
      EXPECT_EQ(after.size(), list.size() - 1);
      EXPECT_TRUE(EntryWithId(after, id).is_null());
    }
  }
  // Neither original may be touched by any of the runs before the folder is removed.
  EXPECT_TRUE(fs::exists(a));
  EXPECT_TRUE(fs::exists(b));
  fs::remove_all(dir);
}

TEST_F(Staging, CopiesStayInsideTheTemporaryFolderWhateverTheirNames) {
  const std::string photo = MakeJPEG(32, 32);
  struct Case {
    std::string sent;
    std::string shown;     // after "<ns>-"; empty: only that it is staged inside
    bool may_refuse_form;  // a header the form parser may reject whole
  };
  // Path parts in the sent name are dropped, so only the last component follows the digits.
  const Case cases[] = {
      {"../x1.jpg", "x1.jpg", false},
      {"..\\x2.jpg", "x2.jpg", false},
      {"/etc/x3.jpg", "x3.jpg", false},
      {"C:\\Windows\\x4.jpg", "x4.jpg", false},
      {"../../../../../../tmp/x5.jpg", "x5.jpg", false},
      // Characters Windows keeps out of file names become "_" on every system.
      {"<img src=x onerror=alert(1)>.jpg", "_img src=x onerror=alert(1)_.jpg", false},
      {"a:b|c?d*e.jpg", "a_b_c_d_e.jpg", false},
      {"tom&jerry's.jpg", "tom&jerry's.jpg", false},
      {std::string(1000, 'l') + ".jpg", "", false},
      {"..", "", false},
      {".", "", false},
      {"dir/", "", false},
      {"d\x01\x1f\x7f.jpg", "", true},
      {std::string("n\0ul.jpg", 7), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sent));
    const Json before = api().Staged();
    Reply r = PostFiles(api(), {{c.sent, photo}});
    // Control characters and NUL may make the whole form unparseable; such a refusal is accepted
    // only if the staged list stays as it was.
    if (c.may_refuse_form && r.status == 500) {
      EXPECT_EQ(api().Staged(), before);
      continue;
    }
    ASSERT_EQ(r.status, 200) << r;
    const Json list = r.json();
    ASSERT_EQ(list.size(), before.size() + 1) << "every part is staged: " << r;
    const Json& e = list.back();
    const std::string name = e.value("name", "");
    // The first 20 characters must be the 19 digits and the dash, whatever name was sent.
    EXPECT_TRUE(std::regex_match(name.substr(0, 20), std::regex("[0-9]{19}-"))) << name;
    if (!c.shown.empty()) {
      // std::min keeps substr from throwing out_of_range when the name is shorter than 20
      // characters.
      EXPECT_EQ(name.substr(std::min<std::size_t>(20, name.size())), c.shown);
    }
    if (c.sent.starts_with("tom&")) {
      // The raw answer is searched, since parsed JSON would hide how the "&" was written.
      EXPECT_NE(r.body.find("tom\\u0026jerry"), std::string::npos) << "\"&\" comes back escaped";
    }
    EXPECT_EQ(e["size"], photo.size()) << "the whole photo was copied: " << e.dump();
  }
  // Every file the run wrote lies directly in its own folder, one per entry.
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp);
  // Files are counted under the whole temporary root, so a copy that escaped into a sibling folder
  // or a subfolder would still be found and fail the parent check.
  const auto files = FilesUnder(win().TmpRoot());
  EXPECT_EQ(files.size(), api().Staged().size());
  for (const fs::path& f : files) EXPECT_EQ(f.parent_path(), *temp) << f;
  // The config home must hold nothing but the settings file, so no copy was written there either.
  EXPECT_EQ(FilesUnder(win().ConfigHome()), std::vector<fs::path>{win().SettingsPath()});
}

TEST_F(Staging, AFormThatCannotBeParsedIs500AndStagesNothing) {
  const std::string photo = MakeJPEG(16, 16);
  // A valid one-file form, from which the broken variants below are cut.
  const std::string good = Multipart({{"files", "a.jpg", photo}});
  struct Case {
    std::string name, body, type;
  };
  // Cutting the last 4 bytes removes the end of the closing boundary; cutting at half leaves the
  // file part unfinished.
  const Case cases[] = {
      {"no closing boundary", good.substr(0, good.size() - 4), MultipartType()},
      {"cut in the middle of the file", good.substr(0, good.size() / 2), MultipartType()},
      {"other boundary", Multipart({{"files", "a.jpg", photo}}, "elsewhere"), MultipartType()},
      {"no boundary given", good, "multipart/form-data"},
      {"not a form", "{\"files\":[]}", "application/json"},
      {"empty body", "", MultipartType()},
      {"header without blank line",
       std::string("--") + kBoundary +
           "\r\nContent-Disposition: form-data; name=\"files\"; "
           "filename=\"a.jpg\"\r\n",
       MultipartType()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = api().Post("/api/staged", c.body, c.type);
    EXPECT_EQ(r.status, 500) << r;
    EXPECT_EQ(r.content_type(), "application/json");
    const Json j = r.json();
    // The error answer is an object with only a non-empty "error" field.
    EXPECT_TRUE(j.is_object() && j.size() == 1 && !j.value("error", "").empty()) << r;
    // Checked after every case: no failed form, even one whose file part was already complete,
    // leaves an entry behind.
    EXPECT_EQ(api().Get("/api/staged").body, "[]\n");
  }
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp);
  // A failed form may not leave a partly written copy in the temporary folder.
  EXPECT_TRUE(FilesUnder(win().TmpRoot()).empty()) << "no copy left from a failed form";
}

TEST_F(Staging, AFormWithoutFilesChangesNothing) {
  // One photo is staged first, so "changes nothing" is checked against a non-empty list.
  ASSERT_EQ(PostFiles(api(), {{"a.jpg", MakeJPEG(16, 16)}}).status, 200);
  const std::string before = api().Get("/api/staged").body;
  // Neither part is named "files": one has no file name and one is named "file", so nothing is
  // staged and the answer is the unchanged list.
  Reply r =
      api().Post("/api/staged", Multipart({{"other", std::nullopt, "x"}, {"file", "b.jpg", "y"}}),
                 MultipartType());
  EXPECT_EQ(r.status, 200) << r;
  EXPECT_EQ(r.body, before);
}

TEST_F(Staging, DeletingACopyRemovesItsFileAndKeepsTheOrder) {
  Reply r = PostFiles(
      api(),
      {{"a.jpg", MakeJPEG(16, 16)}, {"b.jpg", MakeJPEG(16, 16)}, {"c.jpg", MakeJPEG(16, 16)}});
  ASSERT_EQ(r.status, 200) << r;
  const Json list = r.json();
  ASSERT_EQ(list.size(), 3u);
  const auto temp = win().TempDir();
  ASSERT_TRUE(temp);
  // The middle entry is deleted, so the check can tell that the order of the others is kept.
  const fs::path b_copy = *temp / list[1].value("name", "");
  ASSERT_TRUE(fs::exists(b_copy));

  Reply del = api().Delete("/api/staged?id=" + list[1].value("id", ""));
  EXPECT_EQ(del.status, 200);
  EXPECT_EQ(del.body, kOk);
  EXPECT_FALSE(fs::exists(b_copy));
  const Json after = api().Staged();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0]["id"], list[0]["id"]);
  EXPECT_EQ(after[1]["id"], list[2]["id"]);
  // Exactly the two remaining copies are left on disk.
  EXPECT_EQ(FilesUnder(*temp).size(), 2u);

  // Unknown and repeated deletes change nothing and still acknowledge.
  for (const std::string& q : {"?id=" + list[1].value("id", ""), std::string("?id=f1"),
                               std::string("?id="), std::string("")}) {
    // A repeated id, an unknown id, an empty id and no query at all are each acknowledged the same
    // way.
    Reply again = api().Delete("/api/staged" + q);
    EXPECT_EQ(again.body, kOk) << q;
  }
  EXPECT_EQ(api().Staged(), after);
  Reply gone = api().Get("/api/preview?id=" + list[1].value("id", ""));
  // A deleted entry's preview is gone too.
  EXPECT_EQ(gone.status, 404);
}

}  // namespace
}  // namespace velquor::wintest
