#pragma once

#include <string_view>

// Where and under which name a published application is reached.
struct ConnectionProfile {
    std::string_view displayName; // also the connection file's name
    std::string_view appAlias;
    std::string_view serverHost;
    std::string_view serverPort; // decimal text: it is only ever written into the file
};

struct ProductRow {
    std::string_view key;
    ConnectionProfile profile;
    const ConnectionProfile* followUp; // a second file for a companion application, or none
};

// Looks productCode up, whole and case-sensitively. On a match the product code becomes the
// row's alias (the two are one value from then on), profile is filled and followUp set to the
// row's follow-up profile or null. On no match nothing changes.
void LookUpProduct(std::string_view& productCode, ConnectionProfile& profile,
                   const ConnectionProfile*& followUp);

// The rows in table order, for the administrators' tool that lists and checks product codes.
const ProductRow* CatalogueBegin();
const ProductRow* CatalogueEnd();
