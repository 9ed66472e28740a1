#include "link/EngineClient.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

#include "console/engine/EngineError.h"
#include "console/engine/MonitorKeys.h"
#include "link/Wire.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/FileNames.h"
#include "platform/UnixSocket.h"
#include "tests/link/RunningEngine.h"
#include "tests/support/Errors.h"
#include "tests/support/Files.h"

namespace norvane::tests {
namespace {

namespace ce = console::engine;
namespace keys = ce::keys;
using ce::EngineErrorCode;
using link::EngineClient;
using std::chrono::milliseconds;
using std::chrono::seconds;

using EngineClientTest = LinkTest;

TEST_F(EngineClientTest, OneThatDoesNotFollowWorksWithoutTheOtherMonitors) {
  Start();
  const std::string large(500000, 'v'), name = "WebMonitor Of m";
  m_engine->Do([&](engine::Service& service, FakeWorker&) {
    for (int i = 0; i < 2500; ++i)
      service.Add(name + std::to_string(i));
    for (const char* each : {"7", "8", "9"})
      service.Set(service.Table().Find(name + each)->id, keys::Parameter, large);
  });
  m_options.follows = false;
  EngineClient client(m_options);
  client.OpenGate(m_engine->ControlPass());
  const auto id = client.Select({"m2499"}).at(0).id;
  client.SetAttribute(id, keys::Parameter, "new");
  std::vector<ce::MonitorId> ids;
  for (const auto& monitor : client.Select({}))
    ids.push_back(monitor.id);
  const auto monitors = client.Read(ids);
  ASSERT_EQ(monitors.size(), 2500u);
  EXPECT_EQ(monitors[2499]->Get(keys::Parameter), "new") << "a read sees the write before it";
  for (std::size_t i = 0; i < monitors.size(); ++i)
    EXPECT_EQ(monitors[i]->name, name + std::to_string(i));
  EXPECT_EQ(monitors[9]->Get(keys::Parameter), large);
  client.Save(m_folder / "copy");
  EXPECT_THROW(static_cast<void>(client.Count()), std::logic_error);
  std::thread end([&] { m_engine.reset(); });
  EXPECT_EQ(CodeOf([&] {
              while (true)
                static_cast<void>(client.Select({name + "1"}));
            }),
            EngineErrorCode::Gone);
  end.join();
}

TEST_F(EngineClientTest, StartsTheEngineOnceIfNoneAnswers) {
  int starts = 0;
  m_options.startEngine = [&] {
    ++starts;
    Start();
  };
  EngineClient client(m_options);
  EXPECT_EQ(starts, 0) << "making a client calls nothing";
  EXPECT_EQ(client.Count(), 0u);
  EXPECT_EQ(EngineClient(m_options).Count(), 0u);
  EXPECT_EQ(starts, 1) << "the second found it running";
}

TEST_F(EngineClientTest, AnEngineThatCannotBeStartedIsReportedAndNotRetried) {
  int starts = 0;
  m_options.startTimeout = milliseconds(50);
  m_options.startEngine = [&] {
    if (++starts == 1) throw std::runtime_error("no such program");
  };
  EngineClient client(m_options);
  std::string text;
  EXPECT_EQ(CodeOf([&] { return client.Info(); }, &text), EngineErrorCode::Failed);
  EXPECT_EQ(text, "no such program");
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::Gone);
  EXPECT_EQ(starts, 1);

  EngineClient patient(m_options);  // its engine starts and never listens
  EXPECT_EQ(CodeOf([&] { return patient.Info(); }, &text), EngineErrorCode::Gone);
  EXPECT_NE(text.find(m_folder.Path()), std::string::npos);
}

/// A socket that listens in place of an engine.
platform::FileDescriptor Listener(const std::string& folder) {
  const platform::UnixAddress address(platform::PathIn(folder, platform::files::EngineSocket));
  platform::FileDescriptor listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  EXPECT_EQ(::bind(listener.Get(), address.Get(), platform::UnixAddress::Size()), 0);
  EXPECT_EQ(::listen(listener.Get(), 5), 0);
  return listener;
}

TEST_F(EngineClientTest, AListenerThatNeverGreetsTimesOut) {
  const auto silent = Listener(m_folder.Path());
  m_options.connectTimeout = milliseconds(800);
  m_options.retryTimeout = milliseconds(1);
  EngineClient client(m_options);
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::TimedOut);
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, m_options.connectTimeout) << "a second wait";
}

TEST_F(EngineClientTest, StartsTheEngineIfTheOneThatListensEndsBeforeItGreets) {
  m_options.startEngine = [this] { Start(); };
  std::thread ending([listener = Listener(m_folder.Path())]() mutable {
    const platform::FileDescriptor connection(::accept(listener.Get(), nullptr, nullptr));
    listener.Reset();
  });
  EngineClient client(m_options);
  EXPECT_EQ(client.Snapshot().size(), 0u);
  ending.join();
}

TEST_F(EngineClientTest, AThreadThatCannotBeSetUpIsReportedAndRetried) {
  Start();
  EngineClient client(m_options);
  int lastTwo[2];  // too few for its loop, but a sanitizer looks around through a pipe
  ASSERT_EQ(::pipe(lastTwo), 0);
  for (const int fd : lastTwo)
    ::close(fd);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const rlimit reached{static_cast<rlim_t>(std::max(lastTwo[0], lastTwo[1])) + 1, limit.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &reached);
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::Failed) << "no descriptor for its loop";
  ::setrlimit(RLIMIT_NOFILE, &limit);

  pthread_attr_t usual{}, huge{};
  ::pthread_getattr_default_np(&usual);
  ::pthread_getattr_default_np(&huge);
  ::pthread_attr_setstacksize(&huge, std::size_t{1} << 60);
  ::pthread_setattr_default_np(&huge);
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::Failed) << "no memory for its stack";
  ::pthread_setattr_default_np(&usual);
  EXPECT_EQ(client.Snapshot().size(), 0u);
}

TEST_F(EngineClientTest, DescribesTheEngineAndItsMonitors) {
  Start();
  std::string instance;
  m_engine->Do([&](engine::Service& service, FakeWorker& checks) {
    instance = service.Instance();
    service.Add("WebMonitor Of a");
    service.Set(service.Add("WebMonitor Of b"), keys::Status, "Enable");  // failures of others do not count
    checks.outcomes["WebMonitor Of b"] = "size 1204, expected 1180";
  });
  EngineClient client(m_options);
  const auto info = client.Info();
  EXPECT_EQ(info.instance, instance);
  EXPECT_NE(info.version, "");
  EXPECT_EQ(info.processId, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(info.folder, m_folder.Path());
  EXPECT_LT(std::chrono::system_clock::now() - info.startedAt, seconds(600));

  client.OpenGate(m_engine->ControlPass());
  const auto before = client.Snapshot();
  const auto good = client.Check(client.Find("WebMonitor Of a"));
  const auto bad = client.Check(client.Find("WebMonitor Of b"));
  EXPECT_TRUE(good.good);
  EXPECT_FALSE(bad.good);
  EXPECT_EQ(bad.reason, "size 1204, expected 1180");
  EXPECT_EQ(bad.duration, milliseconds(7));

  const auto after = client.Snapshot();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(before[1]->checkedAt, std::chrono::system_clock::time_point{}) << "a snapshot stays as it was";
  EXPECT_EQ(before[1]->Get(keys::Result), "");
  EXPECT_EQ(after[1]->Get(keys::Result), "size 1204, expected 1180");
  EXPECT_EQ(after[1]->checkDuration, milliseconds(7));
  EXPECT_EQ(after[1]->since, after[1]->checkedAt);
  EXPECT_EQ(after[1]->failuresInARow, 1u);
  EXPECT_EQ(after[0]->failuresInARow, 0u);
}

TEST_F(EngineClientTest, TwoConsolesShareTheMonitorsAndNotTheGate) {
  Start();
  EngineClient client(m_options);
  EngineClient other(m_options);
  ce::OpenGate(client);
  client.Add("WebMonitor Of a");
  const auto id = client.Find("WebMonitor Of a");
  EXPECT_TRUE(Eventually([&] { return other.Count() == 1; }));
  EXPECT_EQ(CodeOf([&] { other.SetAttribute(id, keys::Interval, "7"); }), EngineErrorCode::Refused);
  ce::OpenGate(other);
  other.SetAttribute(id, keys::Interval, "7");
  EXPECT_TRUE(Eventually([&] { return client.Get(id)->Get(keys::Interval) == "7"; }));
}

TEST_F(EngineClientTest, ACheckThatIsNotAnsweredTimesOutAndNothingElseSuffers) {
  Start();
  m_options.runTimeout = milliseconds(200);
  EngineClient client(m_options);
  ce::OpenGate(client);
  client.Add("WebMonitor Of a");
  const auto id = client.Find("WebMonitor Of a");
  m_engine->Do([](engine::Service&, FakeWorker& checks) { checks.holdChecks = true; });
  EXPECT_EQ(CodeOf([&] { return client.Check(id); }), EngineErrorCode::TimedOut);
  client.SetAttribute(id, keys::Interval, "5");
  EXPECT_EQ(client.Get(id)->Get(keys::Interval), "5");
}

TEST_F(EngineClientTest, AnotherInstanceIsNotTheEngineThatItWasConnectedTo) {
  EngineClient client(m_options);
  EXPECT_EQ(CodeOf([&] { return client.Count(); }), EngineErrorCode::Gone);
  Start();
  EXPECT_EQ(client.Count(), 0u) << "a first connection that fails may be tried again";
  m_engine.reset();
  Start();
  EXPECT_TRUE(Eventually([&] { return CodeOf([&] { return client.Count(); }) == EngineErrorCode::Gone; }));
  EXPECT_EQ(CodeOf([&] { return client.Info(); }), EngineErrorCode::Gone);
}

TEST_F(EngineClientTest, WaitsForWhatOthersChange) {
  Start();
  EngineClient client(m_options);
  const auto seen = client.WaitForUpdate(0, seconds(60));
  EXPECT_EQ(client.WaitForUpdate(seen, milliseconds(1)), seen);
  auto later = std::async(std::launch::async, [&] {
    m_engine->Do([](engine::Service& service, FakeWorker&) { service.Add("WebMonitor Of a"); });
  });
  EXPECT_GT(client.WaitForUpdate(seen, seconds(60)), seen);
  EXPECT_EQ(client.Snapshot().size(), 1u);
}

TEST_F(EngineClientTest, HearsOfWhatOthersChangeAndOfTheEnd) {
  Start();
  std::atomic<int> updates = 0;
  EngineClient client(m_options);
  client.OnUpdate([&] { ++updates; });
  EXPECT_EQ(updates, 0) << "nothing connects";
  EXPECT_EQ(client.Count(), 0u);
  const int first = updates;
  m_engine->Do([](engine::Service& service, FakeWorker&) { service.Add("WebMonitor Of a"); });
  EXPECT_TRUE(Eventually([&] { return updates > first; }));
  EXPECT_EQ(client.Count(), 1u);
  const int second = updates;
  m_engine.reset();
  EXPECT_TRUE(Eventually([&] { return updates > second; }));
  EXPECT_EQ(CodeOf([&] { return client.Count(); }), EngineErrorCode::Gone);
}

TEST_F(EngineClientTest, ShutdownReturnsWhenTheEngineHasGone) {
  Start();
  auto process = platform::FileLock::TryLock(m_folder / "NorvaneEngine.lock");
  auto shutdown = std::async(std::launch::async, [this] {
    EngineClient client(m_options);
    EXPECT_EQ(CodeOf([&] { client.Shutdown(false); }), EngineErrorCode::Refused) << "the gate is closed";
    client.OpenGate(m_engine->ControlPass());
    client.Shutdown(false);
    EXPECT_EQ(CodeOf([&] { return client.Snapshot(); }), EngineErrorCode::Gone);
  });
  EXPECT_EQ(shutdown.wait_for(milliseconds(300)), std::future_status::timeout) << "it still has its lock";
  process.reset();
  shutdown.get();
}

/// Waits as a window does: in short steps, with a callback at the end.
class SteppingWaiter : public ce::CallWaiter {
 public:
  explicit SteppingWaiter(std::function<void()> eachStep) : m_eachStep(std::move(eachStep)) {}
  void Wait(ce::PendingCall& call) noexcept override {
    std::promise<void> finished;
    call.OnFinished([&] { finished.set_value(); });
    while (!call.WaitFor(milliseconds(1))) {
      ++steps;
      m_eachStep();
    }
    finished.get_future().wait();
    bool atOnce = false;
    call.OnFinished([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
    ++calls;
  }
  int steps = 0;
  int calls = 0;

 private:
  std::function<void()> m_eachStep;
};

TEST_F(EngineClientTest, TheConsoleSpendsTheTimeOfACallAsItLikes) {
  Start();
  m_engine->Do([](engine::Service& service, FakeWorker& checks) {
    service.Add("WebMonitor Of a");
    checks.holdChecks = true;
  });
  SteppingWaiter waiter([&] {
    if (waiter.steps < 5) return;
    m_engine->Do([](engine::Service&, FakeWorker& checks) {
      for (const auto& [id, ticket] : std::exchange(checks.held, {}))
        checks.Report(id, ticket, "answered after some steps");
    });
  });
  m_options.waiter = &waiter;
  EngineClient client(m_options);
  client.OpenGate(m_engine->ControlPass());
  EXPECT_EQ(waiter.calls, 2) << "connecting is a call too";
  waiter.steps = 0;
  EXPECT_EQ(client.Check(client.Find("WebMonitor Of a")).reason, "answered after some steps");
  EXPECT_GE(waiter.steps, 5);
  static_cast<void>(client.Snapshot());
  EXPECT_EQ(waiter.calls, 3) << "reading is none";
}

TEST_F(EngineClientTest, ACheckCanBeGivenUpAndNothingElse) {
  Start();
  m_engine->Do([](engine::Service& service, FakeWorker& checks) {
    service.Add("WebMonitor Of a");
    checks.holdChecks = true;
  });
  class Impatient : public ce::CallWaiter {
   public:
    void Wait(ce::PendingCall& call) noexcept override {
      cancelled = call.Cancel();
      while (!call.WaitFor(milliseconds(100))) {
      }
    }
    bool cancelled = false;
  } waiter;
  m_options.waiter = &waiter;
  EngineClient client(m_options);
  client.OpenGate(m_engine->ControlPass());
  EXPECT_FALSE(waiter.cancelled);
  const auto id = client.Find("WebMonitor Of a");
  std::string text;
  EXPECT_EQ(CodeOf([&] { return client.Check(id); }, &text), EngineErrorCode::Failed);
  EXPECT_EQ(text, "cancelled");
  client.SetAttribute(id, "Monitor_Parameter", "http://a/");
  EXPECT_FALSE(waiter.cancelled);
  EXPECT_EQ(client.Get(id)->name, "WebMonitor Of a") << "the link goes on";
}

TEST_F(EngineClientTest, ALongCallLastsWhileTheEngineLivesButNotWhenItHangs) {
  Start();
  m_options.callTimeout = seconds(2);
  m_engine->Do([](engine::Service& service, FakeWorker& checks) {
    service.Add("WebMonitor Of a");
    checks.holdChecks = true;
  });
  auto end = std::chrono::steady_clock::time_point::max();
  SteppingWaiter waiter([&] {
    if (std::chrono::steady_clock::now() < end) return;
    m_engine->Do([](engine::Service&, FakeWorker& checks) {
      for (const auto& [id, ticket] : std::exchange(checks.held, {}))
        checks.Report(id, ticket, "answered late");
    });
  });
  m_options.waiter = &waiter;
  EngineClient client(m_options);
  client.OpenGate(m_engine->ControlPass());
  end = std::chrono::steady_clock::now() + m_options.callTimeout * 3 / 2;
  EXPECT_EQ(client.Check(client.Find("WebMonitor Of a")).reason, "answered late");
  end = std::chrono::steady_clock::time_point::max();

  std::promise<void> hangs;
  std::promise<void> goesOn;
  auto hung = std::async(std::launch::async, [&] {
    m_engine->Do([&](engine::Service&, FakeWorker&) {
      hangs.set_value();
      goesOn.get_future().wait();
    });
  });
  hangs.get_future().wait();
  EXPECT_EQ(CodeOf([&] { client.Load(m_folder / "other.dat"); }), EngineErrorCode::TimedOut);
  goesOn.set_value();
  hung.get();
}

TEST_F(EngineClientTest, TheConsoleIsNotHeldWhileItsEngineStarts) {
  std::promise<void> stepped;
  SteppingWaiter waiter([&] {
    if (waiter.steps == 1) stepped.set_value();
  });
  m_options.waiter = &waiter;
  m_options.startEngine = [&] {
    EXPECT_EQ(stepped.get_future().wait_for(seconds(10)), std::future_status::ready);
    Start();
  };
  EngineClient client(m_options);
  EXPECT_EQ(client.Snapshot().size(), 0u);
}

TEST_F(EngineClientTest, ListsAndDropsWhatIsOwed) {
  m_engine.emplace(m_folder.Path());
  std::vector<ce::OwedMessage> expected;
  m_engine->Do([&](engine::Service& service, FakeWorker& checks) {
    checks.notifyOutcome = "mailbox full";
    for (const auto& [name, mode] : {std::pair{"WebMonitor Of a", "SMTP://mail;me@office"},
                                     {"WebMonitor Of b", "http://me:secret@gate/%s%s"}}) {
      const auto id = service.Add(name);
      for (const auto& [key, value] : {std::pair{keys::NotifyMode, mode},
                                       {keys::NotifyPager, "you"},
                                       {keys::NotifyMsg, "down"},
                                       {keys::MaxFailTimes, "0"},
                                       {keys::Status, "Enable"}})
        service.Set(id, key, value);
      checks.Report(id, 0, "down");
    }
  });
  EngineClient client(m_options);
  const auto failed = [&] {
    expected = client.Owed();
    return expected.size() == 2 && expected[0].tries == 1 && expected[1].tries == 1;
  };
  while (!failed())
    std::this_thread::yield();
  EXPECT_EQ(expected[0].monitor, "WebMonitor Of a");
  EXPECT_EQ(expected[0].message, "down");
  EXPECT_EQ(expected[0].to, "you");
  EXPECT_EQ(expected[0].mode, "SMTP://mail;me@office");
  EXPECT_EQ(expected[1].mode, "http://gate/%s%s");
  EXPECT_EQ(expected[0].reason, "mailbox full");
  EXPECT_GT(expected[0].nextTry, expected[0].since);
  ce::OpenGate(client);
  EXPECT_EQ(CodeOf([&] {
              client.DropOwed({"WebMonitor Of b", "WebMonitor Of c"});
            }),
            ce::EngineErrorCode::NotFound);
  client.DropOwed({"WebMonitor Of b"});
  EXPECT_EQ(client.Owed().size(), 1u);
  client.DropOwed({});
  EXPECT_EQ(client.Owed().size(), 0u);
}

TEST_F(EngineClientTest, AskedForItsStatusTheEngineTellsAllOfIt) {
  WriteFile(m_folder / "NorvaneEngine.dat", "no data file");
  std::atomic<int> hours = 0;
  m_engine.emplace(m_folder.Path(), nullptr,
                   [&] { return std::chrono::steady_clock::now() + std::chrono::hours(hours); });
  ce::EngineStatus expected;
  m_engine->Do([&](engine::Service& service, FakeWorker& checks) {
    checks.figures = {.good = 1,
                      .failed = 2,
                      .notMade = 3,
                      .thrownAway = 4,
                      .latestStart = milliseconds(5),
                      .longestTurn = std::chrono::microseconds(6),
                      .inFlight = 7,
                      .waiting = 8,
                      .lastTurn = std::chrono::steady_clock::now()};
    for (const auto* name : {"WebMonitor Of checked", "WebMonitor Of never checked"})
      service.Set(service.Add(name), keys::Status, "Enable");
    checks.Report(service.Table().Find("WebMonitor Of checked")->id, 0, "Ok");
    service.OnWake();
    hours = 1;
    expected = service.Status();
  });
  auto status = EngineClient(m_options).QueryStatus()->Reply();
  EXPECT_GE(status.stalledFor, expected.stalledFor);
  status.stalledFor = expected.stalledFor;
  const auto inMilliseconds = [](auto& at) { at = std::chrono::floor<milliseconds>(at); };
  inMilliseconds(expected.conditions.at(0).since);
  inMilliseconds(expected.overdue.at(0).checkedAt);
  EXPECT_EQ(status, expected);
  EXPECT_EQ(expected.checksMade, 3u);
  EXPECT_NE(expected.stalled, "");
  EXPECT_EQ(expected.overdue.at(1).name, "WebMonitor Of never checked");
}

}  // namespace
}  // namespace norvane::tests
