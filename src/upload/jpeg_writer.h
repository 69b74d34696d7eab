// The JPEG encoder, fed a row at a time, so that a scaled rendition can be
// encoded while it is being made, without holding the whole picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/error.h"

namespace velquor::upload {

class JPEGWriter {
 public:
  // A picture of width × height pixels (both at least 1), gray with one
  // byte a pixel or colour with four (R, G, B and an ignored fourth), at
  // quality 1–100.
  JPEGWriter(int width, int height, bool gray, int quality);
  ~JPEGWriter();
  JPEGWriter(const JPEGWriter&) = delete;
  JPEGWriter& operator=(const JPEGWriter&) = delete;

  // The next row, top to bottom.
  void WriteRow(const std::uint8_t* row);
  // The file once every row is in, or libjpeg's failure (with rows of the
  // promised size, only running out of memory).
  Result<std::string> Finish();

  struct State;  // libjpeg's side, private to the encoder's source file

 private:
  std::unique_ptr<State> s_;
};

}  // namespace velquor::upload
