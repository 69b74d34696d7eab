// Dropped photos arrive as a multipart form. Each file part goes straight
// into a copy in the temporary folder as its bytes come in, so no photo is
// ever held in memory whatever its size; the copies are staged once the
// whole form has been read, and thrown away if it could not be.
#include <algorithm>
#include <optional>
#include <thread>

#include "desktop/window/routes.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace velquor::desktop::window {
namespace {

// Form values that are not files are kept in memory up to this many bytes.
constexpr std::size_t kMaxFieldBytes = std::size_t{64} << 20;

class FormCopier {
 public:
  explicit FormCopier(Gui& g) : g_(g) {}

  bool beginPart(const httplib::MultipartFormData& part) {
    endPart();
    // A part without a file name is a value, as browsers send them.
    if (part.filename.empty()) {
      kind_ = Kind::kField;
      return true;
    }
    if (part.name != "files") {
      kind_ = Kind::kIgnored;
      return true;
    }
    const std::string path =
        platform::JoinPath(g_.tempDir, copyName(g_.uniqueNanos(), part.filename));
    auto file = platform::FileWriter::Create(path, 0666);
    if (!file) {
      // A copy that cannot be made is left out; the other parts still count.
      kind_ = Kind::kIgnored;
      return true;
    }
    kind_ = Kind::kFile;
    out_.emplace(std::move(*file));
    copies_.push_back(ToStage{.path = path, .temp = true, .copyError = {}});
    return true;
  }

  bool content(const char* data, std::size_t len) {
    switch (kind_) {
      case Kind::kField:
        fieldBytes_ += len;
        if (fieldBytes_ > kMaxFieldBytes) {
          failure_ =
              "multipart: form values larger than " + std::to_string(kMaxFieldBytes) + " bytes";
          return false;
        }
        return true;
      case Kind::kFile:
        if (out_ && copies_.back().copyError.empty()) {
          if (auto s = out_->Write(std::string_view(data, len)); !s) {
            copies_.back().copyError = "could not copy the photo: " + s.error().text();
          }
        }
        return true;
      case Kind::kNone:
      case Kind::kIgnored:
        return true;
    }
    return true;
  }

  void endPart() {
    if (kind_ == Kind::kFile && out_) {
      if (auto s = out_->Close(); !s && copies_.back().copyError.empty()) {
        copies_.back().copyError = "could not copy the photo: " + s.error().text();
      }
      out_.reset();
      // What is left of a broken copy is of no use to anyone.
      if (!copies_.back().copyError.empty()) (void)platform::RemoveAll(copies_.back().path);
    }
    kind_ = Kind::kNone;
  }

  // Removes every copy made so far: the form as a whole did not arrive.
  void discard() {
    endPart();
    for (const ToStage& c : copies_) (void)platform::RemoveAll(c.path);
    copies_.clear();
  }

  const std::string& failure() const { return failure_; }
  std::vector<ToStage>& copies() { return copies_; }

 private:
  enum class Kind { kNone, kField, kFile, kIgnored };
  Gui& g_;
  Kind kind_ = Kind::kNone;
  std::optional<platform::FileWriter> out_;
  std::vector<ToStage> copies_;
  std::size_t fieldBytes_ = 0;
  std::string failure_;
};

// Inspecting is the costly step of a drop: up to this many photos at once.
unsigned inspectWorkers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 4u);
}

}  // namespace

void receiveFiles(Gui& g, const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader* reader) {
  if (reader == nullptr || !req.is_multipart_form_data()) {
    writeErr(res, Error("request Content-Type isn't multipart/form-data"));
    return;
  }
  FormCopier form(g);
  const bool read =
      (*reader)([&form](const httplib::MultipartFormData& part) { return form.beginPart(part); },
                [&form](const char* data, std::size_t len) { return form.content(data, len); });
  if (!read) {
    const std::string why = form.failure().empty()
                                ? "multipart: the form is malformed or was cut short"
                                : form.failure();
    form.discard();
    writeErr(res, Error(why));
    return;
  }
  form.endPart();
  stageAll(g, form.copies(), inspectWorkers());
  writeJSON(res, 200, stagedListJSON(g));
}

}  // namespace velquor::desktop::window
