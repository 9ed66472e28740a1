#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "loopback/TempFolder.h"
#include "tests/engine/TestEngine.h"
#include "tests/support/Files.h"

namespace norvane::engine {

namespace keys = console::engine::keys;
using Calls = std::vector<std::string>;

/// An engine with one monitor, whose checks end as the test says.
class OutageStory : public testing::Test {
 protected:
  static constexpr const char* Name = "WebMonitor Of shop";

  void Start() {
    m_engine.reset();
    m_engine.emplace(
        m_folder.Path(), [this] { return m_now; }, AdminAddress{}, m_alarms);
    Settle();
  }
  /// A kill: what was written is all that is left.
  void Restart(bool isOrderly) {
    if (isOrderly) return Shutdown(), Start();
    Settle();
    loopback::TempFolder copy;
    for (const char* file : {"NorvaneEngine.state", "NorvaneEngine.dat"})
      if (std::filesystem::exists(m_folder / file)) std::filesystem::copy_file(m_folder / file, copy / file);
    m_engine.reset();
    for (const auto& file : std::filesystem::directory_iterator(copy.Path()))
      std::filesystem::copy_file(file, m_folder / file.path().filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    Start();
  }
  /// Until all that is written now is on disk, and what it leads to has happened. The disk may be full.
  void Settle() {
    for (const char* value : {"1", "2", "3"})
      static_cast<void>(m_engine->Commit("x", value));
  }
  /// So much later.
  void Wait(std::chrono::seconds time) {
    m_now += time;
    m_engine->service.OnSecond();
    Settle();
  }
  void StartWithMonitor() {
    Start();
    m_engine->service.Add(Name);
    Set(keys::Parameter, "http://user:secret@shop/");
    Set(keys::Command, "down.sh");
    Set(keys::CommandSucc, "up.sh");
    Set(keys::NotifyMode, "TEL://");
    Set(keys::NotifyPager, "555");
    Set(keys::LogFile, m_folder / "shop.log");
    Set(keys::Status, "Enable");
    m_engine->checks->calls.clear();
  }
  void Shutdown() {
    EXPECT_EQ(m_engine->Shutdown(), std::nullopt);
    m_engine.reset();
  }
  [[nodiscard]] std::vector<NotifyRequest>& Messages() { return m_engine->checks->notifications; }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  [[nodiscard]] MonitorId Id() const { return m_engine->service.Table().Find(Name)->id; }
  void Set(std::string_view key, const std::string& value) { m_engine->service.Set(Id(), key, value); }

  /// Takes one check's end, and then what came of it; gives what the runner was told, but for starts.
  Calls Check(const std::string& reason, std::uint64_t ticket = 0) {
    m_engine->checks->calls.clear();
    m_engine->checks->Report(Id(), ticket, reason);
    m_engine->service.OnWake();
    Settle();
    auto calls = std::move(m_engine->checks->calls);
    std::erase_if(calls, [](const std::string& call) { return call.starts_with("Start"); });
    m_now += std::chrono::seconds(20);
    return calls;
  }
  [[nodiscard]] int Failures() const {
    return m_engine->service.Table().Find(Name)->lastCheck.failuresInARow;
  }
  /// The monitor's log without the times. Ends the engine, so that all is written.
  Calls Log() {
    m_engine.reset();
    Calls lines;
    std::istringstream text(tests::ReadFile(m_folder / "shop.log"));
    for (std::string line; std::getline(text, line);)
      lines.push_back(std::regex_replace(line, std::regex("^[^ ]* WebMonitor Of shop: | in [0-9]+ ms"), ""));
    return lines;
  }

  const loopback::TempFolder m_folder;
  Moment m_now{std::chrono::hours(1)};
  Alarms::Options m_alarms;
  std::optional<tests::TestEngine> m_engine;
};

}  // namespace norvane::engine
