// libjpeg's error handling, shared by the decoder and the encoder. libjpeg
// reports a failure by calling a hook that must not return, so the hook
// long-jumps back to the function that made the libjpeg call. To keep that
// safe in C++, objects with destructors live outside those functions (in a
// heap-held state), and each function holding a jump target makes one
// libjpeg call and has no such locals of its own.
#pragma once

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace velquor::upload {

struct JPEGErrors {
  jpeg_error_mgr pub;  // first, so libjpeg's pointer is also ours
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

// Sets up `e` for libjpeg and returns the pointer its structures take: a
// failure writes libjpeg's message to e.text and jumps back to e.jump,
// nothing is ever printed (the program may have no console), and warnings
// go to `on_warning`.
jpeg_error_mgr* useJPEGErrors(JPEGErrors& e, void (*on_warning)(j_common_ptr, int));

// Jumps back with the message already in e.text.
[[noreturn]] void jumpBack(j_common_ptr c);

// Fails with libjpeg's message for its current code: what its error hook
// does, for a warning that must count as a failure.
[[noreturn]] void failWithMessage(j_common_ptr c);

}  // namespace velquor::upload
