/*
 * Installs libjpeg hooks so that a fatal error writes its message to JPEGErrors::text and
 * long-jumps to JPEGErrors::jump, while printing does nothing.
 */
#include "upload/jpeg_errors.h"

namespace velquor::upload {

namespace {

void printNothing(j_common_ptr) {}

}  // namespace

[[noreturn]] void jumpBack(j_common_ptr c) {
  // The cast holds because pub is the first member of JPEGErrors.
  std::longjmp(reinterpret_cast<JPEGErrors*>(c->err)->jump, 1);
}

[[noreturn]] void failWithMessage(j_common_ptr c) {
  (*c->err->format_message)(c, reinterpret_cast<JPEGErrors*>(c->err)->text);
  jumpBack(c);
}

jpeg_error_mgr* useJPEGErrors(JPEGErrors& e, void (*on_warning)(j_common_ptr, int)) {
  jpeg_error_mgr* err = jpeg_std_error(&e.pub);
  err->error_exit = failWithMessage;
  err->emit_message = on_warning;
  err->output_message = printNothing;
  return err;
}

}  // namespace velquor::upload
