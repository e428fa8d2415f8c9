/*
 * Checks 24-bit uncompressed bottom-up bitmaps held in memory and describes their pixels without
 * copying them. read_dib takes a bare 40-byte info header with an optional palette after it;
 * read_bmp_file first checks the 14-byte file header, then reads the same way at the pixel offset
 * that header names. Both pass their outcome through succeeded, which leaves the reason for the
 * last failure where dib_error finds it.
 */
#include "platform/dib.h"

#include "platform/bytes.h"

namespace platform {

namespace {

constexpr int32_t FILE_HEADER_BYTES = 14;
constexpr int32_t INFO_HEADER_BYTES = 40;
// Far beyond anything we embed, small enough that no size computation can overflow.
constexpr int32_t MAX_SIDE = 16384;


// Reason of the most recent read, empty after a success; every call overwrites it.
const char* dib_reason = "";

// Null when the pixels were found, else why not.
const char* read_pixels_at(const uint8_t* dib, int32_t size, int64_t pixel_offset, Bitmap* out) {
    if (!dib || size < INFO_HEADER_BYTES) return "shorter than its 40-byte header";
    if (le32(dib) != INFO_HEADER_BYTES) return "header is not the 40-byte kind";
    const auto width = static_cast<int32_t>(le32(dib + 4));
    const auto height = static_cast<int32_t>(le32(dib + 8));
    if (width <= 0 || width > MAX_SIDE) return "width out of range";
    // A negative height marks rows stored top-down, which the textures would show upside down.
    if (height < 0) return "rows stored top-down";
    if (height == 0 || height > MAX_SIDE) return "height out of range";
    if (le16(dib + 12) != 1) return "plane count is not 1";
    if (le16(dib + 14) != 24) return "not 24 bits per pixel";
    if (le32(dib + 16) != 0) return "compressed";
    const uint32_t palette_entries = le32(dib + 32);
    if (palette_entries > 256) return "palette too large";
    // With no offset given, the pixels follow the header and its 4-byte palette entries: 0 entries
    // gives 40, 256 gives 1064.
    const int64_t pixels_start = pixel_offset >= 0 ? pixel_offset : INFO_HEADER_BYTES + 4 * static_cast<int64_t>(palette_entries);
    if (pixels_start < INFO_HEADER_BYTES) return "pixels overlap the header";
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and is stored in 16.
    const int64_t stride = ((static_cast<int64_t>(width) * 3 + 3) / 4) * 4;
    if (pixels_start + stride * height > size) return "pixel data truncated";
    out->width = width;
    out->height = height;
    out->stride = static_cast<int32_t>(stride);
    // Points into the caller's buffer rather than a copy, so that buffer must outlive the Bitmap.
    out->bits = dib + pixels_start;
    return nullptr;
}

// Null when the file's header holds, else why not; the pixels are then read as a DIB's.
const char* check_file_header(const uint8_t* file, int32_t size) {
    if (!file || size < FILE_HEADER_BYTES) return "shorter than its 14-byte file header";
    if (file[0] != 'B' || file[1] != 'M') return "no BM signature";
    const uint32_t declared_size = le32(file + 2);
    if (declared_size > static_cast<uint32_t>(size)) return "file shorter than its header says";
    const uint32_t pixel_offset = le32(file + 10);
    // The offset must leave room for both headers, 14 + 40 = 54 bytes.
    if (pixel_offset < FILE_HEADER_BYTES + INFO_HEADER_BYTES || pixel_offset > static_cast<uint32_t>(size))
        return "pixel offset out of range";
    return nullptr;
}

bool succeeded(const char* reason) {
    dib_reason = reason ? reason : "";
    return reason == nullptr;
}

}  // namespace

bool read_dib(const uint8_t* dib, int32_t size, Bitmap* out) { return succeeded(read_pixels_at(dib, size, -1, out)); }

bool read_bmp_file(const uint8_t* file, int32_t size, Bitmap* out) {
    if (const char* reason = check_file_header(file, size)) return succeeded(reason);
    // The file's offset counts from its first byte, but the DIB starts 14 bytes in, so an offset
    // of 54 becomes 40.
    const int64_t pixel_offset = static_cast<int64_t>(le32(file + 10)) - FILE_HEADER_BYTES;
    return succeeded(read_pixels_at(file + FILE_HEADER_BYTES, size - FILE_HEADER_BYTES, pixel_offset, out));
}

const char* dib_error() { return dib_reason; }

}  // namespace platform
