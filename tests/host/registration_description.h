// The registration properties as resources/registration_properties.def describes
// them, read through the table's macros, and the bytes that description stands
// for, encoded here independently of the build's generator.
#ifndef VERGISCOPE_TESTS_HOST_REGISTRATION_DESCRIPTION_H
#define VERGISCOPE_TESTS_HOST_REGISTRATION_DESCRIPTION_H

#include <cstdint>
#include <string>
#include <vector>

namespace registration_test {

// Turns the property table into a list of descriptions and then into the byte block they stand
// for. The .def file is included twice, with the same macros given other meanings:
// DescribedProperties makes list entries of the property lines, DescribedRegistrationHeader takes
// only the header words and the vendor. DescribedBytes joins the two, calling DescribedData for
// the data of each property and adding the heads and the padding itself. The Form of a property
// decides which of its fields are read and how they are encoded.
enum class Form { Code, CountedText, ZeroEndedText, U32, U16, U16Pair };

struct DescribedProperty {
    const char* key;
    Form form;
    // Null for the number forms, so it may be read only after the form has been checked, as
    // DescribedData does.
    const char* text;  // Code and the two text forms
    uint32_t first;    // the numbers
    uint32_t second;
};

struct DescribedHeader {
    uint32_t word = 0;
    uint32_t longWord = 0;
    std::string vendor;
};

// The header and vendor lines expand to nothing here and each property line to one initialiser
// with its comma, so list order is table order. The list is static, so the returned reference
// stays valid.
inline const std::vector<DescribedProperty>& DescribedProperties() {
#define LVX_REGISTRATION_HEADER(word, longWord)
#define LVX_REGISTRATION_VENDOR(code)
#define LVX_PROPERTY_CODE(key, code) {#key, Form::Code, code, 0, 0},
#define LVX_PROPERTY_PSTRING(key, text) {#key, Form::CountedText, text, 0, 0},
#define LVX_PROPERTY_CSTRING(key, text) {#key, Form::ZeroEndedText, text, 0, 0},
#define LVX_PROPERTY_U32(key, number) {#key, Form::U32, nullptr, number, 0},
#define LVX_PROPERTY_U16(key, number) {#key, Form::U16, nullptr, number, 0},
#define LVX_PROPERTY_U16_PAIR(key, a, b) {#key, Form::U16Pair, nullptr, a, b},
    static const std::vector<DescribedProperty> properties = {
#include "resources/registration_properties.def"
    };
#undef LVX_REGISTRATION_HEADER
#undef LVX_REGISTRATION_VENDOR
#undef LVX_PROPERTY_CODE
#undef LVX_PROPERTY_PSTRING
#undef LVX_PROPERTY_CSTRING
#undef LVX_PROPERTY_U32
#undef LVX_PROPERTY_U16
#undef LVX_PROPERTY_U16_PAIR
    return properties;
}

// The counterpart of DescribedProperties: property lines vanish, and the header lines become
// assignments to the local variable.
inline DescribedHeader DescribedRegistrationHeader() {
    DescribedHeader header;
#define LVX_REGISTRATION_HEADER(w, l) header.word = w; header.longWord = l;
#define LVX_REGISTRATION_VENDOR(code) header.vendor = code;
#define LVX_PROPERTY_CODE(key, code)
#define LVX_PROPERTY_PSTRING(key, text)
#define LVX_PROPERTY_CSTRING(key, text)
#define LVX_PROPERTY_U32(key, number)
#define LVX_PROPERTY_U16(key, number)
#define LVX_PROPERTY_U16_PAIR(key, a, b)
#include "resources/registration_properties.def"
#undef LVX_REGISTRATION_HEADER
#undef LVX_REGISTRATION_VENDOR
#undef LVX_PROPERTY_CODE
#undef LVX_PROPERTY_PSTRING
#undef LVX_PROPERTY_CSTRING
#undef LVX_PROPERTY_U32
#undef LVX_PROPERTY_U16
#undef LVX_PROPERTY_U16_PAIR
    return header;
}

inline void PutU16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// Low half first: 0x80E00 becomes 00 0E 08 00.
inline void PutU32(std::vector<uint8_t>* out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// Most significant byte first character, stored little-endian.
inline void PutCode(std::vector<uint8_t>* out, const std::string& code) {
    // Counts down from 3 to 0, so "kind" is stored as 64 6E 69 6B; at() throws for a code shorter
    // than four characters.
    for (size_t i = 4; i-- > 0;) out->push_back(static_cast<uint8_t>(code.at(i)));
}

// The data of one described property, padding excluded.
inline std::vector<uint8_t> DescribedData(const DescribedProperty& p) {
    std::vector<uint8_t> data;
    switch (p.form) {
        case Form::Code:
            PutCode(&data, p.text);
            break;
        case Form::CountedText: {
            const std::string text = p.text;
            data.push_back(static_cast<uint8_t>(text.size()));
            data.insert(data.end(), text.begin(), text.end());
            // The count byte is part of the even length: 10 characters plus 1 make 11 and get a
            // zero, 7 plus 1 make 8 and get none.
            if (data.size() % 2) data.push_back(0);
            break;
        }
        case Form::ZeroEndedText: {
            const std::string text = p.text;
            data.assign(text.begin(), text.end());
            // At least one zero is written even when the text already fills a multiple of 4:
            // "main" grows to 8 bytes.
            do data.push_back(0); while (data.size() % 4);
            break;
        }
        case Form::U32:
            PutU32(&data, p.first);
            break;
        case Form::U16:
            PutU16(&data, p.first);
            break;
        case Form::U16Pair:
            PutU16(&data, p.first);
            PutU16(&data, p.second);
            break;
    }
    return data;
}

// The whole block the description stands for.
inline std::vector<uint8_t> DescribedBytes() {
    const DescribedHeader header = DescribedRegistrationHeader();
    const std::vector<DescribedProperty>& properties = DescribedProperties();
    std::vector<uint8_t> bytes;
    PutU16(&bytes, header.word);
    PutU32(&bytes, header.longWord);
    PutU32(&bytes, static_cast<uint32_t>(properties.size()));
    for (const DescribedProperty& p : properties) {
        const std::vector<uint8_t> data = DescribedData(p);
        PutCode(&bytes, header.vendor);
        PutCode(&bytes, p.key);
        PutU32(&bytes, 0);
        // The length leaves out the padding appended below, so a reader must round it up itself: 2
        // data bytes are recorded as 2 and take 4.
        PutU32(&bytes, static_cast<uint32_t>(data.size()));
        bytes.insert(bytes.end(), data.begin(), data.end());
        bytes.insert(bytes.end(), (4 - data.size() % 4) % 4, 0);  // to a multiple of 4 within the property
    }
    return bytes;
}

}  // namespace registration_test

#endif
