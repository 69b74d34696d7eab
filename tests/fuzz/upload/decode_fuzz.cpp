// Decoding by content, fed arbitrary bytes: the header reader, the full
// decoder and, for what decodes, the scaler and the encoder on the result;
// and scaling while decoding, which must agree with the whole decode on
// every input: the same failures and the same bytes; likewise several
// renditions and the colour made in one pass. The scaler's plain loops must
// give the bytes of its widest vector path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imgx/simd.h"
#include "upload/upload.h"

namespace {

// Large but valid pictures only cost time here; the size check itself is
// exercised by the header reader and by the unit tests.
constexpr std::int64_t kMaxFuzzPixels = 4'000'000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velquor;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = upload::decodeHeader(bytes);
  if (header && static_cast<std::int64_t>(header->Width) * header->Height > kMaxFuzzPixels) {
    return 0;
  }
  auto img = upload::decode(bytes);
  auto streamed = upload::decodeEncodeScaled(bytes, 48, 0.8);
  if (bool(img) != bool(streamed)) __builtin_trap();
  if (!img) return 0;
  // A decoded picture must agree with its header.
  if (!header || header->Width != img->Width() || header->Height != img->Height()) __builtin_trap();
  const std::string color = upload::dominantColor(*img);
  if (upload::encodeScaled(*img, 48, 0.8).value_or("") != *streamed) __builtin_trap();
  static constexpr upload::RenditionSize kSizes[] = {{48, 0.8}, {17, 0.9}};
  std::string many_color;
  const auto many = upload::encodeScaledMany(*img, kSizes, &many_color);
  if (!many || (*many)[0] != *streamed ||
      (*many)[1] != upload::encodeScaled(*img, 17, 0.9).value_or(""))
    __builtin_trap();
  if (many_color != color) __builtin_trap();
  imgx::UseSimd(imgx::Simd::kScalar);
  std::string plain_color;
  const auto plain = upload::encodeScaledMany(*img, kSizes, &plain_color);
  const auto plain_streamed = upload::decodeEncodeScaled(bytes, 48, 0.8);
  imgx::UseSimd(imgx::Simd::kAVX512);
  if (!plain || *plain != *many || plain_color != many_color || !plain_streamed ||
      *plain_streamed != *streamed)
    __builtin_trap();
  return 0;
}
