// Reading a module file without running any of its code: the sections and
// dynamic symbols of a 32-bit ELF file, the sections and export directory of
// a PE file, and the raw registration block either kind of file holds.
#include "host/module_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#endif

#include "host/little_endian.h"
#include "host/registration.h"

namespace lumivex {

using littleendian::U16;
using littleendian::U32;

namespace {

// --- Bounds-checked reads over a file's bytes ----------------------------------------

bool Fits(size_t size, uint64_t offset, uint64_t length) {
    // The offset is tested first so that size - offset cannot go below zero, and offset + length
    // is never formed because it could wrap. With size 100, offset 98 and length 4, 4 <= 2 fails.
    // A zero length at offset == size passes.
    return offset <= size && length <= size - offset;
}

// The address of a byte already known to lie within `b`.
const uint8_t* At(const std::vector<uint8_t>& b, uint64_t offset) { return b.data() + static_cast<size_t>(offset); }


// On failure *value keeps what it held, so callers must test the result before they use it.
// ReadU32 works the same way with four bytes.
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
    // A limit taken from a header may lie past the end of the file, so it is cut back here. That
    // lets callers pass the end of a string table whose own range was not checked, as can happen
    // with a no-bits section.
    if (limit > bytes.size()) limit = bytes.size();
    text->clear();
    for (uint64_t at = offset; at < limit; ++at) {
        const uint8_t c = *At(bytes, at);
        if (c == 0) return true;
        text->push_back(static_cast<char>(c));
    }
    // No terminator was found before the limit, or the start was already at or past it. The text
    // then holds whatever was read so far and must not be used.
    return false;
}


// Far above any module (a few megabytes with its debugging sections), and
// within what a 32-bit process can hold.
constexpr std::streamoff MostModuleFileBytes = std::streamoff(512) << 20;

// Gives the whole file in `bytes`, replacing what was there. The error text already carries the
// path, so callers pass it on without adding the path again.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    // In one read of the file's size, not a character at a time: the tool
    // reads the module this way at every start, and a module with its
    // debugging sections is a few megabytes.
    bytes->clear();
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > MostModuleFileBytes) {
        *error = "cannot read " + path + ": it is larger than any module file (" + std::to_string(size) + " bytes)";
        return false;
    }
    // tellg gives -1 when the size cannot be had, and an empty file gives 0. Both go to the other
    // branch, which reads until the stream ends.
    if (size > 0 && file) {
        bytes->resize(static_cast<size_t>(size));
        file.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
        // If the file shrank between the size query and the read, fewer bytes arrive than were
        // asked for. Cutting the vector to gcount keeps zero filler from being parsed as file
        // content.
        bytes->resize(static_cast<size_t>(file.gcount()));
        // A short read sets the fail and end bits although the bytes that arrived are usable.
        // Those two are cleared and the bad bit is kept, so the test below reports real read
        // errors only.
        file.clear(file.rdstate() & ~(std::ios::failbit | std::ios::eofbit));
    } else {
        file.clear();  // a file whose size cannot be asked (a pipe): read it as it comes
        file.seekg(0, std::ios::beg);
        bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    if (file.bad()) {
        *error = "cannot read " + path;
        return false;
    }
    return true;
}

// Tests the four magic bytes only, so a 64-bit or big-endian ELF file passes too. ParseElf turns
// those down with a message of its own.
bool IsElf(const std::vector<uint8_t>& file) {
    return file.size() >= 4 && file[0] == 0x7F && file[1] == 'E' && file[2] == 'L' && file[3] == 'F';
}

// Any file that starts with the DOS header's two letters passes, an old DOS program included.
// ParsePe goes on to look for the PE signature.
bool IsPe(const std::vector<uint8_t>& file) {
    return file.size() >= 2 && file[0] == 'M' && file[1] == 'Z';
}

// --- ELF32, little-endian ------------------------------------------------------------

constexpr uint32_t ElfSectionNoBits = 8;      // SHT_NOBITS
constexpr uint32_t ElfSectionDynSym = 11;     // SHT_DYNSYM
// ParseElf accepts no other header size, so this can serve as the stride through the section
// table.
constexpr size_t ElfSectionHeaderSize = 40;   // Elf32_Shdr
constexpr size_t ElfSymbolSize = 16;          // Elf32_Sym

// The fields of a section header used here. `name` is a byte offset into the section-name table,
// not text, and `link` is a section index that, for a dynamic symbol table, picks its string
// table.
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

// On success namesIndex is a valid index into `sections`, and each section that is not of the
// no-bits type lies wholly within the file. FindElfSection and ReadElfExports rely on this and
// read section bytes without checking the range again.
bool ParseElf(const std::vector<uint8_t>& file, ElfFile* elf, std::string* error) {
    if (!IsElf(file)) {
        *error = "not an ELF file";
        return false;
    }
    // 52 bytes is the full ELF32 header, so the fixed-offset reads below need no checks of their
    // own. Byte 4 is the class (1 for 32-bit) and byte 5 the byte order (1 for little-endian).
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
        // Section 0 keeps the count in its size field (byte 20) and the name-table index in its
        // link field (byte 24). The ull suffix makes the sum 64-bit, so an offset near 4 GB cannot
        // wrap round to a small one.
        if (!ReadU32(file, sectionOffset + 20ull, &first) || !ReadU32(file, sectionOffset + 24ull, &firstLink)) {
            *error = "the ELF section table runs past the end of the file";
            return false;
        }
        if (count == 0) count = first;
        if (namesIndex == 0xFFFF) namesIndex = firstLink;
    }
    // The count may now be a full 32-bit number, hence the 64-bit product. A table at offset 1000
    // with 30 headers takes 1200 bytes, so the file must have at least 2200.
    if (!Fits(file.size(), sectionOffset, static_cast<uint64_t>(count) * ElfSectionHeaderSize)) {
        *error = "the ELF section table runs past the end of the file";
        return false;
    }
    // This also turns away a count that is still 0 after looking in section 0, since no index is
    // below 0.
    if (namesIndex >= count) {
        *error = "the ELF file names no valid section-name table";
        return false;
    }
    elf->sections.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* h = &file[sectionOffset + static_cast<size_t>(i) * ElfSectionHeaderSize];
        ElfSection s{U32(h), U32(h + 4), U32(h + 16), U32(h + 20), U32(h + 24)};
        // A no-bits section, such as .bss, takes up memory but no file bytes, so its offset and
        // size may point past the end of a sound file. Code that wants a section's bytes must
        // check the type first.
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
    // The offset is held to the name table itself, not just to the file, so that a bad one cannot
    // pick up text from a neighbouring section.
    if (section.name >= names.size) return false;
    return ReadCString(file, static_cast<uint64_t>(names.offset) + section.name,
                       static_cast<uint64_t>(names.offset) + names.size, name);
}

// --- PE32 / PE32+ --------------------------------------------------------------------

struct PeSection {
    // Addresses are relative to where the image is loaded, while rawOffset counts from the start
    // of the file. PeOffset converts from the first to the second.
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
    uint32_t rawOffset;
};

struct PeFile {
    std::vector<PeSection> sections;
    uint32_t exportRva = 0;
    uint32_t exportSize = 0;
    uint32_t resourceRva = 0;  // the resource directory (data directory 2)
    uint32_t resourceSize = 0;
};

// Checks the headers and the section table but not where the sections' data lies. A rawOffset or
// rawSize may still point past the end of the file, and PeOffset deals with that at each lookup.
bool ParsePe(const std::vector<uint8_t>& file, PeFile* pe, std::string* error) {
    uint32_t header = 0;
    // The 24 bytes are the 4-byte signature and the 20-byte file header. The order of the tests
    // matters: the signature bytes are indexed only once Fits has shown they exist.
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
    // PE32+ has wider fields ahead of the directory count, so it sits at 108 instead of 92. The
    // directories follow it directly, 8 bytes each: in PE32 the export entry is at 96 and the
    // resource entry, the third, at 96 + 16 = 112.
    const uint64_t countAt = optional + (magic == 0x10B ? 92 : 108);
    const uint64_t directories = countAt + 4;
    uint32_t directoryCount = 0;
    // The count must lie within the size the optional header states, not only within the file.
    // Otherwise bytes of the section table could be taken for directory entries.
    if (countAt + 4 > optional + optionalSize || !ReadU32(file, countAt, &directoryCount)) {
        *error = "the PE optional header is cut short";
        return false;
    }
    pe->exportRva = 0;
    pe->exportSize = 0;
    // A file may list fewer directories than the usual sixteen. One that is not listed keeps
    // address 0, which the callers take to mean it is absent.
    if (directoryCount >= 1) {
        if (directories + 8 > optional + optionalSize || !ReadU32(file, directories, &pe->exportRva) ||
            !ReadU32(file, directories + 4, &pe->exportSize)) {
            *error = "the PE data directories are cut short";
            return false;
        }
    }
    pe->resourceRva = 0;
    pe->resourceSize = 0;
    if (directoryCount >= 3) {
        if (directories + 24 > optional + optionalSize || !ReadU32(file, directories + 16, &pe->resourceRva) ||
            !ReadU32(file, directories + 20, &pe->resourceSize)) {
            *error = "the PE data directories are cut short";
            return false;
        }
    }
    // The section table starts where the optional header's stated size ends, not after the fields
    // read above, since that header varies in length.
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
        // Either size may be the larger: raw data is padded to the file alignment, and the memory
        // size can include a zero-filled tail. The larger one decides which section an address
        // belongs to.
        uint32_t extent = s.virtualSize > s.rawSize ? s.virtualSize : s.rawSize;
        if (rva < s.virtualAddress || rva - s.virtualAddress >= extent) continue;
        uint32_t into = rva - s.virtualAddress;
        // The address is in the zero-filled tail, which has no bytes in the file. With
        // virtualAddress 0x2000, virtualSize 0x1800, rawSize 0x1000 and rawOffset 0x400, address
        // 0x2010 gives offset 0x410 with 0xFF0 bytes available, while 0x3400 is 0x1400 in and
        // fails here.
        if (into >= s.rawSize) return false;
        uint64_t at = static_cast<uint64_t>(s.rawOffset) + into;
        uint64_t end = static_cast<uint64_t>(s.rawOffset) + s.rawSize;
        // Cutting the end to the file's size means that `available` counts bytes that exist.
        // Readers can then check against it alone and not against the file as well.
        if (end > file.size()) end = file.size();
        if (at >= end) return false;
        *offset = at;
        *available = end - at;
        return true;
    }
    return false;
}

// True only if all `length` bytes lie in the one section that holds `rva`; a range running on into
// the next section is refused. *offset may be set even when the result is false.
bool PeRead(const std::vector<uint8_t>& file, const PeFile& pe, uint32_t rva, uint64_t length, uint64_t* offset) {
    uint64_t available = 0;
    return PeOffset(file, pe, rva, offset, &available) && length <= available;
}

// --- The PE resource directory --------------------------------------------------------
//
// A tree of three levels (type, name, language). Each directory is 16 bytes
// whose last two 16-bit numbers count its named and its numbered entries,
// followed by 8-byte entries: a name (high bit set: the offset of a 16-bit
// length and UTF-16 characters) or a number, then the offset of a
// subdirectory (high bit set) or of a data entry (the data's RVA and size).
// Every offset counts from the start of the resource directory.

constexpr uint32_t ResourceHighBit = 0x80000000u;

// Refers to the file's bytes without copying them, so it must not outlive that vector. Positions
// passed to the functions below count from `base`, and one checked against `available` is also
// within the file, because PeOffset limits it to both.
struct ResourceTree {
    const std::vector<uint8_t>& file;
    uint64_t base;       // file offset of the resource directory
    uint64_t available;  // bytes of the section from there on
};

// `at` is 64-bit and is built from a 31-bit offset plus small steps, so adding 4 cannot wrap.
bool ResourceU32(const ResourceTree& t, uint64_t at, uint32_t* value) {
    if (at + 4 > t.available) return false;
    *value = U32(At(t.file, t.base + at));
    return true;
}

// The name of an entry as text: "#16" for a number, the characters for a name.
bool ResourceEntryName(const ResourceTree& t, uint32_t nameOrId, std::string* name) {
    if ((nameOrId & ResourceHighBit) == 0) {
        *name = "#" + std::to_string(nameOrId & 0xFFFF);
        return true;
    }
    // The high bit is only a flag and has to be masked off before the rest serves as an offset.
    // The length found there counts 16-bit units, not bytes, so 4 characters take 2 + 8 = 10
    // bytes.
    const uint64_t at = nameOrId & ~ResourceHighBit;
    if (at + 2 > t.available) return false;
    const uint16_t length = U16(At(t.file, t.base + at));
    if (at + 2 + 2ull * length > t.available) return false;
    name->clear();
    for (uint16_t i = 0; i < length; ++i) {
        const uint16_t c = U16(At(t.file, t.base + at + 2 + 2ull * i));
        // Names are compared as plain ASCII text, so each unit from 0x80 up becomes a question
        // mark instead of being cut to a misleading low byte.
        name->push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return true;
}

// The entry of the directory at `directory` named `want` ("PIPL", "#16"), or
// with want empty the one numbered `preferred` if there is one, else the
// first. Gives its offset field.
bool ResourceEntry(const ResourceTree& t, uint64_t directory, const std::string& want, uint32_t preferred,
                   uint32_t* target, std::string* error) {
    if (directory + 16 > t.available) {
        *error = "a resource directory lies outside its section";
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(U16(At(t.file, t.base + directory + 12))) +
                           U16(At(t.file, t.base + directory + 14));
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t nameOrId = 0, offset = 0;
        if (!ResourceU32(t, directory + 16 + 8ull * i, &nameOrId) ||
            !ResourceU32(t, directory + 20 + 8ull * i, &offset)) {
            *error = "a resource directory's entries run past its section";
            return false;
        }
        std::string name;
        if (!ResourceEntryName(t, nameOrId, &name)) {
            *error = "a resource name lies outside its section";
            return false;
        }
        // With no name wanted, the first entry is taken as a fallback and the search goes on for
        // the preferred number. Given entries #1041 and #1033 with 1033 preferred, *target is
        // first set from #1041 and then replaced from #1033, which ends the search.
        const bool match = want.empty() ? (!found || name == "#" + std::to_string(preferred)) : name == want;
        if (!match) continue;
        *target = offset;
        found = true;
        if (!want.empty() || name == "#" + std::to_string(preferred)) return true;
    }
    // The "no resource " opening is matched by FindPeResource, so the two texts must change
    // together.
    if (!found) *error = "no resource " + want;
    return found;
}

}  // namespace

bool FindPeResource(const std::vector<uint8_t>& file, const std::string& type, uint16_t id, uint16_t language,
                    std::vector<uint8_t>* data, std::string* error) {
    PeFile pe;
    if (!ParsePe(file, &pe, error)) return false;
    const std::string what = "resource " + type + " " + std::to_string(id);
    uint64_t base = 0, available = 0;
    if (pe.resourceRva == 0 || !PeOffset(file, pe, pe.resourceRva, &base, &available)) {
        *error = "no " + what + ": the file has no resource directory";
        return false;
    }
    const ResourceTree tree{file, base, available};
    // Type, then id, then language (the one asked for, else the first).
    uint32_t offset = 0;
    std::string why;
    const std::string levels[] = {type, "#" + std::to_string(id), ""};
    for (const std::string& level : levels) {
        // The same variable is input and output: the masked value is computed before the call,
        // which then overwrites it with the next level's offset. The first pass starts from 0, the
        // root directory.
        if (!ResourceEntry(tree, offset & ~ResourceHighBit, level, language, &offset, &why)) {
            *error = "no " + what + (why.compare(0, 12, "no resource ") == 0 ? "" : ": " + why);
            return false;
        }
        const bool last = &level == &levels[2];
        // The first two levels must lead to a subdirectory (high bit set) and the last to a data
        // entry (high bit clear). The test is true exactly when the kind is the wrong one for the
        // level.
        if (((offset & ResourceHighBit) != 0) == last) {
            *error = what + ": the resource directory is malformed";
            return false;
        }
    }
    uint32_t rva = 0, size = 0;
    uint64_t at = 0;
    // Here the offset leads to a data entry. Unlike the offsets within the tree, its address is
    // relative to the image, so it goes through the section table again and may lie in a different
    // section.
    if (!ResourceU32(tree, offset, &rva) || !ResourceU32(tree, offset + 4ull, &size) ||
        !PeRead(file, pe, rva, size, &at)) {
        *error = what + ": its data lies outside the file's sections";
        return false;
    }
    data->assign(file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

bool FindElfSection(const std::vector<uint8_t>& file, const std::string& name, size_t* offset, size_t* size,
                    std::string* error) {
    ElfFile elf;
    if (!ParseElf(file, &elf, error)) return false;
    for (const ElfSection& s : elf.sections) {
        std::string sectionName;
        // A section whose name cannot be read is passed over, not treated as an error. If several
        // carry the name, the first in the table wins.
        if (!ElfSectionName(file, elf, s, &sectionName) || sectionName != name) continue;
        // ParseElf did not check this type's range against the file, so handing it out would break
        // the promise that offset and size can be read directly.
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
        // ParseElf copies the link field unchecked, so it has to be tested before it is used as an
        // index.
        if (s.link >= elf.sections.size()) {
            *error = "the dynamic symbol table names no valid string table";
            return false;
        }
        const ElfSection& names = elf.sections[s.link];
        // The end is tested for a whole symbol, so a partial one at the tail is ignored. With a
        // size of 40, the symbols at 0 and 16 are read and the last 8 bytes are not.
        for (uint64_t at = s.offset; at + ElfSymbolSize <= static_cast<uint64_t>(s.offset) + s.size;
             at += ElfSymbolSize) {
            const uint8_t* sym = At(file, at);
            const uint32_t nameAt = U32(sym);
            // The info byte holds the binding in its upper four bits and the symbol type in the
            // lower four. 0x12 is therefore binding 1 (global) and type 2 (function).
            const uint8_t binding = sym[12] >> 4;
            const uint8_t visibility = sym[13] & 3;
            const uint16_t sectionIndex = U16(sym + 14);
            // Defined (not SHN_UNDEF), global, weak or unique, and visible outside.
            if (sectionIndex == 0 || nameAt == 0) continue;
            if (binding != 1 && binding != 2 && binding != 10) continue;
            // 0 is default and 3 is protected visibility. Internal (1) and hidden (2) symbols
            // cannot be reached from other modules.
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
    // A PE file without an export directory is valid: the result is success with an empty list.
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
    // A table's address is looked up only when its count is not zero, since an empty table may
    // have no usable address. These checks also cover the unchecked reads in the loops below and
    // hold functionCount to what the file can contain before the vector is sized by it.
    if ((functionCount && !PeRead(file, pe, functionsRva, 4ull * functionCount, &functions)) ||
        (nameCount && (!PeRead(file, pe, namesRva, 4ull * nameCount, &names) ||
                       !PeRead(file, pe, ordinalsRva, 2ull * nameCount, &ordinals)))) {
        *error = "the PE export tables lie outside the file's sections";
        return false;
    }
    std::vector<std::string> nameOf(functionCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        // The names and ordinals tables run in parallel: entry i of the second gives the function
        // slot that name i belongs to. That value is an index from 0, without the ordinal base
        // added.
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
        // The public ordinal is the slot plus the base, so slot 2 with base 1 is ordinal 3. A
        // function exported by ordinal alone gets an empty name here.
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
        why = "neither an ELF nor a PE file: " + DescribeFileKind(file);
    }
    // The parsers know nothing of the path, so it is added here. A failure in ReadWholeFile
    // returned earlier because its text already names the file.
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
        *error = path + " is not a module file (neither ELF nor PE): " + DescribeFileKind(file);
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
    // LockResource gives a pointer into the mapped image, not a copy. The bytes must be copied out
    // before FreeLibrary, which ends the mapping.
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
    // Away from Windows the resource directory is read from the file itself.
    std::string why;
    if (!FindPeResource(file, RegistrationResourceType, RegistrationResourceId, RegistrationResourceLanguage, bytes,
                        &why)) {
        *error = path + " has no registration properties: " + why;
        return false;
    }
    return true;
#endif
}

std::string DescribeFileKind(const std::vector<uint8_t>& file) {
    auto starts = [&](const char* magic, size_t size) {
        // The sizes are passed along with the patterns because these are raw bytes, not C strings.
        // The length test comes first so that a file shorter than the pattern is never read past
        // its end.
        return file.size() >= size && std::equal(magic, magic + size, reinterpret_cast<const char*>(file.data()));
    };
    if (file.empty()) return "it is empty";
    // Byte 4 is the ELF class, with 2 meaning 64-bit. Telling the two apart shows the reader of
    // the message why a file that is ELF was still refused.
    if (IsElf(file)) return file.size() > 4 && file[4] == 2 ? "it is a 64-bit ELF file" : "it is an ELF file";
    if (IsPe(file)) return "it is a Windows (MZ) file";
    struct Kind {
        const char* magic;
        size_t size;
        const char* text;
    } const kinds[] = {
        {"\x89PNG\r\n\x1a\n", 8, "a PNG image"},
        {"\xFF\xD8\xFF", 3, "a JPEG image"},
        {"GIF8", 4, "a GIF image"},
        {"PK\x03\x04", 4, "a ZIP archive"},
        {"%PDF", 4, "a PDF document"},
        {"!<arch>\n", 8, "a static library (ar archive)"},
        {"\xCE\xFA\xED\xFE", 4, "a 32-bit Mach-O (macOS) file"},
        {"\xCF\xFA\xED\xFE", 4, "a 64-bit Mach-O (macOS) file"},
        {"\xCA\xFE\xBA\xBE", 4, "a Mach-O universal file or Java class"},
        {"#!", 2, "a script"},
    };
    for (const Kind& k : kinds)
        if (starts(k.magic, k.size)) return std::string("it is ") + k.text;
    bool text = true;
    for (size_t i = 0; i < file.size() && i < 4096 && text; ++i) {
        const uint8_t c = file[i];
        // Bytes from 0x80 up count as text so that UTF-8 passes, while a NUL or another control
        // character rules it out. Only the first 4096 bytes are looked at, which keeps a large
        // file cheap.
        text = c >= 0x20 || c == '\n' || c == '\r' || c == '\t';
    }
    if (text) return "it is text";
    static const char hex[] = "0123456789abcdef";
    std::string bytes;
    for (size_t i = 0; i < file.size() && i < 4; ++i) {
        bytes += bytes.empty() ? "" : " ";
        // Each byte gives two hex digits, upper half first, so 0x1F becomes "1f". A file shorter
        // than four bytes shows just the bytes it has.
        bytes += hex[file[i] >> 4];
        bytes += hex[file[i] & 15];
    }
    return "it is data of no kind known here, starting with the bytes " + bytes;
}

bool ReadModuleVersion(const std::string& path, ModuleVersion* version, std::string* error) {
    std::vector<uint8_t> file;
    if (!ReadWholeFile(path, &file, error)) return false;
    *version = ModuleVersion();
    // This is success with `present` not set here, so callers must look at `present` and not only
    // at the result before they use the numbers.
    if (IsElf(file)) return true;  // a Linux module carries no version block
    if (!IsPe(file)) {
        *error = path + " is not a module file (neither ELF nor PE): " + DescribeFileKind(file);
        return false;
    }
    std::vector<uint8_t> block;
    std::string why;
    if (!FindPeResource(file, "#16", 1, RegistrationResourceLanguage, &block, &why)) {
        *error = path + " has no version block: " + why;
        return false;
    }
    // VS_VERSIONINFO: three 16-bit numbers, the key "VS_VERSION_INFO" in
    // UTF-16 with its terminator, zero bytes up to a multiple of 4, then the
    // fixed file information, which starts with its signature.
    constexpr size_t FixedInfoAt = 6 + 2 * 16 + 2;
    constexpr uint32_t FixedInfoSignature = 0xFEEF04BDu;
    // The start works out as 6 + 32 + 2 = 40, where 32 is the 15 key characters and the terminator
    // at two bytes each, and 2 is the padding from 38 to 40. The fixed part is 52 bytes, so the
    // block needs at least 92, and the size is tested before the signature is read.
    if (block.size() < FixedInfoAt + 52 || U32(&block[FixedInfoAt]) != FixedInfoSignature) {
        *error = path + ": its version block holds no fixed file information";
        return false;
    }
    const uint8_t* fixed = &block[FixedInfoAt];
    const uint32_t parts[4] = {U32(fixed + 8), U32(fixed + 12), U32(fixed + 16), U32(fixed + 20)};
    // Each version is two 32-bit numbers, the more significant first, and each of those holds two
    // 16-bit parts, upper half first. For the file version, 0x00010002 and 0x00030004 become 1, 2,
    // 3, 4. The first pass uses parts 0 and 1, the second parts 2 and 3 for the product version.
    for (int i = 0; i < 2; ++i) {
        uint16_t* out = i == 0 ? version->file : version->product;
        out[0] = static_cast<uint16_t>(parts[2 * i] >> 16);
        out[1] = static_cast<uint16_t>(parts[2 * i] & 0xFFFF);
        out[2] = static_cast<uint16_t>(parts[2 * i + 1] >> 16);
        out[3] = static_cast<uint16_t>(parts[2 * i + 1] & 0xFFFF);
    }
    version->present = true;
    return true;
}

}  // namespace lumivex
