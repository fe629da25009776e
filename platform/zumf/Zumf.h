#pragma once
// Our image and compression module: image files decoded by stb_image, buffers
// compressed by zlib.
#include <cstdint>

extern "C" {

// Compresses len bytes of src into dst, which has room for len bytes, as one zlib
// stream (RFC 1950). Returns the compressed length, or 0 when the result does not
// fit into len bytes or compression fails. flags: 0 (default level).
int32_t ZUMF_ZLib_Compress(void* dst, const void* src, int32_t len, int32_t flags);

// Opens and decodes an image file (bmp, jpg, png, psd). On success returns a
// non-zero handle and the size in pixels; 0 when the file cannot be read or decoded.
uint32_t ZUMF_ReadStart_File(const char* fileName, int32_t* width, int32_t* height);

// Writes the decoded image of handle into dst: height rows of width pixels, pitch
// bytes apart, each pixel bytesPerPixel bytes (4) with its channels at the given
// masks. Returns non-zero on success. The handle is freed either way.
int32_t ZUMF_Read(uint32_t handle, void* dst, int32_t pitch, uint32_t redMask,
                  uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                  int32_t bytesPerPixel);
}
