// Bounded little-endian (and big-endian) readers over a byte buffer and over an open file.
// Every reader checks that the bytes are there before it touches them; a failed read returns
// false (or 0 for the value-returning forms) and leaves its output and its cursor untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// --- Overflow-safe arithmetic on sizes and offsets taken from a file ----------------------

// a + b into out; false (out untouched) when the sum does not fit in 64 bits.
inline bool checkedAdd(uint64_t a, uint64_t b, uint64_t& out)
{
    if (a > UINT64_MAX - b)
        return false;
    out = a + b;
    return true;
}

// a x b into out; false (out untouched) when the product does not fit in 64 bits.
inline bool checkedMultiply(uint64_t a, uint64_t b, uint64_t& out)
{
    if (a != 0 && b > UINT64_MAX / a)
        return false;
    out = a * b;
    return true;
}

// Whether the range [offset, offset + length) lies inside a buffer of size bytes.
inline bool rangeInside(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset <= size && length <= size - offset;
}

// --- Reads at an offset of a bounded buffer -----------------------------------------------

inline bool readU8At(const unsigned char* data, size_t size, size_t offset, uint8_t& out)
{
    if (data == nullptr || !rangeInside(offset, 1, size))
        return false;
    out = data[offset];
    return true;
}

inline bool readU16At(const unsigned char* data, size_t size, size_t offset, uint16_t& out)
{
    if (data == nullptr || !rangeInside(offset, 2, size))
        return false;
    out = uint16_t(data[offset] | (data[offset + 1] << 8));
    return true;
}

inline bool readU32At(const unsigned char* data, size_t size, size_t offset, uint32_t& out)
{
    if (data == nullptr || !rangeInside(offset, 4, size))
        return false;
    out = uint32_t(data[offset]) | (uint32_t(data[offset + 1]) << 8) |
          (uint32_t(data[offset + 2]) << 16) | (uint32_t(data[offset + 3]) << 24);
    return true;
}

inline bool readU16BEAt(const unsigned char* data, size_t size, size_t offset, uint16_t& out)
{
    if (data == nullptr || !rangeInside(offset, 2, size))
        return false;
    out = uint16_t((data[offset] << 8) | data[offset + 1]);
    return true;
}

inline bool readU32BEAt(const unsigned char* data, size_t size, size_t offset, uint32_t& out)
{
    if (data == nullptr || !rangeInside(offset, 4, size))
        return false;
    out = (uint32_t(data[offset]) << 24) | (uint32_t(data[offset + 1]) << 16) |
          (uint32_t(data[offset + 2]) << 8) | uint32_t(data[offset + 3]);
    return true;
}

// Value forms for fields whose absence means 0 (a short header reads as zeros).
inline uint8_t getU8(const unsigned char* data, size_t size, size_t offset)
{
    uint8_t v = 0;
    readU8At(data, size, offset, v);
    return v;
}

inline uint16_t getU16(const unsigned char* data, size_t size, size_t offset)
{
    uint16_t v = 0;
    readU16At(data, size, offset, v);
    return v;
}

inline uint32_t getU32(const unsigned char* data, size_t size, size_t offset)
{
    uint32_t v = 0;
    readU32At(data, size, offset, v);
    return v;
}

inline uint16_t getU16BE(const unsigned char* data, size_t size, size_t offset)
{
    uint16_t v = 0;
    readU16BEAt(data, size, offset, v);
    return v;
}

inline uint32_t getU32BE(const unsigned char* data, size_t size, size_t offset)
{
    uint32_t v = 0;
    readU32BEAt(data, size, offset, v);
    return v;
}

// --- A cursor that knows where its data ends ----------------------------------------------

struct ByteCursor {
    const unsigned char* data;
    size_t size;
    size_t position;

    ByteCursor(const unsigned char* d, size_t s, size_t start = 0) : data(d), size(s), position(start) {}

    size_t remaining() const { return position <= size ? size - position : 0; }
    bool atEnd() const { return position >= size; }

    bool readU8(uint8_t& out)
    {
        if (!readU8At(data, size, position, out))
            return false;
        position += 1;
        return true;
    }
    bool readU16(uint16_t& out)
    {
        if (!readU16At(data, size, position, out))
            return false;
        position += 2;
        return true;
    }
    bool readU32(uint32_t& out)
    {
        if (!readU32At(data, size, position, out))
            return false;
        position += 4;
        return true;
    }
    bool readU16BE(uint16_t& out)
    {
        if (!readU16BEAt(data, size, position, out))
            return false;
        position += 2;
        return true;
    }
    bool readU32BE(uint32_t& out)
    {
        if (!readU32BEAt(data, size, position, out))
            return false;
        position += 4;
        return true;
    }
    // Moves on count bytes; false (cursor unmoved) when fewer remain.
    bool skip(size_t count)
    {
        if (count > remaining())
            return false;
        position += count;
        return true;
    }
};

// --- Reads at an offset of an open file ---------------------------------------------------

// Exactly length bytes at the offset into buffer; false for a negative offset, a failed seek
// or a short read.
inline bool readFileBytesAt(FILE* file, long offset, void* buffer, size_t length)
{
    if (file == nullptr || offset < 0 || (length > 0 && buffer == nullptr))
        return false;
    if (std::fseek(file, offset, SEEK_SET) != 0)
        return false;
    return std::fread(buffer, 1, length, file) == length;
}

// Up to length bytes at the offset into buffer (fewer where the file ends); the number read.
inline size_t readFileBytesUpTo(FILE* file, long offset, void* buffer, size_t length)
{
    if (file == nullptr || offset < 0 || buffer == nullptr || std::fseek(file, offset, SEEK_SET) != 0)
        return 0;
    return std::fread(buffer, 1, length, file);
}

inline bool readFileU16At(FILE* file, long offset, uint16_t& out)
{
    unsigned char b[2];
    if (!readFileBytesAt(file, offset, b, sizeof b))
        return false;
    out = uint16_t(b[0] | (b[1] << 8));
    return true;
}

inline bool readFileU32At(FILE* file, long offset, uint32_t& out)
{
    unsigned char b[4];
    if (!readFileBytesAt(file, offset, b, sizeof b))
        return false;
    out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

// Size in bytes of an open file (seeks to its end), -1 when it cannot be told.
inline long openFileLength(FILE* file)
{
    if (file == nullptr || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    return std::ftell(file);
}
