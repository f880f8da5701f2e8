/*
 * Lets a test act as the customer while the call under test blocks on its dialogs. UserScript runs
 * the customer's steps and WindowWatch collects window titles, each on a thread of its own with
 * its own XUser. Flags guarded by a mutex tell these threads to end, and their results are read
 * after the join. The rest runs calls on the GLib main loop, makes page calls and splits their
 * answers.
 */
#include "tests/e2e/E2e.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>

namespace e2e {

namespace {

// How long a look at the display waits for Join() between two looks.
constexpr std::chrono::milliseconds kLook(20);

// Two titles A and B come out as "A", "B"; an empty set gives an empty string.
std::string Quoted(const std::set<std::string>& titles)
{
    std::string text;
    for (const auto& title : titles)
        text += (text.empty() ? "\"" : ", \"") + title + "\"";
    return text;
}

}  // namespace

UserScript::UserScript(std::function<void(XUser&)> steps, std::chrono::milliseconds leftOpen)
{
    // The thread starts at once, so the script must exist before the blocking call it is to serve.
    // It ends early only if the steps succeed and no window is left open.
    m_thread = std::thread([this, steps = std::move(steps), leftOpen] {
        std::unique_ptr<XUser> user;
        try {
            user = std::make_unique<XUser>();
            steps(*user);
            if (NoneLeftOpen(*user, leftOpen))
                return;
        } catch (const std::exception& failure) {
            // Written without the lock: Join() reads it only after the thread has ended.
            m_failure = failure.what();
            if (!user)
                return;
        }
        try {
            user->Screenshot(std::string("failure-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        } catch (const std::exception&) {
            // The script's own failure is the one reported.
        }
        // Without this the call under test could wait for ever for an answer to its dialog, and
        // the test would never reach Join().
        CloseUntilJoined(*user);
    });
}

UserScript::~UserScript()
{
    // Destroying a std::thread that was not joined terminates the program, so a test left early by
    // a failed ASSERT must still join here.
    Join();
}

bool UserScript::Join()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_joining = true;
    }
    // The flag is set before the wake-up, so the thread leaves its wait at once. m_joined lets the
    // destructor call this again after the test has.
    m_joinCalled.notify_all();
    if (!m_joined) {
        m_thread.join();
        m_joined = true;
    }
    return m_failure.empty();
}

bool UserScript::Joining(std::chrono::milliseconds ms)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate also catches a Join() that came before the wait began.
    return m_joinCalled.wait_for(lock, ms, [this] { return m_joining; });
}

bool UserScript::NoneLeftOpen(XUser& user, std::chrono::milliseconds leftOpen)
{
    // A window that goes after the last step (the call closing it) is no
    // fault; one that stays, or comes later, waits for an answer in vain.
    using Clock = std::chrono::steady_clock;
    // The time of the last look that found no window. Only such a look resets it, so one window
    // replacing another without a gap does not restart the allowance.
    auto openSince = Clock::now();
    while (!Joining(kLook)) {
        std::set<std::string> titles;
        for (const auto& id : user.VisibleWindows()) {
            try {
                titles.insert(user.Geometry(id).title);
            } catch (const XUser::Failure&) {
                // Gone while it was looked at.
            }
        }
        if (titles.empty()) {
            openSince = Clock::now();
        } else if (Clock::now() - openSince >= leftOpen) {
            m_failure = "the script ended with " + Quoted(titles) + " still open";
            return false;
        }
    }
    return true;
}

// Closes at least once, even if Join() has already been called.
void UserScript::CloseUntilJoined(XUser& user)
{
    // A dialog closed may give way to the next (another try, a message
    // box): the call returns only once none is left.
    do
        user.CloseAll();
    while (!Joining(kLook));
}

WindowWatch::WindowWatch()
{
    m_thread = std::thread([this] {
        std::unique_ptr<XUser> user;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
            }
            std::set<std::string> windows;
            try {
                if (!user)
                    user = std::make_unique<XUser>();
                windows = user->VisibleWindows();
            } catch (const XUser::Failure& failure) {
                // Nothing can be watched: the test that relies on the watch must fail.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_error = failure.what();
                return;
            }
            for (const auto& id : windows) {
                try {
                    const auto title = user->Geometry(id).title;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_seen.insert(title);
                } catch (const XUser::Failure&) {
                    // A window that went away while it was looked at.
                }
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Counted only after the titles are stored, so a count above 0 means that one full
                // look is in m_seen.
                ++m_rounds;
            }
            XUser::Pause(50);
        }
    });
}

WindowWatch::~WindowWatch()
{
    Stop();
}

// Waits up to 10 seconds, 200 pauses of 50 ms, for the first full look, but not after an error. A
// second call finds the thread joined and returns the same titles.
std::set<std::string> WindowWatch::Stop()
{
    // A watch stopped before its first look would have seen nothing at all.
    for (int waited = 0; waited < 10000 && Rounds() == 0 && Error().empty(); waited += 50)
        XUser::Pause(50);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    return m_seen;
}

std::string WindowWatch::Error()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

int WindowWatch::Rounds()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rounds;
}

::testing::AssertionResult NoWindowShown(WindowWatch& watch)
{
    // Leaves time for a late window to appear and be seen, as the watch looks about every 50 ms.
    XUser::Pause(300);
    const auto seen = watch.Stop();
    // Checked before the titles: an empty set means nothing if the display could not be watched.
    if (!watch.Error().empty())
        return ::testing::AssertionFailure() << "the display could not be watched: " << watch.Error();
    if (watch.Rounds() == 0)
        return ::testing::AssertionFailure() << "the display was never looked at";
    if (seen.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "windows shown: " << ::testing::PrintToString(seen);
}

std::shared_future<void> PostPageTimer(std::function<void()> call)
{
    struct Job {
        std::function<void()> call;
        std::promise<void> done;
    };
    auto* job = new Job{std::move(call), {}};
    // Taken before the job is handed over: g_main_context_invoke() may run the callback at once on
    // this thread, and the callback deletes the job.
    std::shared_future<void> finished = job->done.get_future().share();
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
            auto* job = static_cast<Job*>(data);
            job->call();
            job->done.set_value();
            delete job;
            return G_SOURCE_REMOVE;
        },
        job);
    return finished;
}

void Finished(const std::shared_future<void>& call)
{
    // Giving up does not cancel the call; it may still run later, so what it refers to has to
    // outlive this wait.
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw XUser::Failure("the page timer's call did not return");
}

void OnPageTimer(std::function<void()> call)
{
    Finished(PostPageTimer(std::move(call)));
}

std::string Page::Answer(const std::string& method, const std::vector<V>& args)
{
    const auto result = Call(method, args);
    EXPECT_TRUE(result.ok) << method << " failed as a script call";
    EXPECT_TRUE(result.text.empty() || result.textFromAllocator) << method;
    return result.text;
}

// Records no test failure itself; a failed call comes back as a marker text for the caller to
// compare.
std::string Page::NestedAnswer(const std::string& method, const std::vector<V>& args)
{
    const auto result = Call(method, args);
    return result.ok ? result.text : "<call failed>";
}

std::vector<std::string> Fields(const std::string& answer)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = answer.find('|', start);
        // Without a further bar the length is huge and substr() clips it to the end. "0|ab" gives
        // "0" and "ab", "a|" gives "a" and an empty field, and an empty answer gives one empty
        // field.
        fields.push_back(answer.substr(start, bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

}  // namespace e2e
