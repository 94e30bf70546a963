#pragma once
// The fixture every config test starts from: a fresh fake world and every module of
// this folder back at its program-start state.

#include <gtest/gtest.h>

#include "config/config_reader.h"
#include "board_files/exit_info.h"
#include "platform/fake/fake.h"
#include "platform/runtime.h"

// A configuration test: the fake platform, the plain console and the configuration
// modules at program start.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    ResetPlainConsole();
    ResetConfigReader();
    ResetExitInfo();
  }
};
