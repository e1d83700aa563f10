// Fixture of the fake platform's own tests: each test starts on a fresh fake.
#pragma once

#include <gtest/gtest.h>

#include "FakePlatform.h"

class FakeTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }
};
