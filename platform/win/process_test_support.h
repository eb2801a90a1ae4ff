#pragma once
// Helpers shared by the tests that start the test child.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

namespace win::test {

// The JSON the child wrote to file, waiting for it to appear; null (and a failure) after 20 s.
inline nlohmann::json ChildReport(const std::string& file) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(file);
    if (in) {
      std::stringstream text;
      text << in.rdbuf();
      return nlohmann::json::parse(text.str(), nullptr, false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "the child wrote no report to " << file;
  return nullptr;
}

}  // namespace win::test
