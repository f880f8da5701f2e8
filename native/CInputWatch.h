#pragma once

#include <glib.h>

#include <functional>
#include <utility>

// Reads a file descriptor from the GLib main loop: each time bytes are
// waiting, one read puts them where the reader asks (straight into its
// message, no buffer between) and tells it how many came; the end of the
// input (or a read error) is reported once and the watch stops. The watch
// may run again while a handler is still busy, from a modal loop that the
// handler started, so that input keeps coming while a dialog is open.
class CInputWatch {
public:
    // Where the next bytes go and how many may go there.
    using Space = std::function<std::pair<char*, size_t>()>;
    // How many came there.
    using Bytes = std::function<void(size_t size)>;
    using End = std::function<void()>;

    CInputWatch(int fd, Space space, Bytes bytes, End end);
    ~CInputWatch();
    CInputWatch(const CInputWatch&) = delete;
    CInputWatch& operator=(const CInputWatch&) = delete;

private:
    static gboolean Dispatch(gint fd, GIOCondition condition, gpointer self);
    bool ReadOnce();
    void Stop();

    int m_fd;
    Space m_space;
    Bytes m_bytes;
    End m_end;
    GSource* m_source = nullptr;
};
