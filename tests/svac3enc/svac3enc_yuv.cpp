// svac3enc_yuv: raw planar YUV 4:2:0 in, an all-PCM SVAC3 stream out.
//   svac3enc_yuv -s WxH [-n FRAMES] [--patch-rows LCUS] IN.yuv OUT.svac3
#include "svac3enc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Command line front end that passes one raw video to svac3enc::yuv_to_svac3. The arguments are
// gathered first and checked together, then the library call returns an error text that is empty
// on success. The exit status is 2 for bad usage, 1 for a failed encode and 0 otherwise.
static int usage() {
  std::fprintf(stderr, "usage: svac3enc_yuv -s WxH [-n FRAMES] [--patch-rows LCUS] IN.yuv OUT.svac3\n");
  return 2;
}

int main(int argc, char** argv) {
  int w = 0, h = 0, frames = 0, patch = 0;
  std::string in, out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-s" && i + 1 < argc) {
      if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2) return usage();
    } else if (a == "-n" && i + 1 < argc) {
      frames = std::atoi(argv[++i]);
    } else if (a == "--patch-rows" && i + 1 < argc) {
      patch = std::atoi(argv[++i]);
    } else if (!a.empty() && a[0] == '-') {
      return usage();
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return usage();
    }
  }
  // Without -s both sizes are still 0, so a missing size is refused here too.
  if (w <= 0 || h <= 0 || in.empty() || out.empty()) return usage();
  const std::string err = svac3enc::yuv_to_svac3(in, w, h, out, frames, patch);
  if (!err.empty()) {
    std::fprintf(stderr, "svac3enc_yuv: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
