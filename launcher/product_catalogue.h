#pragma once

#include "common/connection_profile.h"

#include <algorithm>
#include <string_view>

struct ProductRow {
    std::string_view key;
    ConnectionProfile profile;
    const ConnectionProfile* followUp; // a second file for a companion application, or none
};

// The rows in table order, for the lookup below and for the administrators' tool that lists and
// checks product codes.
const ProductRow* CatalogueBegin();
const ProductRow* CatalogueEnd();

// Looks productCode up, whole and case-sensitively: the keys are ASCII, so a code in UTF-16 or in
// bytes compares character by character. On a match profile is filled and followUp set to the
// row's follow-up profile or null. On no match nothing changes.
template <typename Char>
void LookUpProduct(std::basic_string_view<Char> productCode, ConnectionProfile& profile,
                   const ConnectionProfile*& followUp) {
    // No two keys are equal, so the first match is the only one.
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row) {
        if (std::equal(row->key.begin(), row->key.end(), productCode.begin(), productCode.end())) {
            profile = row->profile;
            followUp = row->followUp;
            return;
        }
    }
}
