// Registration properties the host must refuse, and module files it must
// refuse to take an entry point from: a missing block, a block of the wrong
// size or shape, an entry-point name the file does not export.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/host.h"
#include "host/registration.h"
#include "tests/host/registration_description.h"
#include "tests/host/registration_files.h"

namespace {

using registration_test::DescribedBytes;
using registration_test::PutU32;
using registration_test::ReadFileBytes;
using registration_test::ScratchFolder;
using registration_test::WriteFileBytes;

// Spoils one thing in a sound registration block or module file and checks that the host refuses
// it with a message giving the cause. The tests work outward: the block alone as bytes, small ELF
// files from BuildElf, patched copies of the built module, and Windows files from BuildPe. Where a
// case is a change to apply, it gets a fresh fixture or copy, so changes do not add up. Sound
// inputs are tested as well, to show that a refusal comes from the change and not from the
// fixture.
void SetU32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    // PutU32 gives the same low-byte-first order the block was built with, and the four bytes
    // replace old ones, so the block keeps its size.
    std::vector<uint8_t> four;
    PutU32(&four, v);
    std::copy(four.begin(), four.end(), b->begin() + static_cast<long>(at));
}

// Byte-reversed, as stored.
void SetCode(std::vector<uint8_t>* b, size_t at, const char* code) {
    // Index 3 - i reads the code from its end: "wx87" goes in as 37 38 78 77.
    for (size_t i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(code[3 - i]);
}

// The control for the refusals below: unchanged, the same bytes must decode.
TEST(RegistrationDecode, TheDescribedBlockDecodes) {
    const std::vector<uint8_t> b = DescribedBytes();
    lumivex::RegistrationProperties r;
    std::string error;
    ASSERT_TRUE(lumivex::DecodeRegistrationProperties(b.data(), b.size(), &r, &error)) << error;
    EXPECT_EQ(r.entryPoint, "main");
    EXPECT_EQ(r.properties.size(), 11u);
}

TEST(RegistrationDecode, MalformedBlocksAreRefusedWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> change;
        const char* reason;  // part of the message
    };
    // Offsets are a property's start plus 4 for its key, 12 for its length field or 16 for its
    // data. Ten properties end at 238, where lvRS begins; a length of 5 there needs 254 + 5 = 259
    // bytes. With 0xFFFFFFFE a 32-bit sum would wrap round to 252, inside the block, and still the
    // length must be refused. An ePVR length of 3 pads to 4, so the later offsets hold and only
    // the check of that property's size can catch it.
    const Case cases[] = {
        {"one byte short", [](std::vector<uint8_t>* b) { b->pop_back(); }, "257 bytes, not 258"},
        {"one byte long", [](std::vector<uint8_t>* b) { b->push_back(0); }, "259 bytes, not 258"},
        {"empty", [](std::vector<uint8_t>* b) { b->clear(); }, "0 bytes, not 258"},
        {"count one too many", [](std::vector<uint8_t>* b) { SetU32(b, 6, 12); }, "property 12 of 12"},
        {"count one too few", [](std::vector<uint8_t>* b) { SetU32(b, 6, 10); },
         "announces 10 properties, which end at byte 238 of 258"},
        {"huge count", [](std::vector<uint8_t>* b) { SetU32(b, 6, 0xFFFFFFFFu); }, "head runs past the end"},
        {"eMNA length past the end", [](std::vector<uint8_t>* b) { SetU32(b, 206 + 12, 0x1000); },
         "claims 4096 bytes of data, past the end"},
        {"length close to 2^32", [](std::vector<uint8_t>* b) { SetU32(b, 238 + 12, 0xFFFFFFFEu); },
         "past the end"},
        {"lvRS one byte longer", [](std::vector<uint8_t>* b) { SetU32(b, 238 + 12, 5); }, "past the end"},
        {"name count past its data", [](std::vector<uint8_t>* b) { (*b)[30 + 16] = 200; },
         "claims 200 characters"},
        {"name without its even-length zero", [](std::vector<uint8_t>* b) { (*b)[30 + 27] = 'x'; },
         "a zero byte to make the length even"},
        {"ePVR of 3 bytes (same stored size)", [](std::vector<uint8_t>* b) { SetU32(b, 106 + 12, 3); },
         "ePVR is 3 bytes, not 4"},
        {"entry name without a zero", [](std::vector<uint8_t>* b) {
             // The zeros after "main" all become x, so the 8 data bytes hold no end of the name.
             for (size_t i = 4; i < 8; ++i) (*b)[82 + 16 + i] = 'x';
         }, "not a name followed by zero bytes"},
        {"no wx86 property", [](std::vector<uint8_t>* b) { SetCode(b, 82 + 4, "wx87"); }, "no wx86 property"},
        {"no name property", [](std::vector<uint8_t>* b) { SetCode(b, 30 + 4, "nam2"); }, "no name property"},
        {"a key twice", [](std::vector<uint8_t>* b) { SetCode(b, 58 + 4, "name"); }, "\"name\" appears twice"},
        {"not an effect", [](std::vector<uint8_t>* b) { SetCode(b, 10 + 16, "eXYZ"); }, "not an effect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> b = DescribedBytes();
        c.change(&b);
        lumivex::RegistrationProperties r;
        std::string error;
        // In the empty case the size is 0 and data() may be null, so the size has to be judged
        // before a byte is read.
        EXPECT_FALSE(lumivex::DecodeRegistrationProperties(b.data(), b.size(), &r, &error));
        // A refusal for some other cause fails too, since the message must contain the expected
        // words.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// --- Minimal ELF32 module files ---------------------------------------------------------

struct ElfFixture {
    bool withSection = true;
    std::string sectionName = ".lvx.pipl";
    std::vector<uint8_t> section = DescribedBytes();
    // Each becomes a global function symbol; the entry point named in the block has to be among
    // them.
    std::vector<std::string> exported = {"main"};
};

void Put16(std::vector<uint8_t>* out, uint32_t v) { registration_test::PutU16(out, v); }

// Null section, .shstrtab, .dynstr, .dynsym, and the registration section.
std::vector<uint8_t> BuildElf(const ElfFixture& f) {
    // ELF reserves the first entry of each table: offset 0 is the empty name, and symbol 0 is a
    // null symbol of 16 bytes.
    std::vector<uint8_t> names(1, 0), dynstr(1, 0), dynsym(16, 0);
    // Returns where the name starts, which is how ELF headers and symbols refer to names. In the
    // section names, .shstrtab lands at 1, .dynstr at 11, .dynsym at 19 and the registration
    // section's name at 27.
    auto addName = [](std::vector<uint8_t>* table, const std::string& name) {
        uint32_t at = static_cast<uint32_t>(table->size());
        table->insert(table->end(), name.begin(), name.end());
        table->push_back(0);
        return at;
    };
    const uint32_t shstrtabName = addName(&names, ".shstrtab");
    const uint32_t dynstrName = addName(&names, ".dynstr");
    const uint32_t dynsymName = addName(&names, ".dynsym");
    // Added even if the section is left out, so the bare text is still in the file; only the
    // section headers tell whether the section exists.
    const uint32_t sectionName = addName(&names, f.sectionName);
    for (const std::string& name : f.exported) {
        // The fields of one symbol come to 16 bytes, the entry size given for .dynsym below.
        PutU32(&dynsym, addName(&dynstr, name));  // st_name
        PutU32(&dynsym, 0x1000);                  // st_value
        PutU32(&dynsym, 0);                       // st_size
        dynsym.push_back((1 << 4) | 2);           // global function
        dynsym.push_back(0);                      // default visibility
        Put16(&dynsym, 4);                        // defined in some section
    }

    struct Section { uint32_t name, type, link, entsize; const std::vector<uint8_t>* bytes; };
    // The order matters, because sections are referred to by index with the null section as 0. The
    // link 2 of .dynsym means .dynstr, and the last field of the ELF header, 1, means .shstrtab.
    // Type 3 is a string table, 11 the dynamic symbols.
    std::vector<Section> sections = {{shstrtabName, 3, 0, 0, &names},
                                     {dynstrName, 3, 0, 0, &dynstr},
                                     {dynsymName, 11, 2, 16, &dynsym}};
    // Appended last, so that leaving it out does not shift the other indexes.
    if (f.withSection) sections.push_back({sectionName, 1, 0, 0, &f.section});

    // Room for the ELF header, filled in at the end, once the place of the section table is known.
    std::vector<uint8_t> file(52, 0);
    std::vector<uint32_t> offsets;
    for (const Section& s : sections) {
        while (file.size() % 4) file.push_back(0);
        offsets.push_back(static_cast<uint32_t>(file.size()));
        file.insert(file.end(), s.bytes->begin(), s.bytes->end());
    }
    while (file.size() % 4) file.push_back(0);
    const uint32_t sectionTable = static_cast<uint32_t>(file.size());
    file.insert(file.end(), 40, 0);  // the null section
    // Ten 4-byte fields make one 40-byte header, the size announced in the ELF header.
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        PutU32(&file, s.name);
        PutU32(&file, s.type);
        PutU32(&file, 2);  // allocated
        // Written twice, as the address and as the file offset, so the two agree for each section.
        PutU32(&file, offsets[i]);
        PutU32(&file, offsets[i]);
        PutU32(&file, static_cast<uint32_t>(s.bytes->size()));
        PutU32(&file, s.link);
        // For a symbol table this is the index of the first global symbol: 1, right after the null
        // one.
        PutU32(&file, s.type == 11 ? 1 : 0);
        PutU32(&file, 4);
        PutU32(&file, s.entsize);
    }
    // 32-bit, low byte first, version 1; the bytes not listed are zero.
    const uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::copy(ident, ident + 16, file.begin());
    std::vector<uint8_t> rest;
    Put16(&rest, 3);                 // shared object
    Put16(&rest, 3);                 // i386
    PutU32(&rest, 1);                // version
    PutU32(&rest, 0);                // entry
    PutU32(&rest, 0);                // program headers
    PutU32(&rest, sectionTable);     // section headers
    PutU32(&rest, 0);                // flags
    Put16(&rest, 52);                // header size
    Put16(&rest, 32);                // program header size
    Put16(&rest, 0);                 // no program headers
    Put16(&rest, 40);                // section header size
    // The null section counts as well: 5 with the registration section, 4 without it.
    Put16(&rest, static_cast<uint32_t>(sections.size() + 1));
    Put16(&rest, 1);                 // .shstrtab
    // The fields after the 16 identification bytes come to 36, filling exactly the 52 reserved.
    std::copy(rest.begin(), rest.end(), file.begin() + 16);
    return file;
}

// The module file at `path` is read, or with a reason refused for it, the
// message naming the file.
void ExpectReadOrRefused(const std::string& path, const char* reason) {
    lumivex::RegistrationProperties r;
    std::string error;
    const bool read = lumivex::ReadRegistrationProperties(path, &r, &error);
    if (std::string(reason).empty()) {
        EXPECT_TRUE(read) << error;
        EXPECT_EQ(r.name, "Vergiscope");
        EXPECT_EQ(r.version, 0x80E00u);
    } else {
        EXPECT_FALSE(read);
        EXPECT_NE(error.find(reason), std::string::npos) << error;
        EXPECT_NE(error.find(path), std::string::npos) << "the message names the file: " << error;
    }
}

TEST(RegistrationFile, ElfModuleFilesAreReadOrRefused) {
    struct Case {
        const char* what;
        std::function<void(ElfFixture*)> change;
        const char* reason;  // empty: read successfully
    };
    // "Main" shows that case counts in the entry point's name. "nain" changes the block and leaves
    // main exported, so both sides of the match are tested.
    const Case cases[] = {
        {"a sound file", [](ElfFixture*) {}, ""},
        {"no registration section", [](ElfFixture* f) { f->withSection = false; }, "no section .lvx.pipl"},
        {"the section under another name", [](ElfFixture* f) { f->sectionName = ".lvx.pip"; },
         "no section .lvx.pipl"},
        {"a 257-byte section", [](ElfFixture* f) { f->section.pop_back(); }, "257 bytes, not 258"},
        {"main not exported", [](ElfFixture* f) { f->exported = {"Main", "VergiscopeMain"}; },
         "the entry point \"main\" named by the registration properties is not exported"},
        {"nothing exported", [](ElfFixture* f) { f->exported.clear(); }, "(exports: none)"},
        {"entry named otherwise", [](ElfFixture* f) { f->section[82 + 16] = 'n'; }, "\"nain\""},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ElfFixture fixture;
        c.change(&fixture);
        const std::string path = folder.File("module.so");
        WriteFileBytes(path, BuildElf(fixture));
        ExpectReadOrRefused(path, c.reason);
    }
}

TEST(RegistrationFile, CutShortOrForeignFilesAreRefused) {
    ScratchFolder folder;
    const std::vector<uint8_t> whole = BuildElf(ElfFixture());
    struct Case { const char* what; std::vector<uint8_t> bytes; const char* reason; };
    // The 52-byte head still points at a section table that is gone. The table ends the file and
    // its last header takes 40 bytes, so dropping 20 cuts that header in half.
    const Case cases[] = {
        {"an empty file", {}, "not a module file"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a module file"},
        {"the ELF head alone", std::vector<uint8_t>(whole.begin(), whole.begin() + 52), "runs past the end"},
        {"cut before the section table ends",
         std::vector<uint8_t>(whole.begin(), whole.end() - 20), "runs past the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("module.so");
        WriteFileBytes(path, c.bytes);
        lumivex::RegistrationProperties r;
        std::string error;
        EXPECT_FALSE(lumivex::ReadRegistrationProperties(path, &r, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    lumivex::RegistrationProperties r;
    std::string error;
    EXPECT_FALSE(lumivex::ReadRegistrationProperties(folder.File("no-such-module.so"), &r, &error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

#ifndef _WIN32
// The built module itself, copied and patched where the host looks.
TEST(RegistrationFile, PatchedCopiesOfTheLinuxModuleAreRefused) {
    const std::vector<uint8_t> module = ReadFileBytes(lumivex::DefaultModulePath());
    size_t offset = 0, size = 0;
    std::string error;
    // The offset found here is where the block lies in the file; the patches below add positions
    // in the block to it.
    ASSERT_TRUE(lumivex::FindElfSection(module, ".lvx.pipl", &offset, &size, &error)) << error;
    // Those positions hold only for a block of the fixed size.
    ASSERT_EQ(size, 258u);

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> change;
        const char* reason;
    };
    // Each patch keeps the file's size, so nothing else in the module moves. Swapping the middle
    // letters of the entry point turns "main" into "mian", which the module does not export.
    const Case cases[] = {
        {"the section renamed", [](std::vector<uint8_t>* b) {
             // The length 10 takes in the closing zero, so a longer name that starts the same does
             // not match.
             const std::string name(".lvx.pipl\0", 10);
             auto at = std::search(b->begin(), b->end(), name.begin(), name.end());
             // Leaves the lambda before it could write through the end iterator.
             ASSERT_NE(at, b->end());
             *(at + 5) = 'P';
         }, "no section .lvx.pipl"},
        {"the entry point renamed", [offset](std::vector<uint8_t>* b) { (*b)[offset + 82 + 16 + 1] = 'i';
             (*b)[offset + 82 + 16 + 2] = 'a'; }, "\"mian\" named by the registration properties is not exported"},
        {"the count changed", [offset](std::vector<uint8_t>* b) { SetU32(b, offset + 6, 9); },
         "announces 9 properties"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> copy = module;
        c.change(&copy);
        const std::string path = folder.File("Vergiscope.so");
        WriteFileBytes(path, copy);
        lumivex::RegistrationProperties r;
        EXPECT_FALSE(lumivex::ReadRegistrationProperties(path, &r, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The host refuses the file the same way, before running any of its code.
        error.clear();
        // error was emptied just before, so the words must come from Load itself and not from the
        // read above.
        EXPECT_EQ(lumivex::Host::Load(path, &error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
#endif

}  // namespace

// Windows module files read from the file itself: the resource directory and
// the export directory, as the host reads them away from Windows.
#include "tests/host/pe_fixture.h"

namespace {

using registration_test::BuildPe;
using registration_test::PeFixture;

TEST(RegistrationFile, PeResourcesAreReadFromTheFile) {
    struct Case {
        const char* what;
        std::function<void(PeFixture*)> change;
        const char* reason;  // empty: found
    };
    // The language 1031 differs from the 1033 asked for, and the block must still be found. With
    // the properties alone removed, the root directory still lists the version block; with both
    // gone it is empty.
    const Case cases[] = {
        {"a sound file", [](PeFixture*) {}, ""},
        {"the properties in another language only", [](PeFixture* f) { f->piplLanguage = 1031; }, ""},
        {"no registration properties", [](PeFixture* f) { f->withPipl = false; }, "no resource PIPL 16000"},
        {"no resources at all", [](PeFixture* f) { f->withPipl = f->withVersion = false; }, "no resource PIPL 16000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeFixture fixture;
        c.change(&fixture);
        const std::vector<uint8_t> file = BuildPe(fixture);
        std::vector<uint8_t> bytes;
        std::string error;
        const bool found = lumivex::FindPeResource(file, "PIPL", 16000, 1033, &bytes, &error);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(found) << error;
            EXPECT_EQ(bytes, DescribedBytes());
        } else {
            EXPECT_FALSE(found);
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
    // Cut short anywhere before the properties' last byte: refused, nothing read out of bounds.
    const std::vector<uint8_t> whole = BuildPe(PeFixture());
    const std::vector<uint8_t> pipl = DescribedBytes();
    // The offset just past the block's last byte; a file kept shorter than this lacks part of the
    // block.
    const size_t end = static_cast<size_t>(std::search(whole.begin(), whole.end(), pipl.begin(), pipl.end()) -
                                           whole.begin()) + pipl.size();
    // Also fails if the block was not in the file, since the search then returns the end.
    ASSERT_LT(end, whole.size());
    // As 7 and 4 share no factor, the cuts fall at each position within a 4-byte field in turn.
    for (size_t keep = 0; keep < end; keep += 7) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(keep)), bytes;
        std::string error;
        EXPECT_FALSE(lumivex::FindPeResource(cut, "PIPL", 16000, 1033, &bytes, &error)) << keep;
    }
}

#ifndef _WIN32
TEST(RegistrationFile, WindowsModulesAreReadOnLinux) {
    struct Case {
        const char* what;
        std::function<void(PeFixture*)> change;
        const char* reason;
    };
    // Goes from a file on disk to the decoded block. With f->pipl shortened, BuildPe records 257
    // as the resource's size, so the resource is found and the block's own size check must refuse
    // it.
    const Case cases[] = {
        {"a sound file", [](PeFixture*) {}, ""},
        {"no registration properties", [](PeFixture* f) { f->withPipl = false; },
         "has no registration properties: no resource PIPL 16000"},
        {"a 257-byte block", [](PeFixture* f) { f->pipl.pop_back(); }, "257 bytes, not 258"},
        {"main not exported", [](PeFixture* f) { f->exported = {"Main"}; }, "is not exported"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PeFixture fixture;
        c.change(&fixture);
        const std::string path = folder.File("module.lvx");
        WriteFileBytes(path, BuildPe(fixture));
        ExpectReadOrRefused(path, c.reason);
    }
}
#endif

TEST(RegistrationFile, VersionBlocks) {
    ScratchFolder folder;
    PeFixture fixture;
    // Only the file version changes, so a reader that mixed it up with the product version, which
    // stays at 96, would be caught.
    fixture.fileVersion[2] = 97;
    WriteFileBytes(folder.File("module.lvx"), BuildPe(fixture));
    lumivex::ModuleVersion v;
    std::string error;
    ASSERT_TRUE(lumivex::ReadModuleVersion(folder.File("module.lvx"), &v, &error)) << error;
    EXPECT_TRUE(v.present);
    EXPECT_EQ(std::vector<uint16_t>(v.file, v.file + 4), (std::vector<uint16_t>{1, 0, 97, 0}));
    EXPECT_EQ(std::vector<uint16_t>(v.product, v.product + 4), (std::vector<uint16_t>{6, 0, 96, 0}));

    fixture.withVersion = false;
    WriteFileBytes(folder.File("bare.lvx"), BuildPe(fixture));
    // A Windows module without a version block is a failure, whereas the Linux one below succeeds
    // with present false.
    EXPECT_FALSE(lumivex::ReadModuleVersion(folder.File("bare.lvx"), &v, &error));
    EXPECT_NE(error.find("has no version block: no resource #16 1"), std::string::npos) << error;

    WriteFileBytes(folder.File("module.so"), BuildElf(ElfFixture()));
    // v is used again after the first read set present, so this call must not leave it true.
    ASSERT_TRUE(lumivex::ReadModuleVersion(folder.File("module.so"), &v, &error)) << error;
    EXPECT_FALSE(v.present) << "a Linux module carries no version block";
}

// A file that is no module is named for what it is.
TEST(RegistrationFile, WhatAFileIs) {
    struct Case {
        std::vector<uint8_t> bytes;
        const char* kind;
    };
    // A script is text too, so its #! has to win over the text rule. CF FA ED FE is the Mach-O
    // number 0xFEEDFACF stored low byte first. Of unknown data the first four bytes are shown, and
    // the fifth, 9, is not.
    const Case cases[] = {
        {{}, "it is empty"},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}, "it is a PNG image"},
        {{0xFF, 0xD8, 0xFF, 0xE0}, "it is a JPEG image"},
        {{'P', 'K', 3, 4, 0}, "it is a ZIP archive"},
        {{'#', '!', '/', 'b'}, "it is a script"},
        {{'h', 'e', 'l', 'l', 'o', '\n'}, "it is text"},
        {{0xCF, 0xFA, 0xED, 0xFE, 7}, "it is a 64-bit Mach-O (macOS) file"},
        {{1, 2, 0xAB, 0, 9}, "it is data of no kind known here, starting with the bytes 01 02 ab 00"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(lumivex::DescribeFileKind(c.bytes), c.kind);
        // The name has no extension, so it gives no hint of the kind.
        WriteFileBytes(folder.File("file"), c.bytes);
        lumivex::RegistrationProperties r;
        std::string error;
        EXPECT_FALSE(lumivex::ReadRegistrationProperties(folder.File("file"), &r, &error));
        EXPECT_NE(error.find(std::string("is not a module file (neither ELF nor PE): ") + c.kind), std::string::npos)
            << error;
    }
}

}  // namespace
