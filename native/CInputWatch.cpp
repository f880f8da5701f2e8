/*
 * Runs a descriptor as a GLib source on the default main context: a dispatch makes one read, and
 * at the end of input the source is dropped before the end handler is told.
 */
#include "native/CInputWatch.h"

#include <glib-unix.h>
#include <unistd.h>

#include <cerrno>

CInputWatch::CInputWatch(int fd, Space space, Bytes bytes, End end)
    : m_fd(fd), m_space(std::move(space)), m_bytes(std::move(bytes)), m_end(std::move(end))
{
    m_source = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(m_source, G_SOURCE_FUNC(&Dispatch), this, nullptr);
    // GLib otherwise blocks a source while its own callback runs, and a nested loop would get no
    // input.
    g_source_set_can_recurse(m_source, TRUE);
    g_source_attach(m_source, nullptr);
}

CInputWatch::~CInputWatch()
{
    Stop();
}

gboolean CInputWatch::Dispatch(gint, GIOCondition, gpointer self)
{
    CInputWatch& watch = *static_cast<CInputWatch*>(self);
    if (!watch.m_source) {
        return G_SOURCE_REMOVE;
    }
    if (watch.ReadOnce()) {
        return G_SOURCE_CONTINUE;
    }
    // The handler may be running below us in a nested loop: the source goes
    // now and the end is told once.
    watch.Stop();
    watch.m_end();
    return G_SOURCE_REMOVE;
}

bool CInputWatch::ReadOnce()
{
    const auto [at, room] = m_space();
    ssize_t got;
    do {
        got = read(m_fd, at, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return true;
    }
    // Zero means the end of the input, so m_space must offer at least one byte of room: a read of
    // none looks the same.
    if (got <= 0) {
        return false;
    }
    m_bytes(static_cast<size_t>(got));
    return true;
}

void CInputWatch::Stop()
{
    if (m_source) {
        g_source_destroy(m_source);
        g_source_unref(m_source);
        m_source = nullptr;
    }
}
