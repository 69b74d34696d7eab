/* The same rendition job done with libvips, for comparison: decode the photo
 * once into memory, resize with the cubic kernel and no pre-shrink (gap 0),
 * three JPEG saves with 4:2:0 forced and no metadata. Run it with
 * VIPS_CONCURRENCY=1 for the single-threaded figure.
 *
 *   vips_renditions <photo.jpg>
 */
#include <stdio.h>
#include <stdlib.h>

#include <vips/vips.h>

static const struct {
  int limit;
  int quality;
} kRenditions[] = {{3840, 92}, {1280, 82}, {400, 85}};

int main(int argc, char** argv) {
  if (argc < 2 || VIPS_INIT(argv[0])) return 2;
  VipsImage* in = vips_image_new_from_file(argv[1], "access", VIPS_ACCESS_RANDOM, NULL);
  if (in == NULL) vips_error_exit(NULL);
  VipsImage* mem = vips_image_copy_memory(in);
  if (mem == NULL) vips_error_exit(NULL);
  const int w = vips_image_get_width(mem), h = vips_image_get_height(mem);
  size_t total = 0;
  for (size_t i = 0; i < sizeof kRenditions / sizeof kRenditions[0]; ++i) {
    const int limit = kRenditions[i].limit;
    int nw = w, nh = h;
    if (w > limit || h > limit) {
      if (h <= w) {
        nw = limit, nh = (int)((double)h * limit / w);
      } else {
        nw = (int)((double)w * limit / h), nh = limit;
      }
    }
    VipsImage* out = NULL;
    if (vips_resize(mem, &out, (double)nw / w, "vscale", (double)nh / h, "kernel",
                    VIPS_KERNEL_CUBIC, "gap", 0.0, NULL)) {
      vips_error_exit(NULL);
    }
    void* buf = NULL;
    size_t len = 0;
    if (vips_jpegsave_buffer(out, &buf, &len, "Q", kRenditions[i].quality, "subsample_mode",
                             VIPS_FOREIGN_SUBSAMPLE_ON, "strip", TRUE, NULL)) {
      vips_error_exit(NULL);
    }
    total += len;
    g_free(buf);
    g_object_unref(out);
  }
  g_object_unref(mem);
  g_object_unref(in);
  printf("%zu bytes\n", total);
  vips_shutdown();
  return 0;
}
