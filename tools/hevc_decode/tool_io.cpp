/*
 * Reads an input file into memory, checks the thread-type option and prints picture digests as
 * framemd5 lines. The functions share no state, so the caller has to number pictures from 0 to get
 * the header once, ahead of the first line.
 */
#include "tool_io.h"

#include <cstdio>
#include <cstring>

bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data)
{
    FILE *in = fopen(path.c_str(), "rb");
    if (!in) {
        fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    // Earlier contents are dropped only after the open succeeds.
    data->clear();
    uint8_t tmp[65536];
    size_t n;
    while ((n = fread(tmp, 1, sizeof(tmp), in)) > 0) {
        data->insert(data->end(), tmp, tmp + n);
    }
    fclose(in);
    return true;
}

void PrintFrameMd5(int index, int width, int height, int bytesPerSample, const std::string &hexDigest)
{
    if (index == 0) {
        printf("#format: frame checksums\n#version: 2\n#hash: MD5\n#tb 0: 1/25\n#media_type 0: video\n"
               "#codec_id 0: rawvideo\n#dimensions 0: %dx%d\n#sar 0: 0/1\n"
               "#stream#, dts,        pts, duration,     size, hash\n",
               width, height);
    }
    // Each chroma plane has half the width and height, rounded down: 640x360 gives 230400 + 2 *
    // 57600 = 345600 bytes, doubled for 16-bit samples.
    const long long size = ((long long)width * height + 2LL * (width / 2) * (height / 2)) * bytesPerSample;
    printf("0, %10d, %10d, %8d, %8lld, %s\n", index, index, 1, size, hexDigest.c_str());
}

bool ParseThreadType(const char *text, const char *workers, int *type)
{
    if (strcmp(text, "0") == 0 || strcmp(text, "1") == 0) {
        *type = text[0] - '0';
        return true;
    }
    fprintf(stderr, "--threads takes the thread type, 0 or 1, not \"%s\" (%s)\n", text, workers);
    return false;
}
