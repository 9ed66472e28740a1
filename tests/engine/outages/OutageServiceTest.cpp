#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "loopback/TempFolder.h"
#include "tests/engine/TestEngine.h"
#include "tests/support/Files.h"

namespace norvane::engine {
namespace {

namespace keys = console::engine::keys;
using Calls = std::vector<std::string>;
constexpr const char* Name = "WebMonitor Of shop";

/// An engine with one monitor, whose checks end as the test says.
class OutageStory : public testing::Test {
 protected:
  void Start() {
    m_engine.reset();
    m_engine.emplace(m_folder.Path(), [this] { return m_now; });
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
  [[nodiscard]] MonitorId Id() const { return m_engine->service.Table().Find(Name)->id; }
  void Set(std::string_view key, const std::string& value) { m_engine->service.Set(Id(), key, value); }

  /// Takes one check's end, and then what came of it; gives what the runner was told, but for starts.
  Calls Check(const std::string& reason, std::uint64_t ticket = 0) {
    m_engine->checks->calls.clear();
    m_engine->checks->Report(Id(), ticket, reason);
    m_engine->service.OnWake();
    m_engine->service.OnWake();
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
  std::optional<tests::TestEngine> m_engine;
};

TEST_F(OutageStory, IsLivedThroughWithARestartInTheMiddle) {
  StartWithMonitor();
  EXPECT_EQ(Check("Ok"), Calls{});
  EXPECT_EQ(Check("HTTP status 503"), Calls{});
  EXPECT_EQ(Check("HTTP status 503"), Calls{"Launch down.sh"});
  EXPECT_EQ(Check("HTTP status 503"), (Calls{"Launch down.sh", "NotifyOnce TEL:// 555"}));
  EXPECT_EQ(Check("HTTP status 503"), Calls{});
  Shutdown();
  Start();
  EXPECT_EQ(Check("HTTP status 503"), Calls{});
  EXPECT_EQ(Failures(), 5);
  m_now += std::chrono::hours(1);
  EXPECT_EQ(Check("HTTP status 503"), Calls{});
  EXPECT_EQ(Check("Ok"), Calls{"Launch up.sh"});
  EXPECT_EQ(Failures(), 0);
  EXPECT_EQ(m_engine->checks->launches[0].environment,
            (Calls{"NORVANE_MONITOR=WebMonitor Of shop", "NORVANE_TYPE=WebMonitor",
                   "NORVANE_TARGET=http://shop/", "NORVANE_RESULT=Ok", "NORVANE_FAILURES=6"}));
  EXPECT_EQ(Check("Ok"), Calls{});
  EXPECT_EQ(Check("HTTP status 503"), Calls{});
  EXPECT_EQ(Check("Ok"), Calls{}) << "no recovery without an outage";
  const std::string down = "failed: HTTP status 503";
  EXPECT_EQ(Log(), (Calls{"good: Ok", down, down, "outage begins after 2 failed checks in a row", down,
                          "notification sent", down, down, down, "good: Ok",
                          "outage ends after 6 failed checks", "good: Ok", down, "good: Ok"}));
}

TEST_F(OutageStory, AKilledEngineForgetsNoNotification) {
  StartWithMonitor();
  Set(keys::FailTimes, "1");
  for (int i = 0; i < 4; ++i)
    Check("down");
  m_engine->Save(m_folder / "NorvaneEngine.dat");
  m_engine.reset();  // without a shutdown
  Start();
  EXPECT_EQ(Check("down"), Calls{});
  EXPECT_EQ(Check("Ok"), Calls{"Launch up.sh"});
  m_engine.reset();
  Start();
  EXPECT_EQ(Check("Ok"), Calls{}) << "the outage had ended before the second start";
}

TEST_F(OutageStory, NumbersThatChangeInItDoNotEndIt) {
  for (const bool restarts : {false, true}) {
    SCOPED_TRACE(restarts);
    StartWithMonitor();
    for (int i = 0; i < 3; ++i)
      Check("down");
    Set(keys::FailTimes, "9");
    if (restarts) {
      Shutdown();
      Start();
    }
    EXPECT_EQ(Check("down"), Calls{});
    EXPECT_EQ(Check("Ok"), Calls{"Launch up.sh"});
    m_engine->service.Remove(Id());
    Shutdown();
  }
}

TEST_F(OutageStory, ANotificationThatNobodyTookIsTriedAgainAndTheStateTellsSo) {
  StartWithMonitor();
  m_engine->checks->notifyOutcome = "no modem configured";
  for (int i = 0; i < 2; ++i)
    Check("down");
  EXPECT_EQ(Check("down").size(), 2u);
  EXPECT_EQ(Check("down"), Calls{});
  EXPECT_EQ(Check("down"), Calls{});
  m_engine->checks->notifyOutcome = "Ok";
  EXPECT_EQ(Check("down"), Calls{"NotifyOnce TEL:// 555"});
  m_now += std::chrono::minutes(2);
  EXPECT_EQ(Check("down"), Calls{});
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "notification failed: no modem configured"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "notification sent"), 1);
}

TEST_F(OutageStory, AnOldNotificationDoesNotCountForTheNextOutage) {
  StartWithMonitor();
  m_engine->checks->holdNotifications = true;
  for (int i = 0; i < 3; ++i)
    Check("down");
  Check("Ok");
  Check("down");
  Check("down");
  m_engine->checks->ReportNotification(m_engine->checks->held[0].first, m_engine->checks->held[0].second,
                                       "Ok");
  EXPECT_EQ(Check("down"), (Calls{"Launch down.sh", "NotifyOnce TEL:// 555"}));
}

TEST_F(OutageStory, StoppingEndsItSilently) {
  const std::pair<const char*, std::function<void()>> rows[] = {
      {"status",
       [&] {
         Set(keys::Status, "Disable");
         Check("down");
         EXPECT_EQ(Failures(), 0) << "the check of a stopped monitor counts for nothing";
         Set(keys::Status, "Enable");
       }},
      {"status before a restart",
       [&] {
         Set(keys::Status, "Disable");
         Shutdown();
         Start();
         Set(keys::Status, "Enable");
       }},
      {"removal",
       [&] {
         m_engine->service.Remove(Id());
         m_engine->service.Add(Name);
         Set(keys::CommandSucc, "up.sh");
         Set(keys::Status, "Enable");
       }},
      {"another file",
       [&] {
         EXPECT_EQ(m_engine->Save(m_folder / "other.dat"), std::nullopt);
         EXPECT_EQ(m_engine->Load(m_folder / "other.dat"), std::nullopt);
         Shutdown();
         Start();
       }},
  };
  for (const auto& [name, stop] : rows) {
    SCOPED_TRACE(name);
    std::filesystem::remove(m_folder / "NorvaneEngine.dat");
    std::filesystem::remove(m_folder / "NorvaneEngine.state");
    StartWithMonitor();
    for (int i = 0; i < 4; ++i)
      Check("down");
    stop();
    EXPECT_EQ(Check("Ok"), Calls{});
    m_engine.reset();
  }
}

TEST_F(OutageStory, ALastingOutageWritesNothing) {
  StartWithMonitor();
  for (int i = 0; i < 10; ++i)
    Check("down");
  // What had changed while the first write was under way goes with a second one.
  for (const char* value : {"1", "2"})
    m_engine->Commit("x", value);
  const auto before = std::filesystem::last_write_time(m_folder / "NorvaneEngine.state");
  for (int i = 0; i < 1000; ++i)
    Check("down");
  m_engine.reset();  // finishes what was handed to the writer
  EXPECT_EQ(std::filesystem::last_write_time(m_folder / "NorvaneEngine.state"), before);
}

TEST_F(OutageStory, WhatCouldNotBeWrittenIsWrittenLaterUnlessItIsOutOfDate) {
  for (const bool beginIsLost : {true, false}) {
    SCOPED_TRACE(beginIsLost);
    StartWithMonitor();
    Check("down");
    if (!beginIsLost) Check("down");
    EXPECT_EQ(m_engine->Commit("x", "1"), std::nullopt);
    // A full disk, as far as this process goes.
    const auto before = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit none{0, limit.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &none);
    Check(beginIsLost ? "down" : "Ok");
    EXPECT_EQ(m_engine->Commit("x", "2"), console::engine::EngineErrorCode::Failed);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, before);
    if (beginIsLost) Check("Ok");
    Shutdown();
    Start();
    EXPECT_EQ(Check("Ok"), Calls{}) << "the outage had ended before";
    m_engine->service.Remove(Id());
    Shutdown();
  }
}

TEST_F(OutageStory, DoesNotComeBackForAMonitorThatIsStoppedAtTheStart) {
  StartWithMonitor();
  for (int i = 0; i < 2; ++i)
    Check("down");
  EXPECT_EQ(m_engine->Commit("x", "1"), std::nullopt);
  const auto state = m_folder / "NorvaneEngine.state";
  const auto withOutage = tests::ReadFile(state);
  Set(keys::Status, "Disable");
  Shutdown();
  tests::WriteFile(state, withOutage);  // the end was not written any more
  Start();
  Set(keys::Status, "Enable");
  EXPECT_EQ(Check("Ok"), Calls{});
}

TEST_F(OutageStory, ANotificationOnDemandTellsHowThingsStand) {
  StartWithMonitor();
  std::string answer;
  const auto notify = [&] {
    m_engine->service.Notify(Id(),
                             [&](std::exception_ptr, const CheckResult& result) { answer = result.reason; });
    m_engine->service.OnWake();
  };
  Check("Ok");
  notify();
  EXPECT_EQ(answer, "Ok");
  EXPECT_EQ(
      m_engine->checks->notifications.back().body,
      "Monitor: WebMonitor Of shop\nTarget: http://shop/\nLast result: Ok\nThe monitor is not failing.\n");
  Check("HTTP status 503");
  m_engine->checks->notifyOutcome = "no modem configured";
  notify();
  EXPECT_EQ(answer, "no modem configured");
  const std::regex failing(
      "[^]*Last result: HTTP status 503\nFailing since: 20..-[^\n]*\nFailed checks in a row: 1\n");
  EXPECT_TRUE(std::regex_match(m_engine->checks->notifications.back().body, failing))
      << m_engine->checks->notifications.back().body;
}

TEST_F(OutageStory, OutputOfProgramsGoesToItsOwnLog) {
  StartWithMonitor();
  m_engine->checks->Report(CommandOutput{Id(), {}, "shop: hello"});
  m_engine->checks->Report(CommandEvent{Id(), {}, "command ended"});
  m_engine->service.OnWake();
  EXPECT_EQ(Log(), Calls{"command ended"});
  EXPECT_TRUE(tests::ReadFile(m_folder / "log/commands.log").ends_with(" shop: hello\n"));
}

}  // namespace
}  // namespace norvane::engine
