// What both decode tools share around the decoder: reading the input whole,
// the --threads value and printing pictures as FFmpeg's framemd5 lines.
#ifndef CORVANEX_TOOLS_TOOL_IO_H
#define CORVANEX_TOOLS_TOOL_IO_H

#include <cstdint>
#include <string>
#include <vector>

// False (with a message) when the file cannot be opened.
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> *data);

// --threads is the decoder's thread type, 0 or 1; any other text is refused
// with a message naming how the tool sets the workers of thread type 1
// (`workers`), so "--threads 2" is not taken for two workers.
bool ParseThreadType(const char *text, const char *workers, int *type);

// One framemd5 line for picture `index` (the header before picture 0);
// `bytesPerSample` is 1 for 8-bit and 2 for deeper 4:2:0 pictures.
void PrintFrameMd5(int index, int width, int height, int bytesPerSample, const std::string &hexDigest);

#endif
