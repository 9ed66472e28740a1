#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "engine/Service.h"
#include "tests/support/Files.h"
#include "tests/support/ScriptedChecks.h"
#include "tests/support/TempFolder.h"

namespace norvane::engine {
namespace {

namespace keys = console::engine::keys;
using Calls = std::vector<std::string>;
constexpr const char* Name = "WebMonitor Of shop";

/// An engine with one monitor, whose checks end as the test says.
class OutageStory : public testing::Test {
 protected:
  void Start() {
    m_service.reset();
    m_service =
        std::make_unique<Service>(Service::Options{m_folder.Path(),
                                                   [this](platform::EventFd& wake) {
                                                     auto made =
                                                         std::make_unique<tests::ScriptedChecks>(wake);
                                                     m_checks = made.get();
                                                     return made;
                                                   },
                                                   [this] { return m_now; }});
  }
  void StartWithMonitor() {
    Start();
    m_service->Add(Name);
    Set(keys::Parameter, "http://user:secret@shop/");
    Set(keys::Command, "down.sh");
    Set(keys::CommandSucc, "up.sh");
    Set(keys::NotifyMode, "TEL://");
    Set(keys::NotifyPager, "555");
    Set(keys::LogFile, m_folder / "shop.log");
    Set(keys::Status, "Enable");
    m_checks->calls.clear();
  }
  void Shutdown() {
    bool done = false;
    m_service->Shutdown([&](std::exception_ptr error) {
      EXPECT_FALSE(error);
      done = true;
    });
    RunUntil([&] { return done; });
    m_service.reset();
  }
  void RunUntil(const std::function<bool()>& condition) {
    while (!condition()) {
      pollfd fd{m_service->WakeFd(), POLLIN, 0};
      ASSERT_EQ(::poll(&fd, 1, 20000), 1) << "nothing happened";
      m_service->OnWake();
    }
  }
  [[nodiscard]] MonitorId Id() const { return m_service->Table().Find(Name)->id; }
  void Set(std::string_view key, const std::string& value) { m_service->Set(Id(), key, value); }

  /// Takes one check's end, and then what came of it; gives what the runner was told, but for starts.
  Calls Check(const std::string& reason, std::uint64_t ticket = 0) {
    m_checks->calls.clear();
    m_checks->Report(Id(), ticket, reason);
    m_service->OnWake();
    m_service->OnWake();
    auto calls = std::move(m_checks->calls);
    std::erase_if(calls, [](const std::string& call) { return call.starts_with("Start"); });
    m_now += std::chrono::seconds(20);
    return calls;
  }
  [[nodiscard]] int Failures() const { return m_service->Table().Find(Name)->lastCheck.failuresInARow; }
  /// The monitor's log without the times. Ends the engine, so that all is written.
  Calls Log() {
    m_service.reset();
    Calls lines;
    std::istringstream text(tests::ReadFile(m_folder / "shop.log"));
    for (std::string line; std::getline(text, line);)
      lines.push_back(std::regex_replace(line, std::regex("^[^ ]* WebMonitor Of shop: | in [0-9]+ ms"), ""));
    return lines;
  }

  const tests::TempFolder m_folder;
  Moment m_now{std::chrono::hours(1)};
  tests::ScriptedChecks* m_checks = nullptr;
  std::unique_ptr<Service> m_service;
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
  EXPECT_EQ(m_checks->launches[0].environment,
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
  bool saved = false;
  m_service->Save(m_folder / "NorvaneEngine.dat", [&](std::exception_ptr) { saved = true; });
  RunUntil([&] { return saved; });
  m_service.reset();  // without a shutdown
  Start();
  EXPECT_EQ(Check("down"), Calls{});
  EXPECT_EQ(Check("Ok"), Calls{"Launch up.sh"});
  m_service.reset();
  Start();
  EXPECT_EQ(Check("Ok"), Calls{}) << "the outage had ended before the second start";
}

TEST_F(OutageStory, ANotificationThatNobodyTookIsTriedAgainAndTheStateTellsSo) {
  StartWithMonitor();
  m_checks->notifyOutcome = "no modem configured";
  for (int i = 0; i < 2; ++i)
    Check("down");
  EXPECT_EQ(Check("down").size(), 2u);
  EXPECT_EQ(Check("down"), Calls{});
  EXPECT_EQ(Check("down"), Calls{});
  m_checks->notifyOutcome = "Ok";
  EXPECT_EQ(Check("down"), Calls{"NotifyOnce TEL:// 555"});
  m_now += std::chrono::minutes(2);
  EXPECT_EQ(Check("down"), Calls{});
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "notification failed: no modem configured"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "notification sent"), 1);
}

TEST_F(OutageStory, AnOldNotificationDoesNotCountForTheNextOutage) {
  StartWithMonitor();
  m_checks->holdNotifications = true;
  for (int i = 0; i < 3; ++i)
    Check("down");
  Check("Ok");
  Check("down");
  Check("down");
  m_checks->ReportNotification(m_checks->held[0].first, m_checks->held[0].second, "Ok");
  EXPECT_EQ(Check("down"), (Calls{"Launch down.sh", "NotifyOnce TEL:// 555"}));
}

TEST_F(OutageStory, StoppingEndsItSilently) {
  struct Row {
    const char* name;
    std::function<void()> stop;
  };
  const Row rows[] = {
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
         m_service->Remove(Id());
         m_service->Add(Name);
         Set(keys::CommandSucc, "up.sh");
         Set(keys::Status, "Enable");
       }},
      {"another file",
       [&] {
         int steps = 0;
         const auto step = [&](std::exception_ptr error) { steps += error ? 0 : 1; };
         m_service->Save(m_folder / "other.dat", step);
         m_service->Load(m_folder / "other.dat", step);
         RunUntil([&] { return steps == 2; });
         Shutdown();
         Start();
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(m_folder / "NorvaneEngine.dat");
    std::filesystem::remove(m_folder / "NorvaneEngine.state");
    StartWithMonitor();
    for (int i = 0; i < 4; ++i)
      Check("down");
    row.stop();
    EXPECT_EQ(Check("Ok"), Calls{});
    m_service.reset();
  }
}

TEST_F(OutageStory, ALastingOutageWritesNothing) {
  StartWithMonitor();
  for (int i = 0; i < 10; ++i)
    Check("down");
  // What had changed while the first write was under way goes with a second one.
  for (const char* value : {"1", "2"}) {
    bool written = false;
    m_service->CommitConfig({{"x", value}}, [&](std::exception_ptr) { written = true; });
    RunUntil([&] { return written; });
  }
  const auto before = std::filesystem::last_write_time(m_folder / "NorvaneEngine.state");
  for (int i = 0; i < 1000; ++i)
    Check("down");
  m_service.reset();  // finishes what was handed to the writer
  EXPECT_EQ(std::filesystem::last_write_time(m_folder / "NorvaneEngine.state"), before);
}

TEST_F(OutageStory, ANotificationOnDemandTellsHowThingsStand) {
  StartWithMonitor();
  std::string answer;
  const auto notify = [&] {
    m_service->Notify(Id(), [&](std::exception_ptr, const CheckResult& result) { answer = result.reason; });
    m_service->OnWake();
  };
  Check("Ok");
  notify();
  EXPECT_EQ(answer, "Ok");
  EXPECT_EQ(
      m_checks->notifications.back().body,
      "Monitor: WebMonitor Of shop\nTarget: http://shop/\nLast result: Ok\nThe monitor is not failing.\n");
  Check("HTTP status 503");
  m_checks->notifyOutcome = "no modem configured";
  notify();
  EXPECT_EQ(answer, "no modem configured");
  const std::regex failing(
      "[^]*Last result: HTTP status 503\nFailing since: 20..-[^\n]*\nFailed checks in a row: 1\n");
  EXPECT_TRUE(std::regex_match(m_checks->notifications.back().body, failing))
      << m_checks->notifications.back().body;
}

TEST_F(OutageStory, OutputOfProgramsGoesToItsOwnLog) {
  StartWithMonitor();
  m_checks->Report({Id(), 0, {}, "shop: hello", CheckReport::Kind::Output});
  m_checks->Report({Id(), 0, {}, "command ended", CheckReport::Kind::Command});
  m_service->OnWake();
  EXPECT_EQ(Log(), Calls{"command ended"});
  EXPECT_TRUE(tests::ReadFile(m_folder / "log/commands.log").ends_with(" shop: hello\n"));
}

}  // namespace
}  // namespace norvane::engine
