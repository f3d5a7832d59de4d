#pragma once

// Stand-ins for launcher.exe in the ticket tests: as small as a Windows program can be.

#include <cstdint>
#include <string>

// A Windows program as its headers describe it, around body: a GUI program (subsystem 2) as the
// launcher is, or a console one (3) as ticket.exe is; with a section whose data ends at sectionEnd,
// when given, as a program cut short ends before its last section does.
inline std::string WindowsProgram(const std::string& body, int subsystem = 2, std::uint32_t sectionEnd = 0) {
    auto number = [](std::string& bytes, std::size_t at, std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    const std::size_t pe = 0x40, optional = pe + 24, sections = optional + 224;
    std::string bytes(sections + (sectionEnd != 0 ? 40 : 0), '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    number(bytes, 0x3C, pe, 4);
    bytes.replace(pe, 4, std::string("PE\0\0", 4));
    number(bytes, pe + 4, 0x14C, 2);                   // i386
    number(bytes, pe + 6, sectionEnd != 0 ? 1 : 0, 2); // sections
    number(bytes, pe + 20, 224, 2);                    // the optional header's size
    number(bytes, optional, 0x10B, 2);                 // PE32
    number(bytes, optional + 68, subsystem, 2);
    number(bytes, optional + 92, 16, 4); // data directories
    if (sectionEnd != 0) {
        number(bytes, sections + 16, sectionEnd - 0x200, 4); // its data's size
        number(bytes, sections + 20, 0x200, 4);              // and where it starts
    }
    return bytes + body;
}
