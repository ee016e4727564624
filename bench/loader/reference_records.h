#pragma once

// The least a host can do for an "anywhere" download, over any pair of
// blocking calls: the reference hosts of both systems share it and differ
// only in how they open the port and move the bytes.

#include "download_settings.h"
#include "loader_images.h"

#include <cstdint>
#include <cstdio>
#include <istream>
#include <string>

namespace reference {

inline std::uint8_t byteAt(const std::string& line, std::size_t firstChar) {
    return static_cast<std::uint8_t>(hexField(line, firstChar));
}

// The bytes for `line` in `out` and the answer due in `expected`; false for
// a line the loader does not take.
inline bool recordBytes(const std::string& line, Bytes& out, int& expected) {
    out.clear();
    const std::uint8_t type = byteAt(line, 8);
    switch (type) {
    case 0x00: {
        const std::uint8_t count = byteAt(line, 2);
        out = {0x00, count, byteAt(line, 4), byteAt(line, 6)};
        for (unsigned i = 1; i <= count; ++i) {
            out.push_back(byteAt(line, 8 + 2 * i));
        }
        expected = byteAt(line, 10 + 2 * count);
        return true;
    }
    case 0x01:
        out = {0x01};
        expected = byteAt(line, 10);
        return true;
    case 0x02:
    case 0x04: {
        const std::uint8_t value = byteAt(line, type == 0x02 ? 10 : 12);
        out = {type, value};
        expected = static_cast<std::uint8_t>(0x100 - type - value);
        return true;
    }
    default:
        return false;
    }
}

// Writes the zero byte, the two loaders and each record of `hex`, and waits
// for every answer. `write(Bytes)` sends everything or fails; `readByte()`
// gives the next byte or -1. The exit status: 0 when every checksum matched,
// 1 otherwise.
template <class Write, class ReadByte>
int download(std::istream& hex, Write write, ReadByte readByte) {
    const DownloadSettings settings;
    if (!write(Bytes{0x00}) || readByte() < 0 ||
        !write(buildFirstLoader(settings.iramStart, kSecondLoaderLengthField)) || readByte() != 0x22 ||
        !write(buildSecondLoader(settings)) || readByte() != 0x55) {
        std::fprintf(stderr, "reference-host: the controller did not take the loaders\n");
        return 1;
    }
    std::string line;
    Bytes record;
    long records = 0;
    while (std::getline(hex, line)) {
        int expected = 0;
        if (!recordBytes(line, record, expected)) {
            continue;
        }
        if (!write(record) || readByte() != expected) {
            std::fprintf(stderr, "reference-host: record %ld not acknowledged\n", records + 1);
            return 1;
        }
        ++records;
        if (record[0] == 0x01) {
            break;
        }
    }
    std::printf("%ld records\n", records);
    return 0;
}

}  // namespace reference
