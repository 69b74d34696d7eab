// The staging area: photos named on the command line and photos dropped into
// the window, each inspected once when it is staged.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "desktop/window/gui.h"
#include "platform/platform.h"

namespace velquor::desktop::window {
namespace {

// `prefix` and the decimal digits of `n`, written in place: GCC 12 at -O3
// (the Windows build) takes the concatenation of short strings for an
// overlapping copy and refuses it.
std::string decimal(std::int64_t n, std::string_view prefix = {}) {
  char buf[48];
  const std::size_t p = prefix.copy(buf, 24);
  const auto end = std::to_chars(buf + p, buf + sizeof buf, n).ptr;
  return std::string(buf, end);
}

upload::Inspection inspectOrExplain(const std::string& path) {
  auto ins = upload::Inspect(path);
  if (ins) return std::move(*ins);
  upload::Inspection failed;
  failed.Name = upload::baseName(path);
  failed.Unusable = ins.error().text();
  return failed;
}

upload::Inspection inspectPhoto(const ToStage& photo) {
  if (photo.copyError.empty()) return inspectOrExplain(photo.path);
  // A copy cut short is not the user's photo: never offer it for sending.
  upload::Inspection broken;
  broken.Name = upload::baseName(photo.path);
  broken.Unusable = photo.copyError;
  return broken;
}

void insert(Gui& g, const ToStage& photo, upload::Inspection ins) {
  auto file = std::make_shared<StagedFile>();
  file->Path = photo.path;
  file->Temp = photo.temp;
  file->Ins = std::move(ins);
  std::lock_guard lock(g.mu);
  file->ID = decimal(g.uniqueNanos(), "f");
  g.order.push_back(file->ID);
  g.staged.emplace(file->ID, std::move(file));
}

std::string_view trimSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

StagedView viewOf(const StagedFile& f) {
  StagedView v;
  v.ID = f.ID;
  v.Name = f.Ins.Name;
  v.Size = f.Ins.Size;
  v.Width = f.Ins.Width;
  v.Height = f.Ins.Height;
  v.Unusable = f.Ins.Unusable;
  v.Preview = !f.Ins.Preview.empty();
  if (f.Ins.Exif) {
    const exifx::Data& x = *f.Ins.Exif;
    v.HasExif = exifx::HasCameraData(&x);
    v.Camera = std::string(trimSpace(x.Make + " " + x.Model));
    v.Taken = x.DateTaken;
    v.Software = x.Software;
  }
  return v;
}

// Names longer than this many bytes are shortened; file systems refuse
// names past 255 bytes, and the time and the hyphen take up to 20.
constexpr std::size_t kMaxNameBytes = 200;

// Cuts `s` to at most `n` bytes without splitting a UTF-8 sequence.
std::string_view cutUTF8(std::string_view s, std::size_t n) {
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

}  // namespace

void stage(Gui& g, const std::string& path, bool temp) {
  ToStage photo{.path = path, .temp = temp, .copyError = {}};
  insert(g, photo, inspectPhoto(photo));
}

void stageAll(Gui& g, const std::vector<ToStage>& photos, unsigned workers) {
  std::vector<upload::Inspection> inspections(photos.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < photos.size(); i = next++) {
      inspections[i] = inspectPhoto(photos[i]);
    }
  };
  {
    std::vector<std::jthread> helpers;
    const std::size_t extra = std::min<std::size_t>(workers, photos.size());
    for (std::size_t i = 1; i < extra; ++i) helpers.emplace_back(work);
    work();
  }
  for (std::size_t i = 0; i < photos.size(); ++i) insert(g, photos[i], std::move(inspections[i]));
}

void Write(json::Writer& w, const StagedView& v) {
  w.BeginObject()
      .Member("id", v.ID)
      .Member("name", v.Name)
      .Member("size", static_cast<long long>(v.Size))
      .Member("width", v.Width)
      .Member("height", v.Height)
      .Member("has_exif", v.HasExif);
  if (!v.Camera.empty()) w.Member("camera", v.Camera);
  if (!v.Taken.empty()) w.Member("taken", v.Taken);
  if (!v.Software.empty()) w.Member("software", v.Software);
  if (!v.Unusable.empty()) w.Member("unusable", v.Unusable);
  w.Member("preview", v.Preview).EndObject();
}

std::vector<StagedView> stagedList(Gui& g) {
  std::lock_guard lock(g.mu);
  std::vector<StagedView> views;
  views.reserve(g.order.size());
  for (const std::string& id : g.order) {
    if (auto it = g.staged.find(id); it != g.staged.end()) views.push_back(viewOf(*it->second));
  }
  return views;
}

std::string stagedListJSON(Gui& g) {
  json::Writer w;
  w.BeginArray();
  for (const StagedView& v : stagedList(g)) Write(w, v);
  w.EndArray();
  return std::move(w).Finish().value_or("[]");
}

void removeStaged(Gui& g, std::string_view id) {
  std::lock_guard lock(g.mu);
  auto it = g.staged.find(std::string(id));
  if (it == g.staged.end()) return;
  // Only our own copies are removed; a user's file is never touched.
  if (it->second->Temp) (void)platform::RemoveAll(it->second->Path);
  g.staged.erase(it);
  if (auto pos = std::find(g.order.begin(), g.order.end(), id); pos != g.order.end()) {
    g.order.erase(pos);
  }
}

std::string copyName(std::int64_t nanos, std::string_view partName) {
  // The last path element only: "../x.jpg", "C:\x.jpg" and "/etc/x.jpg" all
  // become "x.jpg", so the copy always lands in the temporary folder.
  if (auto cut = partName.find_last_of("/\\"); cut != std::string_view::npos) {
    partName.remove_prefix(cut + 1);
  }
  std::string name;
  for (char c : cutUTF8(partName, kMaxNameBytes)) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters (NUL among them) and the characters Windows keeps
    // out of file names cannot be part of the copy's name.
    const bool refused =
        u < 0x20 || u == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
    name += refused ? '_' : c;
  }
  return decimal(nanos) + "-" + name;
}

}  // namespace velquor::desktop::window
