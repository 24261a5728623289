#pragma once
// tools/sample-feed-server.py on a free port for the lifetime of the object.
#include <string>

#include "ChildServer.h"

class SampleServer : public ChildServer {
public:
    // On the given port (0: a free one).
    explicit SampleServer(int port = 0)
        : ChildServer({"python3", std::string(OBLAKIN_SOURCE_DIR) + "/tools/sample-feed-server.py", "--port",
                       std::to_string(port)}) {}
};
