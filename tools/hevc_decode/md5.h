// MD5 (RFC 1321), used to print per-picture digests comparable with framemd5.
#ifndef CORVANEX_TOOLS_MD5_H
#define CORVANEX_TOOLS_MD5_H

#include <cstddef>
#include <cstdint>
#include <string>

class Md5 {
public:
    Md5();
    void Update(const void *data, size_t len);
    std::string HexDigest();

private:
    void Block(const uint8_t *p);
    uint32_t s_[4];
    uint64_t bytes_;
    uint8_t buf_[64];
    size_t used_;
};

#endif
