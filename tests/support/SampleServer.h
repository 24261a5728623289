#pragma once
// tools/sample-feed-server.py on a free port for the lifetime of the object.
#include <string>

#include "ChildServer.h"

class SampleServer : public ChildServer {
public:
    SampleServer()
        : ChildServer({"python3", std::string(OBLAKIN_SOURCE_DIR) + "/tools/sample-feed-server.py", "--port", "0"}) {}
};
