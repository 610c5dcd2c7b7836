#pragma once

#include <string>

// A fresh directory for this test process's fixtures, made on first use.
const std::string& fixtureDir();

// Writes bytes to fixtureDir()/name and returns the full path.
std::string writeFixture(const std::string& name, const std::string& bytes);
