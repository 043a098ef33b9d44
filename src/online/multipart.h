// Multipart form bodies for uploads: the parts in their order and bytes between boundary lines. The
// boundary is the first of eight fixed texts that occurs in no part's data, so data cannot end a
// part early; names and content types come from the host's own constants and are never quoted.
#pragma once

#include <string>
#include <vector>

struct FormPart {
    std::string name;
    std::string data;
    // Empty for a plain field; otherwise the part is a file whose file name is its name.
    std::string contentType;
};

// True with both outputs replaced; false, outputs untouched, when every boundary occurs in the data
// or a name or content type would break its header line (a quote or a control byte).
bool buildMultipartBody(const std::vector<FormPart>& parts, std::string& body, std::string& contentType);
