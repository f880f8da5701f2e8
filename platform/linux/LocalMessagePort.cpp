// The local message port on Linux: a datagram socket in the abstract socket
// namespace, watched by a source of the default GLib main context. Sender
// credentials come with every datagram and are checked against our own pid.

#include "platform/LocalMessagePort.h"

#include <glib-unix.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Fills address for an abstract socket name and sets length to the bytes in use. The name needs
// one byte more for the leading NUL, so with Linux's 108-byte sun_path the longest accepted is 107
// bytes; an empty name is refused.
bool AbstractAddress(const std::string& name, sockaddr_un& address, socklen_t& length)
{
    if (name.empty() || name.size() + 1 > sizeof(address.sun_path)) {
        return false;
    }
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // leading NUL: abstract
    // Abstract names have no terminator: each byte within length is part of the name. For "abc"
    // this gives 2 + 1 + 3 = 6; passing sizeof(address) instead would name a different socket.
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

}  // namespace

// GLib keeps a raw pointer to this object while the source is attached, so the source must be
// removed before the object is destroyed. It owns fd.
struct LocalMessagePort::Impl {
    int fd = -1;
    Handler handler = nullptr;
    // May be null; requests still waiting at destruction are then read and dropped.
    Handler discard = nullptr;
    void* context = nullptr;
    // Our own reference to the source; null while the port is outside the main loop.
    GSource* source = nullptr;

    ~Impl()
    {
        if (fd >= 0) {
            close(fd);
        }
    }

    // Reads one waiting request; false when none is left. `own` tells
    // whether it came from this process with a length the port takes.
    bool Receive(unsigned char* data, size_t& length, bool& own) const
    {
        // The caller's buffer must hold kMaxRequest bytes, whatever length arrives.
        iovec io{data, kMaxRequest};
        alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(ucred))];
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        ssize_t received;
        do {
            received = recvmsg(fd, &message, MSG_DONTWAIT);
        } while (received < 0 && errno == EINTR);
        if (received < 0) {
            return false;
        }
        // An empty datagram gives 0 here and is still a request, unlike end of file on a stream.
        length = static_cast<size_t>(received);
        own = false;
        // A cut-off request has already left the queue. Returning true with own false makes Drain
        // skip it and go on; returning false would end the loop with later requests still waiting.
        if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) {
            return true;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS &&
                c->cmsg_len == CMSG_LEN(sizeof(ucred))) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof(credentials));
                own = credentials.pid == getpid();
            }
        }
        return true;
    }

    // Hands over our own requests until the queue is empty and drops the others. The port must
    // outlive the call, since fd and context are used again after each handler returns.
    void Drain(Handler each)
    {
        unsigned char data[kMaxRequest];
        size_t length = 0;
        bool own = false;
        while (Receive(data, length, own)) {
            if (own && each) {
                each(data, length, context);
            }
        }
    }

    static gboolean OnReadable(gint, GIOCondition, gpointer self)
    {
        Impl* impl = static_cast<Impl*>(self);
        impl->Drain(impl->handler);
        return G_SOURCE_CONTINUE;
    }
};

LocalMessagePort::LocalMessagePort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LocalMessagePort::~LocalMessagePort()
{
    // The source goes first so that the main loop can no longer call OnReadable; what is left then
    // goes to discard, while fd is still open.
    RemoveFromMainLoop();
    impl_->Drain(impl_->discard);
}

// Returns null for a missing handler, an unusable name or a failed system call, such as bind on a
// name already taken. Impl's destructor closes the socket on those early returns.
std::unique_ptr<LocalMessagePort> LocalMessagePort::Create(const std::string& name, Handler handler,
                                                           Handler discard, void* context)
{
    sockaddr_un address;
    socklen_t length;
    if (!handler || !AbstractAddress(name, address, length)) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (impl->fd < 0) {
        return nullptr;
    }
    // Set before bind, because datagrams can arrive as soon as the name exists and Receive rejects
    // one without credentials.
    const int on = 1;
    if (setsockopt(impl->fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on)) != 0 ||
        bind(impl->fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        return nullptr;
    }
    impl->handler = handler;
    impl->discard = discard;
    impl->context = context;
    return std::unique_ptr<LocalMessagePort>(new LocalMessagePort(std::move(impl)));
}

bool LocalMessagePort::AddToMainLoop()
{
    // A second source would overwrite the first pointer, and RemoveFromMainLoop could no longer
    // detach that one.
    if (impl_->source) {
        return true;
    }
    GSource* source = g_unix_fd_source_new(impl_->fd, G_IO_IN);
    if (!source) {
        return false;
    }
    // A Unix fd source calls its callback with the descriptor and condition, as OnReadable
    // expects; GSourceFunc is just the type this setter takes.
    g_source_set_callback(source, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&Impl::OnReadable)),
                          impl_.get(), nullptr);
    g_source_attach(source, g_main_context_default());
    impl_->source = source;
    return true;
}

void LocalMessagePort::RemoveFromMainLoop()
{
    if (impl_->source) {
        // Destroying detaches the source from its context; the unref then gives up the reference
        // kept since creation.
        g_source_destroy(impl_->source);
        g_source_unref(impl_->source);
        impl_->source = nullptr;
    }
}

// True means the whole request was queued, not that it was handled. An oversized request is
// refused here, since Receive would see it truncated.
bool LocalMessagePort::Send(const std::string& name, const void* data, size_t length)
{
    sockaddr_un address;
    socklen_t addressLength;
    if (length > kMaxRequest || !AbstractAddress(name, address, addressLength)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    ssize_t sent;
    do {
        // Without MSG_DONTWAIT a full queue would block, for good if the caller is the thread that
        // should empty it.
        sent = sendto(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), addressLength);
    } while (sent < 0 && errno == EINTR);
    close(fd);
    return sent == static_cast<ssize_t>(length);
}
