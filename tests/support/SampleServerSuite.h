#pragma once
// A test suite that shares one sample feed server: started before the suite's first test and
// ended after its last. Base is the suite's own fixture (testing::Test, or one built on it).
#include <gtest/gtest.h>

#include <memory>

#include "SampleServer.h"

template <class Base = testing::Test>
class SampleServerSuite : public Base {
protected:
    static void SetUpTestSuite() {
        Base::SetUpTestSuite();
        server_ = std::make_unique<SampleServer>();
    }
    static void TearDownTestSuite() {
        server_.reset();
        Base::TearDownTestSuite();
    }
    inline static std::unique_ptr<SampleServer> server_;
};
