#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/CNpapiHost.h"
#include "tests/support/FreshConfigHome.h"

// The one browser of a test process: the plug-in keeps process-wide state
// (its copy of the browser table, method identifiers, the key service), as
// in a real browser, so every test of the process shares one host. It loads
// the installed plug-in named by QOMET_PLUGIN and initialises it once.
class PluginHost {
public:
    static CNpapiHost& Get();
};

// A page with the plug-in embedded: its instance and scriptable object,
// destroyed at the end of the test, and a settings folder of the test's own.
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CNpapiHost::CallResult Call(const std::string& method, const std::vector<CNpapiHost::Value>& args = {});

    qomet::test::FreshConfigHome settings;
    CNpapiHost& host = PluginHost::Get();
    NPP instance = nullptr;
    NPObject* object = nullptr;
};

using V = CNpapiHost::Value;
