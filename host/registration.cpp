// Decoding and printing a module's registration properties, through one table
// of the property keys the host knows.
#include "host/registration.h"

#include <cstdio>
#include <set>

#include "host/little_endian.h"

namespace lumivex {

using littleendian::U16;
using littleendian::U32;

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// A length-prefixed text: one byte holding the number of characters, the
// characters, and one zero byte when that is needed to make the length even.
bool DecodeCountedText(const RegistrationProperty& p, std::string* text, std::string* error) {
    const std::vector<uint8_t>& d = p.data;
    if (d.empty()) {
        *error = "property " + p.key + " holds no text";
        return false;
    }
    // The length is a single byte, so a text has at most 255 characters.
    size_t characters = d[0];
    size_t used = 1 + characters;
    // "Blur" uses 1 + 4 = 5 bytes and is stored in 6, with a zero at the end; a text of three
    // characters uses 4 and gets no zero.
    size_t expected = used + (used % 2);
    if (used > d.size()) {
        *error = "the text of property " + p.key + " claims " + std::to_string(characters) +
                 " characters, more than its " + std::to_string(d.size()) + " bytes hold";
        return false;
    }
    // The size test must come first: d[used] is read only when the data is exactly one byte longer
    // than the text.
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
    // An end of 0 is an empty name, and an end at the data's size means that no zero byte was
    // found.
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

// The width is 2 or 4. The size is checked before the bytes are read, and *value stays as it was
// on failure.
bool DecodeNumber(const RegistrationProperty& p, size_t width, uint32_t* value, std::string* error) {
    if (p.data.size() != width) {
        *error = "property " + p.key + " is " + std::to_string(p.data.size()) + " bytes, not " +
                 std::to_string(width);
        return false;
    }
    *value = width == 2 ? U16(p.data.data()) : U32(p.data.data());
    return true;
}

// Keeps text taken from a module file on one line and unambiguous in messages: a quote, a
// backslash and bytes outside 32 to 126 become \xNN, so a newline reads \x0A.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // A plain char may be signed, which would make bytes above 127 negative and print them
        // with too many digits.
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

// --- The keys the host knows -------------------------------------------------------------

using Properties = RegistrationProperties;

// The field is a template argument, so each use in the table is a plain function with the
// signature that KnownKey::decode expects.
template <std::string Properties::*field>
bool CountedText(const RegistrationProperty& p, Properties* out, std::string* error) {
    return DecodeCountedText(p, &(out->*field), error);
}

template <std::string Properties::*field>
bool ZeroEndedText(const RegistrationProperty& p, Properties* out, std::string* error) {
    return DecodeZeroEndedText(p, &(out->*field), error);
}

template <uint32_t Properties::*field>
bool Number32(const RegistrationProperty& p, Properties* out, std::string* error) {
    return DecodeNumber(p, 4, &(out->*field), error);
}

// The code is stored low byte first, so "eFKT" stands in the file as the bytes 54 4B 46 65. When
// the size is wrong, kind is set from 0, and the false result tells the caller to stop.
bool Kind(const RegistrationProperty& p, Properties* out, std::string* error) {
    uint32_t number = 0;
    bool ok = DecodeNumber(p, 4, &number, error);
    out->kind = FourCharCodeText(number);
    return ok;
}

// The low half comes first in the file, so it goes to esvr[0]: the bytes 0D 00 1C 00 give 13, 28.
bool Esvr(const RegistrationProperty& p, Properties* out, std::string* error) {
    uint32_t number = 0;
    bool ok = DecodeNumber(p, 4, &number, error);
    out->esvr[0] = static_cast<uint16_t>(number & 0xFFFF);
    out->esvr[1] = static_cast<uint16_t>(number >> 16);
    return ok;
}

bool Einf(const RegistrationProperty& p, Properties* out, std::string* error) {
    uint32_t number = 0;
    bool ok = DecodeNumber(p, 2, &number, error);
    out->einf = static_cast<uint16_t>(number);
    return ok;
}

// One row ties a key to how it is checked, decoded and shown.
struct KnownKey {
    const char* key;
    bool required;  // a block without it is refused
    bool (*decode)(const RegistrationProperty& p, Properties* out, std::string* error);
    std::string (*print)(const Properties& r);  // the decoded value as `inspect` shows it
};

// A new row is enough to have a key decoded and printed. A key without a row is still kept in the
// properties and is printed as hex bytes.
const KnownKey KnownKeys[] = {
    {"kind", true, Kind, [](const Properties& r) { return r.kind + (r.kind == "eFKT" ? " (an effect)" : ""); }},
    {"name", true, CountedText<&Properties::name>, [](const Properties& r) { return Quoted(r.name) + " (name)"; }},
    {"catg", false, CountedText<&Properties::category>,
     [](const Properties& r) { return Quoted(r.category) + " (category)"; }},
    {"wx86", true, ZeroEndedText<&Properties::entryPoint>,
     [](const Properties& r) { return Quoted(r.entryPoint) + " (entry point)"; }},
    {"ePVR", false, Number32<&Properties::epvr>, [](const Properties& r) { return std::to_string(r.epvr); }},
    {"eSVR", false, Esvr,
     [](const Properties& r) { return std::to_string(r.esvr[0]) + ", " + std::to_string(r.esvr[1]); }},
    {"eVER", false, Number32<&Properties::version>,
     [](const Properties& r) { return Hex(r.version) + " (" + std::to_string(r.version) + ", version)"; }},
    {"eINF", false, Einf, [](const Properties& r) { return std::to_string(r.einf); }},
    {"eGLO", false, Number32<&Properties::eglo>, [](const Properties& r) { return Hex(r.eglo); }},
    {"eMNA", false, CountedText<&Properties::secondName>,
     [](const Properties& r) { return Quoted(r.secondName) + " (second name)"; }},
    {"lvRS", false, Number32<&Properties::lvrs>, [](const Properties& r) { return std::to_string(r.lvrs); }},
};

const KnownKey* FindKnownKey(const std::string& key) {
    for (const KnownKey& k : KnownKeys)
        if (key == k.key) return &k;
    return nullptr;
}

}  // namespace

// The shifts run 24, 16, 8, 0, so 0x65464B54 gives "eFKT". The result has four characters, which
// may include zero bytes.
std::string FourCharCodeText(uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[static_cast<size_t>(i)] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

// The step through unsigned char stops a byte above 127 from sign-extending over the other
// characters. A shorter text leaves the low bytes zero: "ab" gives 0x61620000.
uint32_t FourCharCodeValue(const std::string& text) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4 && i < text.size(); ++i) {
        code |= static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << (24 - 8 * i);
    }
    return code;
}

// Six bytes of data take 16 + 6 + 2 = 24. The outer remainder turns a padding of 4 into 0 when the
// data already ends on a multiple of 4.
size_t RegistrationProperty::StoredSize() const {
    return RegistrationPropertyHeadSize + data.size() + (4 - data.size() % 4) % 4;
}

// The pointer leads into the properties vector and holds only while that vector is unchanged; it
// is null when the key is absent.
const RegistrationProperty* RegistrationProperties::Find(const std::string& key) const {
    for (const RegistrationProperty& p : properties) {
        if (p.key == key) return &p;
    }
    return nullptr;
}

// Works in two passes: first the block is split into properties and its layout checked, then the
// known keys are decoded into fields. On failure *out may be left partly filled, so it is
// meaningful only after a true result.
bool DecodeRegistrationProperties(const uint8_t* bytes, size_t size, RegistrationProperties* out,
                                  std::string* error) {
    *out = RegistrationProperties();
    // This comes before the header is read, so the fixed offsets below lie inside the block.
    if (size != RegistrationPropertiesSize) {
        *error = "the registration properties are " + std::to_string(size) + " bytes, not " +
                 std::to_string(RegistrationPropertiesSize);
        return false;
    }
    out->size = size;
    out->headerWord = U16(bytes);
    out->headerLong = U32(bytes + 2);
    out->count = U32(bytes + 6);

    // The header takes 2 + 4 + 4 bytes. From here on the position leaves remainder 2 when divided
    // by 4, because each stored property is a multiple of 4 long. The accepted size, 258, has the
    // same remainder, so padding cannot carry the position past the end and size - at cannot wrap.
    // A different accepted size would have to keep that remainder.
    size_t at = 10;
    std::set<std::string> seen;
    // The count comes from the file, but a huge one cannot run on: each property takes at least 16
    // of the 248 bytes after the header, so the sixteenth head is refused at the latest.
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
        // Compared with the bytes that remain, not added to the position, since a length near the
        // 32-bit limit could wrap a sum where size_t is 32 bits.
        if (length > size - dataAt) {
            *error = which + " (" + Quoted(p.key) + " at byte " + std::to_string(at) + ") claims " +
                     std::to_string(length) + " bytes of data, past the end of the " + std::to_string(size) +
                     "-byte block";
            return false;
        }
        p.data.assign(bytes + dataAt, bytes + dataAt + length);
        // Keys must be unique whatever their vendor, because each known key fills a single field
        // and Find returns the first match.
        if (!seen.insert(p.key).second) {
            *error = "property " + Quoted(p.key) + " appears twice";
            return false;
        }
        // Must come before the move below, which takes the data that StoredSize measures.
        at += p.StoredSize();
        out->properties.push_back(std::move(p));
    }
    // Catches a count that is too small: the properties read were sound, but bytes are left over
    // after the last one.
    if (at != size) {
        *error = "the block announces " + std::to_string(out->count) + " properties, which end at byte " +
                 std::to_string(at) + " of " + std::to_string(size);
        return false;
    }

    // Missing keys are reported before values are decoded, so the kind test below does not run on
    // a kind that was never set.
    for (const KnownKey& k : KnownKeys) {
        if (k.required && out->Find(k.key) == nullptr) {
            *error = std::string("the registration properties have no ") + k.key + " property";
            return false;
        }
    }
    for (const RegistrationProperty& p : out->properties) {
        const KnownKey* known = FindKnownKey(p.key);
        if (known != nullptr && !known->decode(p, out, error)) return false;
    }
    if (out->kind != "eFKT") {
        *error = "the module is not an effect: its kind is " + Quoted(out->kind) + ", not \"eFKT\"";
        return false;
    }
    return true;
}

bool ReadRegistrationProperties(const std::string& path, RegistrationProperties* out, std::string* error) {
    std::vector<uint8_t> bytes;
    if (!ReadRegistrationBytes(path, &bytes, error)) return false;
    // The decoder's reasons do not name the file, so they are collected apart and given the path.
    // The messages of the two file readers are passed on as they come.
    std::string why;
    if (!DecodeRegistrationProperties(bytes.data(), bytes.size(), out, &why)) {
        *error = path + ": " + why;
        return false;
    }
    std::vector<ModuleExport> exports;
    if (!ReadModuleExports(path, &exports, error)) return false;
    // The names must match exactly, including case. *out is already filled at this point, even if
    // no export matches.
    for (const ModuleExport& e : exports) {
        if (e.name == out->entryPoint) return true;
    }
    std::string names;
    for (const ModuleExport& e : exports) names += (names.empty() ? "" : ", ") + e.name;
    *error = path + ": the entry point " + Quoted(out->entryPoint) + " named by the registration properties is not " +
             "exported by the module (exports: " + (names.empty() ? "none" : names) + ")";
    return false;
}

// Known keys are printed from the decoded fields and not from the stored bytes, so the argument
// should come from a successful decode.
std::vector<std::string> FormatRegistrationProperties(const RegistrationProperties& r) {
    std::vector<std::string> lines;
    lines.push_back("registration properties: " + std::to_string(r.size) + " bytes, header " +
                    std::to_string(r.headerWord) + " " + std::to_string(r.headerLong) + ", " +
                    std::to_string(r.properties.size()) + " properties");
    for (const RegistrationProperty& p : r.properties) {
        const KnownKey* known = FindKnownKey(p.key);
        std::string value = known != nullptr ? known->print(r) : HexBytes(p.data);
        // In an accepted block the offset and size have at most three digits, so the text is at
        // most 28 characters and fits.
        char place[48];
        std::snprintf(place, sizeof place, "  at %zu, %zu bytes, vendor ", p.offset, p.data.size());
        lines.push_back("  " + Printable(p.key) + place + Printable(p.vendor) + ": " + value);
    }
    return lines;
}

}  // namespace lumivex
