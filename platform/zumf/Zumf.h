#pragma once
// Our image and compression module: image files decoded by stb_image, buffers
// compressed by zlib.
#include <cstdint>

extern "C" {

// Compresses len bytes of src into dst, which has room for len bytes, as one zlib
// stream (RFC 1950). Returns the compressed length, or 0 when the result does not
// fit into len bytes or compression fails. flags: 0 (default level).
int32_t ZUMF_ZLib_Compress(void* dst, const void* src, int32_t len, int32_t flags);

// Reads the header of an image file (bmp, jpg, png, psd and the other formats
// stb_image knows) and gives its size in pixels with a non-zero handle for
// ZUMF_Read; 0, with width and height untouched, when the name is not that of a
// regular file (refused at once, a FIFO too), the file cannot be read or it has
// no header of a known format. No pixel is decoded here, so a header's claim
// costs nothing until the pixels are read. A handle holds only the file's name
// and size, and needs no clean-up when it is never read: it can be read until
// 16 newer handles have been given out, and is forgotten then (ZUMF_Read of it
// fails).
uint32_t ZUMF_ReadStart_File(const char* fileName, int32_t* width, int32_t* height);

// Decodes the file of handle into dst: height rows of width pixels, pitch bytes
// apart, each pixel bytesPerPixel bytes (4) with its channels at the given masks.
// The file is read again; it must still hold an image of the size given for the
// handle, which its header is checked for before any pixel is decoded. Returns
// non-zero on success; on failure dst is left as it was. The handle is spent
// either way.
int32_t ZUMF_Read(uint32_t handle, void* dst, int32_t pitch, uint32_t redMask,
                  uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask,
                  int32_t bytesPerPixel);
}
