// What the host reads from a module file before running any of its code: the
// raw registration block, and the names the file exports. Both kinds of
// module file are read here: 32-bit ELF (Linux) and PE (Windows).
#ifndef VERGISCOPE_HOST_MODULE_FILE_H
#define VERGISCOPE_HOST_MODULE_FILE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivex {

// An exported symbol of a module file. PE exports carry their ordinal; ELF
// dynamic symbols have none (0).
struct ModuleExport {
    std::string name;
    uint32_t ordinal = 0;
};

// The raw registration block of a module file, without running any of its code.
bool ReadRegistrationBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

// The symbols a module file exports by name: the defined global dynamic symbols
// of an ELF file, or the named entries of a PE export directory.
bool ReadModuleExports(const std::string& path, std::vector<ModuleExport>* exports, std::string* error);

// The version block of a module file: its fixed file information, as
// four 16-bit parts each ("1.0.96.0"). A Linux module carries none
// (present false); a Windows module without one is refused.
struct ModuleVersion {
    bool present = false;
    uint16_t file[4] = {0, 0, 0, 0};
    uint16_t product[4] = {0, 0, 0, 0};
};
bool ReadModuleVersion(const std::string& path, ModuleVersion* version, std::string* error);

// What a file is, for a message about one that is no module: "it is a PNG
// image", "it is text", "it is empty".
std::string DescribeFileKind(const std::vector<uint8_t>& file);

// Parsers over a whole file's bytes, for either format on any platform.
// FindElfSection gives the offset and size of a named section's bytes in the file.
bool FindElfSection(const std::vector<uint8_t>& file, const std::string& name, size_t* offset,
                    size_t* size, std::string* error);
bool ReadElfExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports,
                    std::string* error);
bool ReadPeExports(const std::vector<uint8_t>& file, std::vector<ModuleExport>* exports,
                   std::string* error);
// The data of a resource in a PE file's resource directory, found as the
// platform's resource functions find it: by type ("PIPL", or "#16" for a
// numbered type), by id, and in `language` if the resource has it, else in
// its first language.
bool FindPeResource(const std::vector<uint8_t>& file, const std::string& type, uint16_t id, uint16_t language,
                    std::vector<uint8_t>* data, std::string* error);

}  // namespace lumivex

#endif
