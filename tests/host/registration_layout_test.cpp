// The registration properties the module carries: the layout the host expects,
// the bytes of the description they are built from, and what the host reads
// back from the module file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/module_loader.h"
#include "host/registration.h"
#include "plugin/records.h"
#include "tests/host/registration_description.h"

namespace {

using registration_test::DescribedBytes;
using registration_test::DescribedProperties;

// Checks the 258-byte registration block from three sides: against a table of fixed offsets,
// against the bytes made from the description, and through the host's own decoder.
// ExpectFixedLayout holds the layout rules and is run on both the described bytes and the
// module's, so a failure in one test but not the other tells which side moved. Walk finds the
// properties from the length fields, and its result is compared with kFixedLayout. The later tests
// use the host's functions for decoding, formatting and listing exports.
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened before its shift, so the top one cannot run into the sign bit of an
    // int; at() throws beyond the end.
    return static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<uint32_t>(b.at(at + 2)) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

// A four-character code in reading order, from its byte-reversed storage.
std::string CodeAt(const std::vector<uint8_t>& b, size_t at) {
    return std::string{static_cast<char>(b.at(at + 3)), static_cast<char>(b.at(at + 2)),
                       static_cast<char>(b.at(at + 1)), static_cast<char>(b.at(at))};
}

// Where each property starts and how long its data is, from the fixed layout.
struct FixedProperty {
    const char* key;
    // Counted from the start of the block to the property's vendor code; its data begins 16 bytes
    // later.
    size_t offset;
    // Data bytes without the padding that rounds them up to a multiple of 4.
    uint32_t length;
};
// Each offset is the one before plus 16 for the head plus the padded length: 30 + 16 + 12 = 58,
// and after eINF 166 + 16 + 2 + 2 = 186.
const FixedProperty kFixedLayout[] = {
    {"kind", 10, 4},  {"name", 30, 12},  {"catg", 58, 8},  {"wx86", 82, 8},
    {"ePVR", 106, 4}, {"eSVR", 126, 4},  {"eVER", 146, 4}, {"eINF", 166, 2},
    {"eGLO", 186, 4}, {"eMNA", 206, 16}, {"lvRS", 238, 4},
};

struct WalkedProperty {
    std::string vendor;
    std::string key;
    size_t offset;
    uint32_t length;
};

// Walks the block by the length fields and the padding rule, the way the host
// does; returns where the walk ends.
size_t Walk(const std::vector<uint8_t>& b, std::vector<WalkedProperty>* walked) {
    const uint32_t count = U32At(b, 6);
    size_t at = 10;
    // Stops at a head that would not fit, so a count that is too high cannot make the walk read
    // beyond the block.
    for (uint32_t i = 0; i < count && at + 16 <= b.size(); ++i) {
        const uint32_t length = U32At(b, at + 12);
        walked->push_back(WalkedProperty{CodeAt(b, at), CodeAt(b, at + 4), at, length});
        // The outer % 4 turns a padding of 4 into 0 when the length is already a multiple of 4.
        at += 16 + length + (4 - length % 4) % 4;
    }
    return at;
}

// Everything the fixed layout says about a block, checked on `b`.
void ExpectFixedLayout(const std::vector<uint8_t>& b) {
    // Fatal, because the checks below index the block directly, up to its last bytes.
    ASSERT_EQ(b.size(), 258u);
    EXPECT_EQ(b[0] | (b[1] << 8), 1);
    EXPECT_EQ(U32At(b, 2), 0u);
    EXPECT_EQ(U32At(b, 6), 11u);

    std::vector<WalkedProperty> walked;
    EXPECT_EQ(Walk(b, &walked), 258u) << "the walk must end at the end of the block";
    ASSERT_EQ(walked.size(), std::size(kFixedLayout));
    for (size_t i = 0; i < walked.size(); ++i) {
        SCOPED_TRACE(kFixedLayout[i].key);
        EXPECT_EQ(walked[i].key, kFixedLayout[i].key);
        EXPECT_EQ(walked[i].offset, kFixedLayout[i].offset);
        EXPECT_EQ(walked[i].length, kFixedLayout[i].length);
        EXPECT_EQ(walked[i].vendor, "QLWN");
        EXPECT_EQ(U32At(b, walked[i].offset + 8), 0u);
    }

    // Codes are stored byte-reversed: the key kind reads 64 6E 69 6B.
    const uint8_t kindKey[] = {0x64, 0x6E, 0x69, 0x6B};
    // 14 is the first property at 10 plus the 4 bytes of its vendor code; its data follows the
    // 16-byte head, at 26.
    EXPECT_EQ(std::memcmp(&b[14], kindKey, 4), 0);
    EXPECT_EQ(CodeAt(b, 26), "eFKT");

    // eINF: length 2, yet 20 bytes with its head and two padding bytes.
    EXPECT_EQ(U32At(b, 166 + 12), 2u);
    EXPECT_EQ(walked[8].offset - walked[7].offset, 20u);
    // The OR is 0 only if all four bytes are: the two data bytes and the two of padding.
    EXPECT_EQ(b[182] | b[183] | b[184] | b[185], 0);

    // name: 12 = length byte 10, ten characters, one zero byte to make it even.
    EXPECT_EQ(b[30 + 16], 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[30 + 17]), 10), "Vergiscope");
    EXPECT_EQ(b[30 + 27], 0);
    // catg and eMNA: an odd count of characters, so no zero byte is needed.
    EXPECT_EQ(b[58 + 16], 7);
    // The stored length includes the count byte.
    EXPECT_EQ(U32At(b, 58 + 12), 1u + 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[58 + 17]), 7), "Channel");
    EXPECT_EQ(b[206 + 16], 15);
    EXPECT_EQ(U32At(b, 206 + 12), 1u + 15u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[206 + 17]), 15), "QNLW Vergiscope");

    // wx86: "main" and four zero bytes.
    const uint8_t entry[] = {'m', 'a', 'i', 'n', 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[82 + 16], entry, 8), 0);
    // eSVR: 0C 00 0B 00; eVER: the version global set-up reports.
    const uint8_t esvr[] = {0x0C, 0x00, 0x0B, 0x00};
    EXPECT_EQ(std::memcmp(&b[126 + 16], esvr, 4), 0);
    EXPECT_EQ(U32At(b, 146 + 16), VergiscopeVersion);
    // These values too sit 16 bytes into their properties; the last, at 238 + 16 = 254, takes the
    // final four bytes of the block.
    EXPECT_EQ(U32At(b, 106 + 16), 2u);
    EXPECT_EQ(U32At(b, 186 + 16), 0u);
    EXPECT_EQ(U32At(b, 238 + 16), 0u);
}

std::vector<uint8_t> ModuleBytes() {
    std::vector<uint8_t> bytes;
    std::string error;
    // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(lumivex::ReadRegistrationBytes(lumivex::DefaultModulePath(), &bytes, &error)) << error;
    return bytes;
}

TEST(RegistrationLayout, TheDescriptionGivesTheFixedLayout) {
    ExpectFixedLayout(DescribedBytes());
}

TEST(RegistrationLayout, TheModuleFileCarriesTheFixedLayout) {
    ExpectFixedLayout(ModuleBytes());
}

TEST(RegistrationLayout, TheModuleFileCarriesExactlyTheDescribedBytes) {
    const std::vector<uint8_t> module = ModuleBytes();
    const std::vector<uint8_t> described = DescribedBytes();
    // Equal sizes are required first, since the loop indexes both with one counter.
    ASSERT_EQ(module.size(), described.size());
    for (size_t i = 0; i < module.size(); ++i) {
        EXPECT_EQ(module[i], described[i]) << "byte " << i;
    }
}

TEST(RegistrationLayout, EachDescribedPropertyLandsWhereTheWalkFindsIt) {
    const std::vector<uint8_t> module = ModuleBytes();
    std::vector<WalkedProperty> walked;
    Walk(module, &walked);
    const auto& described = DescribedProperties();
    ASSERT_EQ(walked.size(), described.size());
    for (size_t i = 0; i < described.size(); ++i) {
        SCOPED_TRACE(described[i].key);
        const std::vector<uint8_t> data = registration_test::DescribedData(described[i]);
        EXPECT_EQ(walked[i].key, described[i].key);
        // The lengths must agree before the bytes are compared, since std::equal reads as many
        // from the module as the description has.
        ASSERT_EQ(walked[i].length, data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), module.begin() + static_cast<long>(walked[i].offset + 16)));
    }
}

TEST(RegistrationRead, TheHostDecodesTheModuleFile) {
    lumivex::RegistrationProperties r;
    std::string error;
    ASSERT_TRUE(lumivex::ReadRegistrationProperties(lumivex::DefaultModulePath(), &r, &error)) << error;
    EXPECT_EQ(r.size, 258u);
    EXPECT_EQ(r.headerWord, 1);
    EXPECT_EQ(r.headerLong, 0u);
    EXPECT_EQ(r.count, 11u);
    EXPECT_EQ(r.kind, "eFKT");
    EXPECT_EQ(r.name, "Vergiscope");
    EXPECT_EQ(r.category, "Channel");
    EXPECT_EQ(r.entryPoint, "main");
    EXPECT_EQ(r.epvr, 2u);
    // The four bytes 0C 00 0B 00 come back as two 16-bit numbers, low byte first.
    EXPECT_EQ(r.esvr[0], 12);
    EXPECT_EQ(r.esvr[1], 11);
    EXPECT_EQ(r.version, VergiscopeVersion);
    EXPECT_EQ(r.einf, 0);
    EXPECT_EQ(r.eglo, 0u);
    EXPECT_EQ(r.secondName, "QNLW Vergiscope");
    EXPECT_EQ(r.lvrs, 0u);
    ASSERT_EQ(r.properties.size(), std::size(kFixedLayout));
    for (size_t i = 0; i < r.properties.size(); ++i) {
        EXPECT_EQ(r.properties[i].key, kFixedLayout[i].key);
        EXPECT_EQ(r.properties[i].offset, kFixedLayout[i].offset);
        EXPECT_EQ(r.properties[i].data.size(), kFixedLayout[i].length);
        EXPECT_EQ(r.properties[i].vendor, "QLWN");
    }
}

TEST(RegistrationRead, FormattedLinesNameEveryPropertyAndItsValue) {
    lumivex::RegistrationProperties r;
    std::string error;
    ASSERT_TRUE(lumivex::ReadRegistrationProperties(lumivex::DefaultModulePath(), &r, &error)) << error;
    const std::vector<std::string> lines = lumivex::FormatRegistrationProperties(r);
    // One summary line and one for each of the 11 properties.
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_NE(lines[0].find("258 bytes"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("11 properties"), std::string::npos) << lines[0];
    // In the order of kFixedLayout, as the loop pairs values[i] with line i + 1.
    const char* values[] = {"eFKT", "\"Vergiscope\"", "\"Channel\"", "\"main\"", ": 2",
                            "12, 11", "0x80E00", ": 0", ": 0x0", "\"QNLW Vergiscope\"", ": 0"};
    for (size_t i = 0; i < std::size(kFixedLayout); ++i) {
        const std::string& line = lines[i + 1];
        EXPECT_EQ(line.rfind(std::string("  ") + kFixedLayout[i].key, 0), 0u) << line;
        EXPECT_NE(line.find("at " + std::to_string(kFixedLayout[i].offset)), std::string::npos) << line;
        EXPECT_NE(line.find(values[i]), std::string::npos) << line;
    }
}

TEST(ModuleExports, OnlyMainIsExported) {
    std::vector<lumivex::ModuleExport> exports;
    std::string error;
    ASSERT_TRUE(lumivex::ReadModuleExports(lumivex::DefaultModulePath(), &exports, &error)) << error;
    // Exactly one, so a second symbol exported by accident fails the test even though main is
    // present.
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].name, "main");
#ifdef _WIN32
    EXPECT_EQ(exports[0].ordinal, 1u);
#endif
}

}  // namespace
