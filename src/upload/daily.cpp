// One photo to today's daily theme: slot, bytes, thumbnail, confirm.

#include <new>

#include "api/api.h"
#include "exifx/exifx.h"
#include "upload/photo_bytes.h"
#include "upload/pipeline.h"
#include "upload/upload.h"

namespace velquor::upload {
namespace {

constexpr int kThumbnailLimit = 400;
constexpr double kThumbnailQuality = 0.85;

Result<std::string> daily(const Context& ctx, const api::Client& client, const std::string& path,
                          const Progress& progress) {
  const auto report = [&progress](const char* stage, double fraction) {
    if (progress) progress(stage, fraction);
  };

  report(kStageReading, 0);
  auto bytes = readPhoto(path);
  if (!bytes) return std::unexpected(bytes.error());
  const auto mime = mimeType(path);
  if (!mime) return Fail(std::string(kInvalidFileType));

  const exifx::Data summary = exifx::Read(*bytes).data;
  // Decoded before the service is asked for anything, so a broken file
  // costs no slot.
  auto image = decode(*bytes);
  if (!image) return Fail(Wrap("could not decode image: ", image.error()));

  report(kStageInit, 0.05);
  auto slot = client.DailyUploadURL(ctx, baseName(path));
  if (!slot) return std::unexpected(slot.error());

  // A slot whose bytes never arrived is withdrawn at once; whether that
  // works is no concern of the user, who sees the transfer's error.
  const auto discard = [&] { (void)client.DailyDiscard(ctx, slot->PhotoKey, slot->ThumbKey); };

  report(kStageUploading, 0.1);
  const auto onSent = [&report](std::int64_t sent, std::int64_t total) {
    // An empty file is wholly sent at once; never divide by its zero size.
    const double done =
        total > 0 ? static_cast<double>(sent) * 0.65 / static_cast<double>(total) + 0.1 : 0.75;
    report(kStageUploading, done);
  };
  if (Status s = client.Put(ctx, slot->UploadURL, *bytes, onSent, *mime); !s) {
    discard();
    return std::unexpected(s.error());
  }

  report(kStageRendering, 0.8);
  auto thumbnail = encodeScaled(*image, kThumbnailLimit, kThumbnailQuality);
  if (!thumbnail) {
    discard();
    return Fail(Wrap("could not encode the thumbnail: ", thumbnail.error()));
  }
  if (Status s = client.Put(ctx, slot->ThumbUploadURL, *thumbnail, {}, "image/jpeg"); !s) {
    discard();
    return std::unexpected(s.error());
  }

  report(kStageConfirming, 0.95);
  // A failed confirmation leaves the slot to the service.
  const std::string exif = exifx::JSON(summary).value_or("");
  if (Status s = client.DailyConfirm(ctx, *slot, summary.HasExif, summary.DateTaken, exif); !s) {
    return std::unexpected(s.error());
  }
  report(kStageDone, 1);
  return slot->PhotoKey;
}

}  // namespace

Result<std::string> Daily(const Context& ctx, const api::Client& client, const std::string& path,
                          const Progress& progress) {
  // Memory is the one thing a photo can exhaust here; running out fails this
  // photo alone instead of the whole program.
  try {
    return daily(ctx, client, path, progress);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace velquor::upload
