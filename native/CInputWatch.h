#pragma once

#include <glib.h>

#include <functional>

// Reads a file descriptor from the GLib main loop: each time bytes are
// waiting, one read hands them on; the end of the input (or a read error) is
// reported once and the watch stops. The watch may run again while a
// handler is still busy, from a modal loop that the handler started, so
// that input keeps coming while a dialog is open.
class CInputWatch {
public:
    using Bytes = std::function<void(const char* data, size_t size)>;
    using End = std::function<void()>;

    CInputWatch(int fd, Bytes bytes, End end);
    ~CInputWatch();
    CInputWatch(const CInputWatch&) = delete;
    CInputWatch& operator=(const CInputWatch&) = delete;

private:
    static gboolean Dispatch(gint fd, GIOCondition condition, gpointer self);
    bool ReadOnce();
    void Stop();

    int m_fd;
    Bytes m_bytes;
    End m_end;
    GSource* m_source = nullptr;
};
