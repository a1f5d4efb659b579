// The Windows module's resources as the platform sees them: where the
// registration properties sit, the version block read back through the
// version functions and walked as stored, the export by ordinal, and copies of
// the module whose resources were changed through the platform's resource
// updater.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/registration.h"
#include "tests/host/registration_description.h"
#include "tests/host/registration_files.h"

namespace {

using registration_test::DescribedBytes;
using registration_test::ScratchFolder;

// 1033 is 0x0409, the same language that the Translation value and the string table key 040904e4
// name in hexadecimal. Each lookup below asks for this exact language.
const WORD kEnglishUs = 1033;

// The module mapped as data, nothing of it run.
class DataModule {
public:
    // A failed load leaves a null handle instead of throwing, so users check get() before relying
    // on it.
    explicit DataModule(const std::string& path)
        : module_(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    // Pointers from LockResource point into this mapping and die with it, so bytes needed for
    // longer must be copied out first.
    ~DataModule() {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same handle a second time.
    DataModule(const DataModule&) = delete;
    DataModule& operator=(const DataModule&) = delete;
    HMODULE get() const { return module_; }

private:
    HMODULE module_;
};

// The platform passes the caller's vector back through list. A type with an integer id arrives as
// a small number in the pointer itself and must not be read as text: 16 becomes "#16", while a
// named type such as PIPL is copied as a string.
BOOL CALLBACK CollectType(HMODULE, LPSTR type, LONG_PTR list) {
    reinterpret_cast<std::vector<std::string>*>(list)->push_back(
        IS_INTRESOURCE(type) ? "#" + std::to_string(reinterpret_cast<uintptr_t>(type)) : std::string(type));
    // Returning TRUE keeps the enumeration going; FALSE would end it after the first type.
    return TRUE;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

TEST(WindowsResources, RegistrationPropertiesAreANamedTypeInUsEnglish) {
    DataModule module(lumivex::DefaultModulePath());
    ASSERT_NE(module.get(), nullptr) << GetLastError();

    std::vector<std::string> types;
    EnumResourceTypesA(module.get(), CollectType, reinterpret_cast<LONG_PTR>(&types));
    EXPECT_NE(std::find(types.begin(), types.end(), "PIPL"), types.end()) << "PIPL is a named type";
    EXPECT_NE(std::find(types.begin(), types.end(), "#16"), types.end()) << "the version block";
    // With both types found above, a count of 2 means that no further type, such as a manifest, is
    // present.
    EXPECT_EQ(types.size(), 2u);

    std::vector<WORD> languages;
    EnumResourceLanguagesA(module.get(), "PIPL", MAKEINTRESOURCEA(16000), CollectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    // Comparing the whole list also fails when the resource is stored a second time under another
    // language.
    EXPECT_EQ(languages, std::vector<WORD>{kEnglishUs});

    HRSRC pipl = FindResourceExA(module.get(), "PIPL", MAKEINTRESOURCEA(16000), kEnglishUs);
    ASSERT_NE(pipl, nullptr);
    EXPECT_EQ(SizeofResource(module.get(), pipl), 258u);
    EXPECT_NE(FindResourceExA(module.get(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), kEnglishUs), nullptr);
}

TEST(WindowsResources, MainIsOrdinalOne) {
    // This is a real load that runs the module's start-up code, unlike DataModule, because exports
    // are looked up in a properly loaded image.
    HMODULE module = LoadLibraryA(lumivex::DefaultModulePath().c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    FARPROC byName = GetProcAddress(module, "main");
    // A value below 65536 in place of the name pointer makes GetProcAddress search by ordinal.
    FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    // Without this check the comparison below would also pass when both lookups failed.
    EXPECT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    FreeLibrary(module);
}

// --- The version block ------------------------------------------------------------------

std::vector<char> VersionInfo() {
    const std::string path = lumivex::DefaultModulePath();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
    // returns one. An unreadable size gives an empty vector, which the callers stop on.
    EXPECT_NE(size, 0u) << GetLastError();
    std::vector<char> info(size);
    EXPECT_TRUE(size != 0 && GetFileVersionInfoA(path.c_str(), 0, size, info.data())) << GetLastError();
    return info;
}

TEST(WindowsVersionBlock, FixedFieldsReadBackThroughTheVersionFunctions) {
    std::vector<char> info = VersionInfo();
    ASSERT_FALSE(info.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query "\\" selects the root block's fixed part. The pointer received lies inside info,
    // which must stay alive while it is used.
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each 32-bit half packs two version parts, the earlier one in the high word: 1.0 is
    // 0x00010000, and 96.0 below is 0x00600000.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);   // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, (96u << 16) | 0u);  // .96.0
    EXPECT_EQ(fixed->dwProductVersionMS, (6u << 16) | 0u);
    EXPECT_EQ(fixed->dwProductVersionLS, (96u << 16) | 0u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, 4u);  // VOS__WINDOWS32
    EXPECT_EQ(fixed->dwFileType, 2u);  // VFT_DLL
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS, 0u);
    EXPECT_EQ(fixed->dwFileDateLS, 0u);
}

// Two tests share these pairs: one looks them up by key, the other compares them by position, so
// the order of the array matters as well.
struct VersionString {
    const char* key;
    const char* value;
};
// In the order the string table holds them.
const VersionString kVersionStrings[] = {
    {"CompanyName", "Vergiscope developers"},
    {"FileDescription", "Vergiscope stereoscopic effect for Lumivex"},
    {"FileVersion", "6.0"},
    {"InternalName", "Vergiscope"},
    {"LegalCopyright", "Copyright 2026 Vergiscope developers."},
    {"OriginalFilename", "Vergiscope.lvx"},
    {"ProductName", "Vergiscope"},
    {"ProductVersion", "6.0"},
};

TEST(WindowsVersionBlock, StringsAndTranslationReadBackThroughTheVersionFunctions) {
    std::vector<char> info = VersionInfo();
    ASSERT_FALSE(info.empty());
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                               &length));
    // Two 16-bit words make 4 bytes; a second language and code page pair would make 8.
    ASSERT_EQ(length, 4u) << "one language and code page";
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1252);
    for (const VersionString& s : kVersionStrings) {
        SCOPED_TRACE(s.key);
        // The table's key is the translation pair as eight hexadecimal digits: language 0409, then
        // code page 04e4, which is 1252.
        const std::string query = std::string("\\StringFileInfo\\040904e4\\") + s.key;
        char* value = nullptr;
        ASSERT_TRUE(VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
        EXPECT_STREQ(value, s.value);
    }
}

// A node of the stored version block: length, value length, type, key, value,
// children, each part aligned to 4 bytes.
struct VersionNode {
    std::string key;
    uint16_t type = 0;
    // Raw bytes as stored, so text stays in two-byte characters until TextValue converts it.
    std::vector<uint8_t> value;
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4: 38 gives 40, and 40 stays 40. Offsets count from the start of the
// block, so the recursion passes the same base pointer down.
size_t Align4(size_t at) { return (at + 3) & ~size_t{3}; }

// Reads the low byte first, so E4 04 gives 0x04E4. The caller makes sure that both bytes are in
// range.
uint16_t Word(const uint8_t* b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Parses the node at `at`; returns its end, or 0 when it is malformed.
size_t ParseVersionNode(const uint8_t* b, size_t at, size_t limit, VersionNode* node) {
    // The three leading words take 6 bytes and must fit before they are read.
    if (at + 6 > limit) return 0;
    // The stored length counts from the node's own start and covers its header, key, value and
    // children.
    const size_t end = at + Word(b, at);
    const uint16_t valueLength = Word(b, at + 2);
    node->type = Word(b, at + 4);
    if (end > limit) return 0;
    size_t p = at + 6;
    // The bound is tested before the word is read, so a key without a terminator stops at the
    // node's end. For the root, 15 characters bring p from 6 to 36; skipping the terminator gives
    // 38, aligned to 40.
    for (; p + 2 <= end && Word(b, p) != 0; p += 2) node->key += static_cast<char>(Word(b, p));
    p = Align4(p + 2);
    // Text nodes give their value length in two-byte characters, others in bytes. "6.0" stored
    // with its terminator counts 4 and takes 8 bytes.
    const size_t valueBytes = node->type == 1 ? 2u * valueLength : valueLength;
    if (p + valueBytes > end) return 0;
    node->value.assign(b + p, b + p + valueBytes);
    p = Align4(p + valueBytes);
    // The limit for a child is this node's end, so no child can reach beyond its parent. A leaf
    // has p at or past end here and skips the loop.
    while (p < end) {
        VersionNode child;
        const size_t childEnd = ParseVersionNode(b, p, end, &child);
        // Each child has to move p forward, or the loop would not end. One malformed child makes
        // the whole tree malformed.
        if (childEnd == 0 || childEnd <= p) return 0;
        node->children.push_back(child);
        p = Align4(childEnd);
    }
    return end;
}

std::string TextValue(const VersionNode& node) {
    std::string text;
    // Characters are taken as byte pairs, and an odd last byte is ignored. Text ends at the first
    // zero, whether or not the value length counted the terminator.
    for (size_t i = 0; i + 1 < node.value.size(); i += 2) {
        const char c = static_cast<char>(node.value[i] | (node.value[i + 1] << 8));
        if (c == 0) break;
        text += c;
    }
    return text;
}

TEST(WindowsVersionBlock, StoredBlockHoldsOneStringTableInOrder) {
    DataModule module(lumivex::DefaultModulePath());
    ASSERT_NE(module.get(), nullptr);
    HRSRC resource = FindResourceExA(module.get(), MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), kEnglishUs);
    ASSERT_NE(resource, nullptr);
    const DWORD size = SizeofResource(module.get(), resource);
    const uint8_t* block = static_cast<const uint8_t*>(LockResource(LoadResource(module.get(), resource)));
    ASSERT_NE(block, nullptr);

    VersionNode root;
    // Equality with the resource size rejects malformed blocks, which return 0, and also bytes
    // left over after the root node.
    ASSERT_EQ(ParseVersionNode(block, 0, size, &root), size);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    EXPECT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    // The count checks are fatal because the lines after them index into the children.
    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode& strings = root.children[0];
    const VersionNode& vars = root.children[1];
    EXPECT_EQ(strings.key, "StringFileInfo");
    ASSERT_EQ(strings.children.size(), 1u) << "one string table";
    const VersionNode& table = strings.children[0];
    EXPECT_EQ(table.key, "040904e4");
    ASSERT_EQ(table.children.size(), std::size(kVersionStrings));
    for (size_t i = 0; i < table.children.size(); ++i) {
        EXPECT_EQ(table.children[i].key, kVersionStrings[i].key);
        EXPECT_EQ(table.children[i].type, 1) << "text";
        EXPECT_EQ(TextValue(table.children[i]), kVersionStrings[i].value);
    }
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    // The same pair in stored byte order: 09 04 is 0x0409 and E4 04 is 1252.
    EXPECT_EQ(vars.children[0].value, (std::vector<uint8_t>{0x09, 0x04, 0xE4, 0x04}));
}

// --- Copies of the module with changed resources -----------------------------------------

std::vector<uint8_t> ResourceOf(const std::string& path, LPCSTR type, LPCSTR name) {
    // The mapping lasts only for this call, so the file is released again before
    // UpdateRegistrationResource opens it for changes. The returned bytes are a copy made while it
    // is still mapped.
    DataModule module(path);
    HRSRC resource = module.get() ? FindResourceExA(module.get(), type, name, kEnglishUs) : nullptr;
    // An empty result stands for a file that did not load as well as for a resource that is not
    // there.
    if (resource == nullptr) return {};
    const uint8_t* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module.get(), resource)));
    return std::vector<uint8_t>(bytes, bytes + SizeofResource(module.get(), resource));
}

// Replaces the registration resource of the module file at `path` with `data`;
// or, with null, leaves it out, keeping the version block. (Removing one
// resource by giving no data is not honoured by every implementation of the
// updater; starting from no resources is.)
bool UpdateRegistrationResource(const std::string& path, const std::vector<uint8_t>* data) {
    // Read before the update begins, since the null case drops all existing resources and has to
    // write this one back.
    std::vector<uint8_t> version = ResourceOf(path, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1));
    if (version.empty()) return false;
    // The second argument, true for null data, discards every resource already in the file.
    HANDLE update = BeginUpdateResourceA(path.c_str(), data == nullptr);
    if (update == nullptr) return false;
    std::vector<uint8_t> copy = data ? *data : version;
    const BOOL changed =
        data ? UpdateResourceA(update, "PIPL", MAKEINTRESOURCEA(16000), kEnglishUs, copy.data(),
                               static_cast<DWORD>(copy.size()))
             : UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), kEnglishUs, copy.data(),
                               static_cast<DWORD>(copy.size()));
    // Changes reach the file only here. The handle is ended even after a failed update, with true
    // then telling the platform to discard the changes.
    return EndUpdateResourceA(update, !changed) && changed;
}

TEST(WindowsResources, ChangedCopiesOfTheModuleAreReadOrRefused) {
    struct Case {
        const char* what;
        bool remove;
        std::vector<uint8_t> bytes;
        const char* reason;  // empty: read successfully
    };
    std::vector<uint8_t> short1 = DescribedBytes();
    short1.pop_back();
    std::vector<uint8_t> otherEntry = DescribedBytes();
    // Swaps the second and third letters of the name and keeps the length, so this case passes the
    // size check and fails at the export lookup.
    otherEntry[82 + 16 + 1] = 'i';
    otherEntry[82 + 16 + 2] = 'a';  // "mian"
    const Case cases[] = {
        {"the same bytes again", false, DescribedBytes(), ""},
        {"no registration resource", true, {}, "no resource PIPL 16000"},
        {"257 bytes", false, short1, "257 bytes, not 258"},
        {"an entry point the module does not export", false, otherEntry,
         "the entry point \"mian\" named by the registration properties is not exported"},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder.File("Vergiscope.lvx");
        // FALSE allows overwriting, so each case starts from a fresh copy under the same file
        // name.
        ASSERT_TRUE(CopyFileA(lumivex::DefaultModulePath().c_str(), path.c_str(), FALSE)) << GetLastError();
        ASSERT_TRUE(UpdateRegistrationResource(path, c.remove ? nullptr : &c.bytes)) << GetLastError();
        // Confirms the updater's work before the reader is judged. In the removal case both sides
        // are empty.
        EXPECT_EQ(ResourceOf(path, "PIPL", MAKEINTRESOURCEA(16000)), c.bytes) << "the copy holds what the case says";
        lumivex::RegistrationProperties r;
        std::string error;
        const bool read = lumivex::ReadRegistrationProperties(path, &r, &error);
        if (std::string(c.reason).empty()) {
            EXPECT_TRUE(read) << error;
            EXPECT_EQ(r.entryPoint, "main");
        } else {
            EXPECT_FALSE(read);
            // Only part of the message has to match, so the error may carry more text around the
            // reason.
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        }
    }
}

// What the host reads from the file itself away from Windows is what the
// platform's resource functions give for the same module.
TEST(WindowsResources, TheFileReaderAgreesWithThePlatform) {
    const std::vector<uint8_t> file = registration_test::ReadFileBytes(lumivex::DefaultModulePath());
    DataModule module(lumivex::DefaultModulePath());
    ASSERT_NE(module.get(), nullptr) << GetLastError();
    // The file reader takes an integer type as the text "#16", while the platform wants the number
    // in a pointer, so each case carries both forms.
    struct Case {
        const char* type;  // as the file reader names it
        LPCSTR platformType;
        WORD id;
    } const cases[] = {{"PIPL", "PIPL", 16000}, {"#16", MAKEINTRESOURCEA(16), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        HRSRC found = FindResourceExA(module.get(), c.platformType, MAKEINTRESOURCEA(c.id), kEnglishUs);
        ASSERT_NE(found, nullptr);
        const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module.get(), found)));
        const std::vector<uint8_t> platform(data, data + SizeofResource(module.get(), found));
        std::vector<uint8_t> read;
        std::string error;
        ASSERT_TRUE(lumivex::FindPeResource(file, c.type, c.id, kEnglishUs, &read, &error)) << error;
        EXPECT_EQ(read, platform);
    }
    lumivex::ModuleVersion version;
    std::string error;
    ASSERT_TRUE(lumivex::ReadModuleVersion(lumivex::DefaultModulePath(), &version, &error)) << error;
    EXPECT_TRUE(version.present);
    // Four words from major to last, matching the fixed fields: 1.0 from the upper half and 96.0
    // from the lower.
    EXPECT_EQ(std::vector<uint16_t>(version.file, version.file + 4), (std::vector<uint16_t>{1, 0, 96, 0}));
    EXPECT_EQ(std::vector<uint16_t>(version.product, version.product + 4), (std::vector<uint16_t>{6, 0, 96, 0}));
}

}  // namespace

#endif  // _WIN32
