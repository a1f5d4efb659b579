// Reading a module's registration properties from its file, before any of its
// code runs, the way the host learns what a module is and which function to call.
//
// The properties are one block of bytes: a 16-bit number, a 32-bit number, the
// 32-bit number of properties, then the properties one after another, each a
// vendor code, a key, a 32-bit zero, the 32-bit length of its data, the data and
// zero bytes up to the next multiple of 4. On Windows the block is the resource
// of type "PIPL", id 16000 (read through the platform's resource functions with
// the file mapped as data); in a Linux module it is the ELF section ".lvx.pipl"
// (read by parsing the file). Either way the entry-point name the block gives
// must be an export of the module file, which is checked without loading it for
// execution: in the ELF dynamic symbol table or in the PE export directory.
#ifndef VERGISCOPE_HOST_REGISTRATION_H
#define VERGISCOPE_HOST_REGISTRATION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module_file.h"

namespace lumivex {

// Where the registration properties sit in a module file.
constexpr const char* RegistrationResourceType = "PIPL";
constexpr uint16_t RegistrationResourceId = 16000;
constexpr uint16_t RegistrationResourceLanguage = 1033;  // U.S. English
constexpr const char* RegistrationSectionName = ".lvx.pipl";
// The only size the host accepts.
constexpr size_t RegistrationPropertiesSize = 258;
// The size of a property ahead of its data: vendor, key, zero, length.
constexpr size_t RegistrationPropertyHeadSize = 16;

// A four-character code is stored as a little-endian 32-bit number whose most
// significant byte is the first character. These turn the number into the
// characters in reading order and back.
std::string FourCharCodeText(uint32_t code);
uint32_t FourCharCodeValue(const std::string& text);  // text of exactly 4 characters

// One property as stored.
struct RegistrationProperty {
    size_t offset = 0;          // where its head starts, from the start of the block
    std::string vendor;         // e.g. "QLWN"
    std::string key;            // e.g. "kind"
    uint32_t reserved = 0;      // the 32-bit number after the key
    std::vector<uint8_t> data;  // exactly `length` bytes, padding excluded
    size_t StoredSize() const;  // head, data and padding
};

// The decoded block. Every property is kept, in order, with its key; the ones
// the host knows are also decoded into the fields below.
struct RegistrationProperties {
    size_t size = 0;             // bytes in the block
    uint16_t headerWord = 0;     // the leading 16-bit number
    uint32_t headerLong = 0;     // the 32-bit number after it
    uint32_t count = 0;          // the number of properties the block announces
    std::vector<RegistrationProperty> properties;

    std::string kind;            // kind: "eFKT" for an effect
    std::string name;            // name: the name shown to the user
    std::string category;        // catg: where the host lists the effect
    std::string entryPoint;      // wx86: the exported function to call
    uint32_t epvr = 0;           // ePVR
    uint16_t esvr[2] = {0, 0};   // eSVR: two 16-bit numbers, in stored order
    uint32_t version = 0;        // eVER: the version global set-up reports
    uint16_t einf = 0;           // eINF
    uint32_t eglo = 0;           // eGLO
    std::string secondName;      // eMNA
    uint32_t lvrs = 0;           // lvRS

    const RegistrationProperty* Find(const std::string& key) const;
};

// Decodes a block of registration properties. Refuses (false, with the reason in
// *error) a block that is not RegistrationPropertiesSize bytes, whose properties
// do not fill it exactly in the number it announces, whose lengths run past its
// end, that repeats a key, that lacks kind, name or wx86, that is not an effect,
// or whose known properties have data of the wrong form.
bool DecodeRegistrationProperties(const uint8_t* bytes, size_t size, RegistrationProperties* out,
                                  std::string* error);

// Reads and decodes the registration block of a module file and checks that its
// entry point is exported. On failure says why, naming the file, in *error.
bool ReadRegistrationProperties(const std::string& path, RegistrationProperties* out,
                                std::string* error);

// Readable lines, one per property (with its key, place and length) after a
// line about the whole block.
std::vector<std::string> FormatRegistrationProperties(const RegistrationProperties& properties);

}  // namespace lumivex

#endif
