# cmake -DOUTPUT=file.cpp -DFILES="a|b" -P embed.cmake: writes a C++ file that
# defines tool::StudioPageFiles(), each file's name and bytes.
string(REPLACE "|" ";" FILES "${FILES}")
set(body "")
set(entries "")
set(n 0)
foreach(path IN LISTS FILES)
  get_filename_component(name ${path} NAME)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND body "const unsigned char File${n}[] = {\n${bytes}0};\n")
  string(APPEND entries "        {\"${name}\", std::string(reinterpret_cast<const char*>(File${n}), ${size})},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by tool/studio/page/embed.cmake from the page's files; do not edit.
#include <map>
#include <string>

namespace tool {

namespace {
${body}
}  // namespace

const std::map<std::string, std::string>& StudioPageFiles() {
    static const std::map<std::string, std::string> files{
${entries}    };
    return files;
}

}  // namespace tool
")
file(RENAME ${OUTPUT}.new ${OUTPUT})
