// The contest submission of one photo: slot, bytes, renditions, confirm.

#include <algorithm>
#include <exception>
#include <new>
#include <vector>

#include "api/api.h"
#include "exifx/exifx.h"
#include "upload/photo_bytes.h"
#include "upload/pipeline.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

constexpr std::string_view kDevScheme = "dev://";

// The renditions the service shows, largest first: display, mid, thumbnail.
constexpr RenditionSize kRenditions[] = {{3840, 0.92}, {1280, 0.82}, {400, 0.85}};

Result<std::string> contest(const Context& ctx, const api::Client& client, const std::string& path,
                            const std::string& title, const std::string& description,
                            const ContestOptions& opts) {
  const auto report = [&opts](const char* stage, double fraction) {
    if (opts.Progress) opts.Progress(stage, fraction);
  };

  report(kStageReading, 0);
  // One read: the EXIF reader, the digest, the decoder and the transfer all
  // work on these bytes.
  auto bytes = readPhoto(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto mime = mimeType(path);
  if (!mime) return Fail(std::string(kInvalidFileType));

  // A photo without EXIF data goes on with the empty summary.
  exifx::Data summary = exifx::Read(*bytes).data;
  const std::string digest = sha256Hex(*bytes);

  // The decoded size is what the service shows and checks, so it replaces
  // whatever the EXIF data claims. A decoding failure is kept for later: the
  // bytes are still sent, and in development storage it does not matter.
  auto image = decode(*bytes);
  std::int64_t minShortSide = 0;
  if (image) {
    summary.ImageWidth = image->Width();
    summary.ImageHeight = image->Height();
    minShortSide = std::min(image->Width(), image->Height());
  }

  report(kStageInit, 0.05);
  api::InitInput in;
  in.ContestID = opts.ContestID;
  in.CategoryID = opts.CategoryID;
  in.ThemeID = opts.ThemeID;
  in.Title = title;
  in.Description = description;
  in.FileName = baseName(path);
  in.FileSize = static_cast<std::int64_t>(bytes->size());
  in.SHA256 = digest;
  in.IsSeries = opts.IsSeries;
  in.SeriesID = opts.SeriesID;
  in.MinShortSide = minShortSide;
  in.StationProof = false;
  in.Exif = exifx::JSON(summary).value_or("");

  auto slot = client.InitUpload(ctx, in, opts.ReplaceID);
  if (!slot) return std::unexpected(slot.error());

  // The dominant colour: made with the renditions when there are any.
  std::string color;
  if (!slot->UploadURL.starts_with(kDevScheme)) {
    report(kStageUploading, 0.1);
    const auto onSent = [&report](std::int64_t sent, std::int64_t total) {
      // An empty file is wholly sent at once; never divide by its zero size.
      const double done =
          total > 0 ? static_cast<double>(sent) * 0.6 / static_cast<double>(total) + 0.1 : 0.7;
      report(kStageUploading, done);
    };
    if (Status s = client.Put(ctx, slot->UploadURL, *bytes, onSent, *mime); !s) {
      return std::unexpected(s.error());
    }
    // The file now lies in storage, unconfirmed; that is all an undecodable
    // photo gets.
    if (!image) return Fail(Wrap("could not decode image: ", image.error()));

    report(kStageRendering, 0.72);
    // All three exist before the first goes out, from the one decoded image,
    // and the dominant colour comes from the same pass over it.
    auto jpegs = encodeScaledMany(*image, kRenditions, &color);
    if (!jpegs) return Fail(Wrap("could not encode the renditions: ", jpegs.error()));
    const std::string& display = (*jpegs)[0];
    const std::string& mid = (*jpegs)[1];
    const std::string& thumbnail = (*jpegs)[2];

    if (Status s = client.Put(ctx, slot->ThumbURL, thumbnail, {}, "image/jpeg"); !s) {
      return std::unexpected(s.error());
    }
    report(kStageRendering, 0.8);
    if (Status s = client.Put(ctx, slot->DisplayURL, display, {}, "image/jpeg"); !s) {
      return std::unexpected(s.error());
    }
    report(kStageRendering, 0.9);
    // The service can do without the mid size, so its loss does not cost
    // the submission.
    if (!slot->MidURL.empty()) (void)client.Put(ctx, slot->MidURL, mid, {}, "image/jpeg");
  } else if (image) {
    color = dominantColor(*image);
  }

  report(kStageConfirming, 0.95);
  if (Status s = client.ConfirmUpload(ctx, slot->SubmissionID, color); !s) {
    return std::unexpected(s.error());
  }
  report(kStageDone, 1);
  return slot->SubmissionID;
}

}  // namespace

Result<std::string> Contest(const Context& ctx, const api::Client& client, const std::string& path,
                            const std::string& title, const std::string& description,
                            const ContestOptions& opts) {
  // Memory is the one thing a photo can exhaust here; running out fails this
  // photo alone instead of the whole program.
  try {
    return contest(ctx, client, path, title, description, opts);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace velquor::upload
