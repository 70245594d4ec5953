#pragma once
// A test fixture holding the built plug-in as a host loads it: the binary
// opened, its entry point called, the effect created. Each test class closes
// the effect its own way in TearDown. KV_PLUGIN_PATH names the binary.
#include "vst2/host.h"

#include <gtest/gtest.h>

#include <string>

namespace kvtest {

class LoadedPlugin : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(library.open(KV_PLUGIN_PATH, error)) << error;
        effect = host.instantiate(library.entry());
        ASSERT_NE(effect, nullptr);
    }

    vst2host::Library library;
    vst2host::Host host;
    AEffect* effect = nullptr;
};

} // namespace kvtest
