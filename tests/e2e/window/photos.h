// Camera-like photos for the window tests: a JPEG from our own encoder with
// an EXIF block built byte by byte, naming the camera, the software and the
// time taken, as the staging list reports them.
#pragma once

#include <string>

namespace velquor::wintest {

struct CameraTags {
  std::string make;
  std::string model;
  std::string software;
  std::string taken;  // "YYYY:MM:DD HH:MM:SS"; empty: left out
};

// A w × h JPEG with an APP1 "Exif" block right after its start marker.
std::string CameraJPEG(int w, int h, const CameraTags& tags);

// The same with the tags given in order; empty ones are left out.
inline std::string CameraJPEG(int w, int h, std::string make, std::string model = "",
                              std::string software = "", std::string taken = "") {
  return CameraJPEG(w, h, CameraTags{make, model, software, taken});
}

}  // namespace velquor::wintest
