#pragma once
// One answer of the bridge to one request, from the handler through the server to the log.
#include <string>
#include <utility>
#include <vector>

struct Answer {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // further header fields
    std::string note;  // for the log, never sent: why a request failed, or why an old forecast stood in
};
