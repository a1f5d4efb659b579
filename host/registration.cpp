#include "host/registration.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#ifdef _WIN32
#include <windows.h>
#endif

namespace lumivex {

namespace {

// --- Bounds-checked little-endian reads over a block of bytes ---------------------

bool Fits(size_t size, uint64_t offset, uint64_t length) {
    return offset <= size && length <= size - offset;
}

// The address of a byte already known to lie within `b`.
const uint8_t* At(const std::vector<uint8_t>& b, uint64_t offset) { return b.data() + static_cast<size_t>(offset); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool ReadU16(const std::vector<uint8_t>& bytes, uint64_t offset, uint16_t* value) {
    if (!Fits(bytes.size(), offset, 2)) return false;
    *value = U16(bytes.data() + offset);
    return true;
}

bool ReadU32(const std::vector<uint8_t>& bytes, uint64_t offset, uint32_t* value) {
    if (!Fits(bytes.size(), offset, 4)) return false;
    *value = U32(bytes.data() + offset);
    return true;
}

// A NUL-terminated text starting at `offset` and ending before `limit`.
bool ReadCString(const std::vector<uint8_t>& bytes, uint64_t offset, uint64_t limit, std::string* text) {
    if (limit > bytes.size()) limit = bytes.size();
    text->clear();
    for (uint64_t at = offset; at < limit; ++at) {
        const uint8_t c = *At(bytes, at);
        if (c == 0) return true;
        text->push_back(static_cast<char>(c));
    }
    return false;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

bool IsElf(const std::vector<uint8_t>& file) {
    return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

bool IsPe(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

// --- ELF32, little-endian ------------------------------------------------------------

constexpr uint32_t ElfSectionNoBits = 8;      // SHT_NOBITS
constexpr uint32_t ElfSectionDynSym = 11;     // SHT_DYNSYM
constexpr size_t ElfSectionHeaderSize = 40;   // Elf32_Shdr
constexpr size_t ElfSymbolSize = 16;          // Elf32_Sym

struct ElfSection {
    uint32_t name;
    uint32_t type;
    uint32_t offset;
    uint32_t size;
    uint32_t link;
};

struct ElfFile {
    std::vector<ElfSection> sections;
    uint32_t namesIndex = 0;  // the section holding the section names
};

bool ParseElf(const std::vector<uint8_t>& file, ElfFile* elf, std::string* error) {
    if (!IsElf(file)) {
        *error = "not an ELF file";
        return false;
    }
    if (file.size() < 52 || file[4] != 1 || file[5] != 1) {
        *error = "not a 32-bit little-endian ELF file";
        return false;
    }
    uint32_t sectionOffset = U32(&file[0x20]);
    uint16_t entrySize = U16(&file[0x2E]);
    uint32_t count = U16(&file[0x30]);
    uint32_t namesIndex = U16(&file[0x32]);
    if (sectionOffset == 0) {
        *error = "the ELF file has no section table";
        return false;
    }
    if (entrySize != ElfSectionHeaderSize) {
        *error = "the ELF section headers are not 40 bytes each";
        return false;
    }
    // With many sections the real count and name-table index live in section 0.
    if (count == 0 || namesIndex == 0xFFFF) {
        uint32_t first = 0;
        uint32_t firstLink = 0;
        if (!ReadU32(file, sectionOffset + 20ull, &first) || !ReadU32(file, sectionOffset + 24ull, &firstLink)) {
            *error = "the ELF section table runs past the end of the file";
            return false;
        }
        if (count == 0) count = first;
        if (namesIndex == 0xFFFF) namesIndex = firstLink;
    }
    if (!Fits(file.size(), sectionOffset, static_cast<uint64_t>(count) * ElfSectionHeaderSize)) {
        *error = "the ELF section table runs past the end of the file";
        return false;
    }
    if (namesIndex >= count) {
        *error = "the ELF file names no valid section-name table";
        return false;
    }
    elf->sections.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = &file[sectionOffset + static_cast<size_t>(i) * ElfSectionHeaderSize];
        ElfSection s{U32(h), U32(h + 4), U32(h + 16), U32(h + 20), U32(h + 24)};
        if (s.type != ElfSectionNoBits && !Fits(file.size(), s.offset, s.size)) {
            *error = "ELF section " + std::to_string(i) + " runs past the end of the file";
            return false;
        }
        elf->sections.push_back(s);
    }
    elf->namesIndex = namesIndex;
    return true;
}

bool ElfSectionName(const std::vector<uint8_t>& file, const ElfFile& elf, const ElfSection& section,
                    std::string* name) {
    const ElfSection& names = elf.sections[elf.namesIndex];
    if (section.name >= names.size) return false;
    return ReadCString(file, static_cast<uint64_t>(names.offset) + section.name,
                       static_cast<uint64_t>(names.offset) + names.size, name);
}

// --- PE32 / PE32+ --------------------------------------------------------------------

struct PeSection {
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

struct PeFile {
    std::vector<PeSection> sections;
    uint32_t exportRva = 0;
    uint32_t exportSize = 0;
};

bool ParsePe(const std::vector<uint8_t>& file, PeFile* pe, std::string* error) {
    uint32_t header = 0;
    if (!IsPe(file) || !ReadU32(file, 0x3C, &header) || !Fits(file.size(), header, 24) ||
        file[header] != 'P' || file[header + 1] != 'E' || file[header + 2] != 0 || file[header + 3] != 0) {
        *error = "not a PE file";
        return false;
    }
    uint16_t sectionCount = U16(&file[header + 6]);
    uint16_t optionalSize = U16(&file[header + 20]);
    uint64_t optional = static_cast<uint64_t>(header) + 24;
    uint16_t magic = 0;
    if (!ReadU16(file, optional, &magic) || (magic != 0x10B && magic != 0x20B)) {
        *error = "the PE file has no optional header of a known kind";
        return false;
    }
    const uint64_t countAt = optional + (magic == 0x10B ? 92 : 108);
    const uint64_t directories = countAt + 4;
    uint32_t directoryCount = 0;
    if (countAt + 4 > optional + optionalSize || !ReadU32(file, countAt, &directoryCount)) {
        *error = "the PE optional header is cut short";
        return false;
    }
    pe->exportRva = 0;
    pe->exportSize = 0;
    if (directoryCount >= 1) {
        if (directories + 8 > optional + optionalSize || !ReadU32(file, directories, &pe->exportRva) ||
            !ReadU32(file, directories + 4, &pe->exportSize)) {
            *error = "the PE data directories are cut short";
            return false;
        }
    }
    const uint64_t table = optional + optionalSize;
    if (!Fits(file.size(), table, static_cast<uint64_t>(sectionCount) * 40)) {
        *error = "the PE section table runs past the end of the file";
        return false;
    }
    pe->sections.clear();
    for (uint16_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = At(file, table + 40ull * i);
        pe->sections.push_back(PeSection{U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
    }
    return true;
}

// The file offset of a relative virtual address, and how many bytes of the
// section's file data follow it.
bool PeOffset(const std::vector<uint8_t>& file, const PeFile& pe, uint32_t rva, uint64_t* offset,
              uint64_t* available) {
    for (const PeSection& s : pe.sections) {
        uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
        uint32_t into = rva - s.virtualAddress;
        if (into >= s.rawSize) return false;
        uint64_t at = static_cast<uint64_t>(s.rawOffset) + into;
        uint64_t end = static_cast<uint64_t>(s.rawOffset) + s.rawSize;
        if (end > file.size()) end = file.size();
        if (at >= end) return false;
        *offset = at;
        *available = end - at;
        return true;
    }
    return false;
}

bool PeRead(const std::vector<uint8_t>& file, const PeFile& pe, uint32_t rva, uint64_t length, uint64_t* offset) {
    uint64_t available = 0;
    return PeOffset(file, pe, rva, offset, &available) && length <= available;
}

// --- Decoding the properties -----------------------------------------------------------

// A length-prefixed text: one byte holding the number of characters, the
// characters, and one zero byte when that is needed to make the length even.
bool DecodeCountedText(const RegistrationProperty& p, std::string* text, std::string* error) {
    const std::vector<uint8_t>& d = p.data;
    if (d.empty()) {
        *error = "property " + p.key + " holds no text";
        return false;
    }
    size_t characters = d[0];
    size_t used = 1 + characters;
    size_t expected = used + (used % 2);
    if (used > d.size()) {
        *error = "the text of property " + p.key + " claims " + std::to_string(characters) +
                 " characters, more than its " + std::to_string(d.size()) + " bytes hold";
        return false;
    }
    if (d.size() != expected || (expected != used && d[used] != 0)) {
        *error = "property " + p.key + " is " + std::to_string(d.size()) + " bytes, but a text of " +
                 std::to_string(characters) + " characters takes " + std::to_string(expected) +
                 " (length byte, characters, a zero byte to make the length even)";
        return false;
    }
    text->assign(reinterpret_cast<const char*>(d.data()) + 1, characters);
    return true;
}

// Plain characters followed by zero bytes.
bool DecodeZeroEndedText(const RegistrationProperty& p, std::string* text, std::string* error) {
    const std::vector<uint8_t>& d = p.data;
    size_t end = 0;
    while (end < d.size() && d[end] != 0) ++end;
    if (end == 0 || end == d.size()) {
        *error = "property " + p.key + " is not a name followed by zero bytes";
        return false;
    }
    for (size_t i = end; i < d.size(); ++i) {
        if (d[i] != 0) {
            *error = "property " + p.key + " has bytes after the zero that ends its name";
            return false;
        }
    }
    text->assign(reinterpret_cast<const char*>(d.data()), end);
    return true;
}

bool DecodeNumber(const RegistrationProperty& p, size_t width, uint32_t* value, std::string* error) {
    if (p.data.size() != width) {
        *error = "property " + p.key + " is " + std::to_string(p.data.size()) + " bytes, not " +
                 std::to_string(width);
        return false;
    }
    *value = width == 2 ? U16(p.data.data()) : U32(p.data.data());
    return true;
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126 || c == '"' || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A four-character code as it reads, or quoted with escapes when it holds
// characters that do not print.
std::string Printable(const std::string& code) {
    for (char c : code) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return Quoted(code);
    }
    return code;
}

std::string HexBytes(const std::vector<uint8_t>& data) {
    std::string out;
    for (size_t i = 0; i < data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", data[i]);
        if (i) out += ' ';
        out += byte;
    }
    return out.empty() ? "(no bytes)" : out;
}

}  // namespace

std::string FourCharCodeText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

uint32_t FourCharCodeValue(const std::string& text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        code |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (24 - 8 * i);
    }
    return code;
}

size_t RegistrationProperty::StoredSize() const {
    return RegistrationPropertyHeadSize + data.size() + (4 - data.size() % 4) % 4;
}

const RegistrationProperty* RegistrationProperties::Find(const std::string& key) const {
    for (const RegistrationProperty& p : properties) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

bool DecodeRegistrationProperties(const uint8_t* bytes, size_t size, RegistrationProperties* out,
                                  std::string* error) {
    *out = RegistrationProperties();
    if (size != RegistrationPropertiesSize) {
        *error = "the registration properties are " + std::to_string(size) + " bytes, not " +
                 std::to_string(RegistrationPropertiesSize);
        return false;
    }
    out->size = size;
    out->headerWord = U16(bytes);
    out->headerLong = U32(bytes + 2);
    out->count = U32(bytes + 6);

    size_t at = 10;
    std::set<std::string> seen;
    for (uint32_t i = 0; i < out->count; ++i) {
        const std::string which = "property " + std::to_string(i + 1) + " of " + std::to_string(out->count);
        if (size - at < RegistrationPropertyHeadSize) {
            *error = which + " would start at byte " + std::to_string(at) + ", but its head runs past the end (" +
                     std::to_string(size) + " bytes)";
            return false;
        }
        RegistrationProperty p;
        p.offset = at;
        p.vendor = FourCharCodeText(U32(bytes + at));
        p.key = FourCharCodeText(U32(bytes + at + 4));
        p.reserved = U32(bytes + at + 8);
        const uint32_t length = U32(bytes + at + 12);
        const size_t dataAt = at + RegistrationPropertyHeadSize;
        if (length > size - dataAt) {
            *error = which + " (" + Quoted(p.key) + " at byte " + std::to_string(at) + ") claims " +
                     std::to_string(length) + " bytes of data, past the end of the " + std::to_string(size) +
                     "-byte block";
            return false;
        }
        p.data.assign(bytes + dataAt, bytes + dataAt + length);
        if (!seen.insert(p.key).second) {
            *error = "property " + Quoted(p.key) + " appears twice";
            return false;
        }
        at += p.StoredSize();
        out->properties.push_back(std::move(p));
    }
    if (at != size) {
        *error = "the block announces " + std::to_string(out->count) + " properties, which end at byte " +
                 std::to_string(at) + " of " + std::to_string(size);
        return false;
    }

    for (const char* required : {"kind", "name", "wx86"}) {
        if (out->Find(required) == nullptr) {
            *error = std::string("the registration properties have no ") + required + " property";
            return false;
        }
    }
    for (const RegistrationProperty& p : out->properties) {
        uint32_t number = 0;
        bool ok = true;
        if (p.key == "kind") {
            ok = DecodeNumber(p, 4, &number, error);
            out->kind = FourCharCodeText(number);
        } else if (p.key == "name") {
            ok = DecodeCountedText(p, &out->name, error);
        } else if (p.key == "catg") {
            ok = DecodeCountedText(p, &out->category, error);
        } else if (p.key == "wx86") {
            ok = DecodeZeroEndedText(p, &out->entryPoint, error);
        } else if (p.key == "ePVR") {
            ok = DecodeNumber(p, 4, &out->epvr, error);
        } else if (p.key == "eSVR") {
            ok = DecodeNumber(p, 4, &number, error);
            out->esvr[0] = static_cast<uint16_t>(number & 0xFFFF);
            out->esvr[1] = static_cast<uint16_t>(number >> 16);
        } else if (p.key == "eVER") {
            ok = DecodeNumber(p, 4, &out->version, error);
        } else if (p.key == "eINF") {
            ok = DecodeNumber(p, 2, &number, error);
            out->einf = static_cast<uint16_t>(number);
        } else if (p.key == "eGLO") {
            ok = DecodeNumber(p, 4, &out->eglo, error);
        } else if (p.key == "eMNA") {
            ok = DecodeCountedText(p, &out->secondName, error);
        } else if (p.key == "lvRS") {
            ok = DecodeNumber(p, 4, &out->lvrs, error);
        }
        if (!ok) return false;
    }
    if (out->kind != "eFKT") {
        *error = "the module is not an effect: its kind is " + Quoted(out->kind) + ", not \"eFKT\"";
        return false;
    }
    return true;
}

bool FindElfSection(const std::vector<uint8_t>& file, const std::string& name, size_t* offset, size_t* size,
                    std::string* error) {
    ElfFile elf;
    if (!ParseElf(file, &elf, error)) return false;
    for (const ElfSection& s : elf.sections) {
        std::string sectionName;
        if (!ElfSectionName(file, elf, s, &sectionName) || sectionName != name) continue;
        if (s.type == ElfSectionNoBits) {
            *error = "section " + name + " holds no bytes in the file";
            return false;
        }
        *offset = s.offset;
        *size = s.size;
        return true;
    }
    *error = "no section " + name;
    return false;
}

bool ReadElfExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports, std::string* error) {
    ElfFile elf;
    if (!ParseElf(file, &elf, error)) return false;
    exports->clear();
    for (const ElfSection& s : elf.sections) {
        if (s.type != ElfSectionDynSym) continue;
        if (s.link >= elf.sections.size()) {
            *error = "the dynamic symbol table names no valid string table";
            return false;
        }
        const ElfSection& names = elf.sections[s.link];
        for (uint64_t at = s.offset; at + ElfSymbolSize <= static_cast<uint64_t>(s.offset) + s.size;
             at += ElfSymbolSize) {
            const uint8_t* sym = At(file, at);
            const uint32_t nameAt = U32(sym);
            const uint8_t binding = sym[12] >> 4;
            const uint8_t visibility = sym[13] & 3;
            const uint16_t sectionIndex = U16(sym + 14);
            // Defined (not SHN_UNDEF), global, weak or unique, and visible outside.
            if (sectionIndex == 0 || nameAt == 0) continue;
            if (binding != 1 && binding != 2 && binding != 10) continue;
            if (visibility != 0 && visibility != 3) continue;
            ModuleExport e;
            if (nameAt >= names.size ||
                !ReadCString(file, static_cast<uint64_t>(names.offset) + nameAt,
                             static_cast<uint64_t>(names.offset) + names.size, &e.name)) {
                *error = "a dynamic symbol's name lies outside its string table";
                return false;
            }
            exports->push_back(e);
        }
        return true;
    }
    return true;  // no dynamic symbol table: nothing exported
}

bool ReadPeExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports, std::string* error) {
    PeFile pe;
    if (!ParsePe(file, &pe, error)) return false;
    exports->clear();
    if (pe.exportRva == 0) return true;
    uint64_t dir = 0;
    if (!PeRead(file, pe, pe.exportRva, 40, &dir)) {
        *error = "the PE export directory lies outside the file's sections";
        return false;
    }
    const uint32_t base = U32(At(file, dir + 16));
    const uint32_t functionCount = U32(At(file, dir + 20));
    const uint32_t nameCount = U32(At(file, dir + 24));
    const uint32_t functionsRva = U32(At(file, dir + 28));
    const uint32_t namesRva = U32(At(file, dir + 32));
    const uint32_t ordinalsRva = U32(At(file, dir + 36));
    uint64_t functions = 0, names = 0, ordinals = 0;
    if ((functionCount && !PeRead(file, pe, functionsRva, 4ull * functionCount, &functions)) ||
        (nameCount && (!PeRead(file, pe, namesRva, 4ull * nameCount, &names) ||
                       !PeRead(file, pe, ordinalsRva, 2ull * nameCount, &ordinals)))) {
        *error = "the PE export tables lie outside the file's sections";
        return false;
    }
    std::vector<std::string> nameOf(functionCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        const uint16_t index = U16(At(file, ordinals + 2ull * i));
        const uint32_t nameRva = U32(At(file, names + 4ull * i));
        uint64_t at = 0, available = 0;
        std::string name;
        if (index >= functionCount || !PeOffset(file, pe, nameRva, &at, &available) ||
            !ReadCString(file, at, at + available, &name)) {
            *error = "PE export name " + std::to_string(i) + " is malformed";
            return false;
        }
        nameOf[index] = name;
    }
    for (uint32_t i = 0; i < functionCount; ++i) {
        if (U32(At(file, functions + 4ull * i)) == 0) continue;  // an unused slot
        exports->push_back(ModuleExport{nameOf[i], base + i});
    }
    return true;
}

bool ReadModuleExports(const std::string& path, std::vector<ModuleExport>* exports, std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    std::string why;
    bool ok = false;
    if (IsElf(file)) {
        ok = ReadElfExports(file, exports, &why);
    } else if (IsPe(file)) {
        ok = ReadPeExports(file, exports, &why);
    } else {
        why = "neither an ELF nor a PE file";
    }
    if (!ok) *error = path + ": " + why;
    return ok;
}

bool ReadRegistrationBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    if (IsElf(file)) {
        size_t offset = 0, size = 0;
        std::string why;
        if (!FindElfSection(file, RegistrationSectionName, &offset, &size, &why)) {
            *error = path + " has no registration properties: " + why;
            return false;
        }
        bytes->assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                      file.begin() + static_cast<std::ptrdiff_t>(offset + size));
        return true;
    }
    if (!IsPe(file)) {
        *error = path + " is not a module file (neither ELF nor PE)";
        return false;
    }
#ifdef _WIN32
    // Mapped as data: nothing of the module runs, not even its load-time entry.
    HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) {
        *error = "cannot map " + path + " as data: Windows error " + std::to_string(GetLastError());
        return false;
    }
    HRSRC resource = FindResourceA(image, MAKEINTRESOURCEA(RegistrationResourceId), RegistrationResourceType);
    if (resource == nullptr) {
        FreeLibrary(image);
        *error = path + " has no registration properties: no resource " + RegistrationResourceType + " " +
                 std::to_string(RegistrationResourceId);
        return false;
    }
    const DWORD size = SizeofResource(image, resource);
    HGLOBAL loaded = LoadResource(image, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr && size != 0) {
        FreeLibrary(image);
        *error = "cannot load the registration properties of " + path + ": Windows error " +
                 std::to_string(GetLastError());
        return false;
    }
    const uint8_t* first = static_cast<const uint8_t*>(data);
    bytes->assign(first, first + size);
    FreeLibrary(image);
    return true;
#else
    *error = path + " is a Windows module: its resources are read on Windows";
    return false;
#endif
}

bool ReadRegistrationProperties(const std::string& path, RegistrationProperties* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadRegistrationBytes(path, &bytes, error)) return false;
    std::string why;
    if (!DecodeRegistrationProperties(bytes.data(), bytes.size(), out, &why)) {
        *error = path + ": " + why;
        return false;
    }
    std::vector<ModuleExport> exports;
    if (!ReadModuleExports(path, &exports, error)) return false;
    for (const ModuleExport& e : exports) {
        if (e.name == out->entryPoint) return true;
    }
    std::string names;
    for (const ModuleExport& e : exports) names += (names.empty() ? "" : ", ") + e.name;
    *error = path + ": the entry point " + Quoted(out->entryPoint) + " named by the registration properties is not " +
             "exported by the module (exports: " + (names.empty() ? "none" : names) + ")";
    return false;
}

std::vector<std::string> FormatRegistrationProperties(const RegistrationProperties& r) {
    std::vector<std::string> lines;
    lines.push_back("registration properties: " + std::to_string(r.size) + " bytes, header " +
                    std::to_string(r.headerWord) + " " + std::to_string(r.headerLong) + ", " +
                    std::to_string(r.properties.size()) + " properties");
    for (const RegistrationProperty& p : r.properties) {
        std::string value;
        if (p.key == "kind") {
            value = r.kind + (r.kind == "eFKT" ? " (an effect)" : "");
        } else if (p.key == "name") {
            value = Quoted(r.name) + " (name)";
        } else if (p.key == "catg") {
            value = Quoted(r.category) + " (category)";
        } else if (p.key == "wx86") {
            value = Quoted(r.entryPoint) + " (entry point)";
        } else if (p.key == "ePVR") {
            value = std::to_string(r.epvr);
        } else if (p.key == "eSVR") {
            value = std::to_string(r.esvr[0]) + ", " + std::to_string(r.esvr[1]);
        } else if (p.key == "eVER") {
            value = Hex(r.version) + " (" + std::to_string(r.version) + ", version)";
        } else if (p.key == "eINF") {
            value = std::to_string(r.einf);
        } else if (p.key == "eGLO") {
            value = Hex(r.eglo);
        } else if (p.key == "eMNA") {
            value = Quoted(r.secondName) + " (second name)";
        } else if (p.key == "lvRS") {
            value = std::to_string(r.lvrs);
        } else {
            value = HexBytes(p.data);
        }
        char place[48];
        std::snprintf(place, sizeof place, "  at %zu, %zu bytes, vendor ", p.offset, p.data.size());
        lines.push_back("  " + Printable(p.key) + place + Printable(p.vendor) + ": " + value);
    }
    return lines;
}

}  // namespace lumivex
