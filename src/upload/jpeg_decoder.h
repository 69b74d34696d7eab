// The libjpeg decoder behind both ways of decoding a JPEG: the whole
// picture at once (decodeJPEG) and a band of rows at a time (JPEGBands).
// Pixels come out band by band either way; only where the bands land
// differs.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "imgx/imgx.h"

namespace velquor::upload {

class JPEGDecoder {
 public:
  // Reads the headers and chooses how the pixels come out. Fails on a
  // damaged header and on a picture over the pixel limit.
  static Result<std::unique_ptr<JPEGDecoder>> Open(std::string_view bytes);
  ~JPEGDecoder();
  JPEGDecoder(const JPEGDecoder&) = delete;
  JPEGDecoder& operator=(const JPEGDecoder&) = delete;

  int Width() const;
  int Height() const;
  // The rows read by one ReadBand (the last band may hold fewer).
  int BandRows() const;

  // An image of the output kind for `rows` rows from the top, pixels
  // uninitialised; its planes are padded so that whole bands can be
  // written. For rows = Height() that is the whole picture.
  imgx::Image NewImage(int rows) const;

  // Starts the decompression; call once, before ReadBand.
  Status Start();
  // The picture row that the next ReadBand starts with.
  int NextRow() const;
  // Reads the next band of rows into `img`: picture row y lands on image row
  // y − img.bounds.min_y, and `img` must have room for BandRows() rows from
  // NextRow() on (whole MCU rows, beyond the picture's last row too).
  Status ReadBand(imgx::Image& img);
  // True once every row has been read.
  bool Done() const;
  // Checks the rest of the file once every row has been read.
  Status Finish();

  struct State;  // libjpeg's side, private to the decoder's source file

 private:
  explicit JPEGDecoder(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace velquor::upload
