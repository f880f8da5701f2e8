#pragma once

#include <cstddef>
#include <memory>
#include <string>

// A named port through which any thread of this process hands small
// fixed-size requests to the main thread: the requests are handled on the
// main loop (the one the browser and the toolkit's modal loops run), one
// call of the handler per request. Requests that come from another process
// are dropped unread: they could only carry addresses of that process.
class LocalMessagePort {
public:
    using Handler = void (*)(const void* data, size_t length, void* context);

    ~LocalMessagePort();
    LocalMessagePort(const LocalMessagePort&) = delete;
    LocalMessagePort& operator=(const LocalMessagePort&) = delete;

    // Claims `name`; null when the port cannot be made (the name is taken,
    // for one). `discard` is called for each request still waiting when the
    // port goes away, so that what it carries can be released.
    static std::unique_ptr<LocalMessagePort> Create(const std::string& name, Handler handler,
                                                    Handler discard, void* context);

    // Starts handling requests on the main loop; false when that cannot be
    // set up. Call on the main thread.
    bool AddToMainLoop();
    // Stops handling requests; those still waiting are discarded. Call on
    // the main thread; also done by the destructor.
    void RemoveFromMainLoop();

    // Sends one request to the port called `name`, from any thread, without
    // waiting for it to be handled. False when no such port takes it.
    static bool Send(const std::string& name, const void* data, size_t length);

    // The largest request a port takes.
    static constexpr size_t kMaxRequest = 256;

private:
    struct Impl;
    explicit LocalMessagePort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};
