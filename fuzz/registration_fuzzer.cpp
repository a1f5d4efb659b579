// The host's reader of registration properties over any file: the ELF section
// search, the ELF and PE export tables, and the decoding of the block, as the
// host runs them before loading a module. Whatever a reader accepts must lie
// inside the file and make sense.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/module_file.h"
#include "host/registration.h"

namespace {

[[noreturn]] void Broken(const std::string& what) {
    fprintf(stderr, "registration reader: %s\n", what.c_str());
    abort();
}

void Decode(const uint8_t* bytes, size_t size) {
    lumivex::RegistrationProperties p;
    std::string error;
    if (!lumivex::DecodeRegistrationProperties(bytes, size, &p, &error)) {
        if (error.empty()) Broken("a block was refused without a reason");
        return;
    }
    if (p.size != lumivex::RegistrationPropertiesSize || p.kind != "eFKT" || p.properties.size() != p.count)
        Broken("an accepted block breaks the rules it was checked against");
    size_t end = 10;
    for (const lumivex::RegistrationProperty& property : p.properties) {
        if (property.offset != end) Broken("a property does not follow the one before");
        end += property.StoredSize();
    }
    if (end != size) Broken("the properties do not fill the block");
    const std::vector<std::string> lines = lumivex::FormatRegistrationProperties(p);
    if (lines.size() != p.properties.size() + 1) Broken("the readable form lacks a property");
}

void CheckExports(bool read, const std::vector<lumivex::ModuleExport>& exports, const std::string& error) {
    if (!read && error.empty()) Broken("exports were refused without a reason");
    for (const lumivex::ModuleExport& e : exports)
        if (e.name.find('\0') != std::string::npos) Broken("an export name holds a NUL");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    std::string error;
    size_t offset = 0, length = 0;
    if (lumivex::FindElfSection(file, lumivex::RegistrationSectionName, &offset, &length, &error)) {
        if (offset > file.size() || length > file.size() - offset) Broken("the section found leaves the file");
        Decode(file.data() + offset, length);
    }
    std::vector<lumivex::ModuleExport> exports;
    error.clear();
    CheckExports(lumivex::ReadElfExports(file, &exports, &error), exports, error);
    exports.clear();
    error.clear();
    CheckExports(lumivex::ReadPeExports(file, &exports, &error), exports, error);
    // The block alone, as it would stand in a Windows module's resource.
    if (size >= lumivex::RegistrationPropertiesSize) Decode(data, lumivex::RegistrationPropertiesSize);
    return 0;
}
