// A small 32-bit Windows module file made in memory, for reading its
// resources and exports from the file on any platform: one section holding
// an export directory and a resource directory with the registration
// properties (type "PIPL", id 16000) and a version block (type 16, id 1).
#ifndef VERGISCOPE_TESTS_HOST_PE_FIXTURE_H
#define VERGISCOPE_TESTS_HOST_PE_FIXTURE_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/host/registration_description.h"

namespace registration_test {

struct PeFixture {
    bool withPipl = true;
    std::vector<uint8_t> pipl = DescribedBytes();
    uint16_t piplLanguage = 1033;
    bool withVersion = true;
    uint16_t fileVersion[4] = {1, 0, 96, 0};
    uint16_t productVersion[4] = {6, 0, 96, 0};
    std::vector<std::string> exported = {"main"};
};

inline void SetU16At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = static_cast<uint8_t>(v);
    (*b)[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void SetU32At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline std::vector<uint8_t> BuildPe(const PeFixture& f) {
    constexpr uint32_t SectionAt = 0x200;  // file offset and RVA of the one section
    std::vector<uint8_t> data;            // the section's bytes
    auto place = [&data](size_t size) {
        while (data.size() % 4) data.push_back(0);
        size_t at = data.size();
        data.resize(at + size, 0);
        return at;
    };
    auto rva = [](size_t at) { return static_cast<uint32_t>(SectionAt + at); };

    // Exports: the directory, one function, the names and their ordinals.
    const size_t exportAt = place(40);
    const uint32_t count = static_cast<uint32_t>(f.exported.size());
    const size_t functionsAt = place(4 * count), namesAt = place(4 * count), ordinalsAt = place(2 * count);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t nameAt = place(f.exported[i].size() + 1);
        std::copy(f.exported[i].begin(), f.exported[i].end(), data.begin() + static_cast<long>(nameAt));
        SetU32At(&data, functionsAt + 4 * i, 0x1000 + i);
        SetU32At(&data, namesAt + 4 * i, rva(nameAt));
        SetU16At(&data, ordinalsAt + 2 * i, i);
    }
    SetU32At(&data, exportAt + 16, 1);  // ordinal base
    SetU32At(&data, exportAt + 20, count);
    SetU32At(&data, exportAt + 24, count);
    SetU32At(&data, exportAt + 28, rva(functionsAt));
    SetU32At(&data, exportAt + 32, rva(namesAt));
    SetU32At(&data, exportAt + 36, rva(ordinalsAt));
    const size_t exportSize = data.size() - exportAt;

    // The version block: header, key, fixed file information.
    std::vector<uint8_t> version(92, 0);
    SetU16At(&version, 0, 92);
    SetU16At(&version, 2, 52);
    const std::string key = "VS_VERSION_INFO";
    for (size_t i = 0; i < key.size(); ++i) SetU16At(&version, 6 + 2 * i, static_cast<uint8_t>(key[i]));
    SetU32At(&version, 40, 0xFEEF04BDu);
    SetU32At(&version, 44, 0x10000);
    SetU32At(&version, 48, (uint32_t(f.fileVersion[0]) << 16) | f.fileVersion[1]);
    SetU32At(&version, 52, (uint32_t(f.fileVersion[2]) << 16) | f.fileVersion[3]);
    SetU32At(&version, 56, (uint32_t(f.productVersion[0]) << 16) | f.productVersion[1]);
    SetU32At(&version, 60, (uint32_t(f.productVersion[2]) << 16) | f.productVersion[3]);

    // Resources: a root with the named type first, then per resource a type
    // directory, an id directory and a data entry.
    struct Resource {
        bool named;
        uint32_t type;  // the number of a numbered type
        uint32_t id;
        uint32_t language;
        const std::vector<uint8_t>* bytes;
    };
    std::vector<Resource> resources;
    if (f.withPipl) resources.push_back({true, 0, 16000, f.piplLanguage, &f.pipl});
    if (f.withVersion) resources.push_back({false, 16, 1, 1033, &version});
    while (data.size() % 4) data.push_back(0);
    const size_t base = data.size();
    auto directory = [&](uint32_t named, uint32_t numbered) {
        const size_t at = place(16 + 8 * (named + numbered));
        SetU16At(&data, at + 12, named);
        SetU16At(&data, at + 14, numbered);
        return at;
    };
    const size_t root = directory(f.withPipl ? 1 : 0, f.withVersion ? 1 : 0);
    for (size_t i = 0; i < resources.size(); ++i) {
        const Resource& r = resources[i];
        const size_t typeDir = directory(0, 1), idDir = directory(0, 1), entry = place(16);
        uint32_t typeName = r.type;
        if (r.named) {
            const size_t nameAt = place(2 + 2 * 4);
            SetU16At(&data, nameAt, 4);
            const char* pipl = "PIPL";
            for (int c = 0; c < 4; ++c) SetU16At(&data, nameAt + 2 + 2 * c, static_cast<uint8_t>(pipl[c]));
            typeName = 0x80000000u | static_cast<uint32_t>(nameAt - base);
        }
        const size_t bytesAt = place(r.bytes->size());
        std::copy(r.bytes->begin(), r.bytes->end(), data.begin() + static_cast<long>(bytesAt));
        SetU32At(&data, root + 16 + 8 * i, typeName);
        SetU32At(&data, root + 20 + 8 * i, 0x80000000u | static_cast<uint32_t>(typeDir - base));
        SetU32At(&data, typeDir + 16, r.id);
        SetU32At(&data, typeDir + 20, 0x80000000u | static_cast<uint32_t>(idDir - base));
        SetU32At(&data, idDir + 16, r.language);
        SetU32At(&data, idDir + 20, static_cast<uint32_t>(entry - base));
        SetU32At(&data, entry, rva(bytesAt));
        SetU32At(&data, entry + 4, static_cast<uint32_t>(r.bytes->size()));
    }
    const size_t resourceSize = data.size() - base;
    while (data.size() % 0x200) data.push_back(0);

    // Headers: MZ, PE, COFF, the optional header with 16 directories, one section.
    std::vector<uint8_t> file(SectionAt, 0);
    file[0] = 'M';
    file[1] = 'Z';
    SetU32At(&file, 0x3C, 0x40);
    file[0x40] = 'P';
    file[0x41] = 'E';
    SetU16At(&file, 0x44, 0x14C);  // i386
    SetU16At(&file, 0x46, 1);      // one section
    SetU16At(&file, 0x54, 0xE0);   // optional header size
    SetU16At(&file, 0x56, 0x2102); // a DLL
    const size_t optional = 0x58;
    SetU16At(&file, optional, 0x10B);
    SetU32At(&file, optional + 32, 0x200);  // section alignment
    SetU32At(&file, optional + 36, 0x200);  // file alignment
    SetU32At(&file, optional + 56, static_cast<uint32_t>(SectionAt + data.size()));  // image size
    SetU32At(&file, optional + 60, SectionAt);                                        // headers size
    SetU32At(&file, optional + 92, 16);
    SetU32At(&file, optional + 96, rva(exportAt));
    SetU32At(&file, optional + 100, static_cast<uint32_t>(exportSize));
    SetU32At(&file, optional + 112, rva(base));
    SetU32At(&file, optional + 116, static_cast<uint32_t>(resourceSize));
    const size_t section = optional + 0xE0;
    std::copy_n(".rsrc", 5, file.begin() + static_cast<long>(section));
    SetU32At(&file, section + 8, static_cast<uint32_t>(data.size()));  // virtual size
    SetU32At(&file, section + 12, SectionAt);
    SetU32At(&file, section + 16, static_cast<uint32_t>(data.size()));  // raw size
    SetU32At(&file, section + 20, SectionAt);
    SetU32At(&file, section + 36, 0x40000040u);  // initialised, readable
    file.resize(SectionAt + data.size(), 0);
    std::copy(data.begin(), data.end(), file.begin() + SectionAt);
    return file;
}

}  // namespace registration_test

#endif
