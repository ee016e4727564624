#pragma once

// The test's own view of where an Intel-hex file puts its bytes, and the
// memory a virtual-target report says was loaded, for comparing the two.

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using MemoryMap = std::map<std::uint32_t, std::uint8_t>;

// As a standard reader takes the file: data records at base + address, 02 and
// 04 records setting the base.
inline MemoryMap hexMemory(const std::string& path)
{
    MemoryMap memory;
    std::ifstream in(path);
    std::string line;
    std::uint32_t base = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] != ':')
            continue;
        std::vector<std::uint8_t> b;
        for (std::size_t i = 1; i + 1 < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); i += 2)
            b.push_back(static_cast<std::uint8_t>(std::stoul(line.substr(i, 2), nullptr, 16)));
        if (b.size() < 5)
            continue;
        const unsigned count = b[0];
        const unsigned address = b[1] * 256u + b[2];
        if (b[3] == 0x00)
            for (unsigned i = 0; i < count && 4 + i < b.size(); ++i)
                memory[base + address + i] = b[4 + i];
        else if (b[3] == 0x02)
            base = (b[4] * 256u + b[5]) << 4;
        else if (b[3] == 0x04)
            base = (b[4] * 256u + b[5]) << 16;
    }
    return memory;
}

// The "memory" segments of a bootstrap-mode report.
inline MemoryMap reportMemory(const QJsonObject& report)
{
    MemoryMap memory;
    for (const QJsonValue& segment : report["memory"].toArray()) {
        auto address = static_cast<std::uint32_t>(segment["address"].toDouble());
        const QString data = segment["data"].toString();
        for (qsizetype i = 0; i + 1 < data.size(); i += 2)
            memory[address++] = static_cast<std::uint8_t>(data.mid(i, 2).toUInt(nullptr, 16));
    }
    return memory;
}
