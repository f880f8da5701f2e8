#include "tests/e2e/E2e.h"

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>

namespace e2e {

CNpapiHost& Browser()
{
    static CNpapiHost* host = [] {
        auto* created = new CNpapiHost;
        const char* path = std::getenv("QOMET_PLUGIN");
        std::string error;
        if (!path || !created->Load(path, error)) {
            ADD_FAILURE() << "cannot load the plug-in named by QOMET_PLUGIN: " << error;
            std::abort();
        }
        if (created->Initialize() != NPERR_NO_ERROR) {
            ADD_FAILURE() << "NP_Initialize failed";
            std::abort();
        }
        return created;
    }();
    return *host;
}

UserScript::UserScript(std::function<void(XUser&)> steps)
{
    m_thread = std::thread([this, steps = std::move(steps)] {
        XUser user;
        try {
            steps(user);
        } catch (const std::exception& failure) {
            m_failure = failure.what();
            user.Screenshot(std::string("failure-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
            user.CloseAll();
        }
    });
}

UserScript::~UserScript()
{
    Join();
}

bool UserScript::Join()
{
    if (!m_joined) {
        m_thread.join();
        m_joined = true;
    }
    return m_failure.empty();
}

WindowWatch::WindowWatch()
{
    m_thread = std::thread([this] {
        XUser user;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_stop)
                    return;
            }
            try {
                for (const auto& id : user.VisibleWindows()) {
                    const auto title = user.Geometry(id).title;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_seen.insert(title);
                }
            } catch (const XUser::Failure&) {
                // A window that went away while it was looked at.
            }
            XUser::Pause(50);
        }
    });
}

WindowWatch::~WindowWatch()
{
    Stop();
}

std::set<std::string> WindowWatch::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    if (m_thread.joinable())
        m_thread.join();
    return m_seen;
}

std::shared_future<void> PostPageTimer(std::function<void()> call)
{
    struct Job {
        std::function<void()> call;
        std::promise<void> done;
    };
    auto* job = new Job{std::move(call), {}};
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
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
        throw XUser::Failure("the page timer's call did not return");
}

void OnPageTimer(std::function<void()> call)
{
    Finished(PostPageTimer(std::move(call)));
}

void Page::SetUp()
{
    host.SetPage("https://bank.example/qomet/index.html");
    NPError created = NPERR_GENERIC_ERROR;
    instance = host.NewInstance(&created);
    ASSERT_EQ(created, NPERR_NO_ERROR);
    object = host.ScriptableObject(instance);
    ASSERT_NE(object, nullptr);
}

void Page::TearDown()
{
    if (object)
        host.browserFuncs().releaseobject(object);
    if (instance)
        host.DestroyInstance(instance);
}

std::string Page::Answer(const std::string& method, const std::vector<V>& args)
{
    const auto result = host.Call(object, method, args);
    EXPECT_TRUE(result.ok) << method << " failed as a script call";
    EXPECT_TRUE(result.text.empty() || result.textFromAllocator) << method;
    return result.text;
}

std::string Page::NestedAnswer(const std::string& method, const std::vector<V>& args)
{
    const auto result = host.Call(object, method, args);
    return result.ok ? result.text : "<call failed>";
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> Fields(const std::string& answer)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t bar = answer.find('|', start);
        fields.push_back(answer.substr(start, bar - start));
        if (bar == std::string::npos)
            return fields;
        start = bar + 1;
    }
}

}  // namespace e2e
