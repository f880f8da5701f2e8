#pragma once
// End-to-end fixture: the installed plug-in (QOMET_PLUGIN) loaded by the test
// host as a browser loads it, one page instance per test, script calls by
// method name, and a customer at the X display on a thread of its own while
// the main thread is inside a call that runs a modal dialog.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/CNpapiHost.h"
#include "tests/bridge/PluginHost.h"
#include "tests/keys/TestSupport.h"
#include "tests/e2e/XUser.h"

namespace e2e {

using V = CNpapiHost::Value;

// Runs a user's steps on their own thread from construction on. A step that
// fails ends the script; so does a window still open `leftOpen` after the
// last step (nobody is left to answer it), the failure naming it. Either
// way a screenshot goes into the test's folder and every window is closed,
// again as new ones come, until Join(), so the call the main thread is in
// returns. Join() before reading the outcome.
class UserScript {
public:
    static constexpr std::chrono::milliseconds kLeftOpen{10000};

    explicit UserScript(std::function<void(XUser&)> steps, std::chrono::milliseconds leftOpen = kLeftOpen);
    ~UserScript();
    UserScript(const UserScript&) = delete;
    UserScript& operator=(const UserScript&) = delete;

    // Waits for the steps to end; true when all of them happened.
    bool Join();
    const std::string& Failure() const { return m_failure; }

private:
    // Until Join() is called; false when a window stayed open `leftOpen`.
    bool NoneLeftOpen(XUser& user, std::chrono::milliseconds leftOpen);
    // Closes every window that shows until Join() is called.
    void CloseUntilJoined(XUser& user);
    // Join() was called, after a wait of up to `ms` for it.
    bool Joining(std::chrono::milliseconds ms);

    std::thread m_thread;
    std::string m_failure;
    std::mutex m_mutex;
    std::condition_variable m_joinCalled;
    bool m_joining = false;
    bool m_joined = false;
};

// Watches the display during a call and records every top-level window that
// showed (a call that must not open one).
class WindowWatch {
public:
    WindowWatch();
    ~WindowWatch();
    std::set<std::string> Stop();  // the windows seen, by title
    std::string Error();           // why the display could not be watched, if so
    int Rounds();                  // complete looks at the display so far

private:
    std::thread m_thread;
    std::mutex m_mutex;
    bool m_stop = false;
    std::set<std::string> m_seen;
    std::string m_error;
    int m_rounds = 0;
};

// Lets a window the calls may have opened come up, then stops the watch:
// success when no window showed.
::testing::AssertionResult NoWindowShown(WindowWatch& watch);

// Runs `call` on the browser's main thread from its main loop, as a page
// timer does, also while a modal dialog runs there; waits for it to end.
// Call from a driver thread only.
void OnPageTimer(std::function<void()> call);
// The same without waiting, for a call that opens a dialog the driver then
// answers: ready when the call has returned.
std::shared_future<void> PostPageTimer(std::function<void()> call);
// Waits for a posted call; throws XUser::Failure after a minute.
void Finished(const std::shared_future<void>& call);

// One page with the plug-in embedded, in the process's one browser (the
// plug-in keeps its key service and card session for the process).
class Page : public PageFixture {
protected:
    // The method's answer; a failed script call fails the test.
    std::string Answer(const std::string& method, const std::vector<V>& args = {});
    // For a call made from within a modal loop (OnPageTimer).
    std::string NestedAnswer(const std::string& method, const std::vector<V>& args = {});
};

// Hex of bytes as the page writes it.
using keystest::Hex;
// The fields of an answer split at "|".
std::vector<std::string> Fields(const std::string& answer);

}  // namespace e2e
