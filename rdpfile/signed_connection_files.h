#pragma once

#include "common/connection_profile.h"
#include "rdpfile/connection_file.h"

#include <cstddef>
#include <string_view>

// A connection file signed when the executable was built, for a build given a signing
// certificate: the client then trusts it without asking. UTF-16LE with a byte-order mark.
struct SignedConnectionFile {
    ConnectionProfile profile;
    std::string_view bytes;
};

// Generated at build time, one entry per distinct profile of the catalogue.
extern const SignedConnectionFile kSignedConnectionFiles[];
extern const std::size_t kSignedConnectionFileCount;

// The signed file made for profile. The build makes one for every profile the launcher writes;
// without one, the program ends with "File not found" rather than write an unsigned file.
std::string_view SignedConnectionFileOf(const ConnectionProfile& profile);

void PutSignedConnectionFile(OutputBuffer& out, std::string_view signedFile);
