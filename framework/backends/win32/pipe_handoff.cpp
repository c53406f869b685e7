#include "framework/backends/win32/pipe_handoff.hpp"

#include <string_view>

#include "framework/os/win32/system_text.hpp"

namespace dravlen::fw::win32 {
namespace {

using os::win32::Handle;

class Clock {
public:
    explicit Clock(DWORD budget_ms) : end_(::GetTickCount64() + budget_ms) {}
    DWORD left() const {
        ULONGLONG now = ::GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now);
    }

private:
    ULONGLONG end_;
};

enum class Io { Done, Failed, TimedOut };

// One overlapped read or write of exactly `size` bytes (a read may come in pieces), within the clock.
// `any` ends a read with the first piece.
Io transfer(HANDLE pipe, bool write, char* data, DWORD size, const Clock& clock, HANDLE cancel, bool any = false) {
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event.valid()) return Io::Failed;
    DWORD done_total = 0;
    while (done_total < size) {
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        ::ResetEvent(event.get());
        DWORD n = 0;
        BOOL ok = write ? ::WriteFile(pipe, data + done_total, size - done_total, &n, &ov)
                        : ::ReadFile(pipe, data + done_total, size - done_total, &n, &ov);
        if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
            HANDLE waits[2] = {event.get(), cancel};
            DWORD r = ::WaitForMultipleObjects(cancel != nullptr ? 2 : 1, waits, FALSE, clock.left());
            if (r != WAIT_OBJECT_0) {
                ::CancelIoEx(pipe, &ov);
                ::GetOverlappedResult(pipe, &ov, &n, TRUE);  // the buffer must outlive the request
                return r == WAIT_TIMEOUT ? Io::TimedOut : Io::Failed;
            }
            ok = ::GetOverlappedResult(pipe, &ov, &n, FALSE);
        }
        if (!ok || n == 0) return Io::Failed;
        done_total += n;
        if (any) break;
    }
    return Io::Done;
}

}  // namespace

std::optional<Handoff> receive_handoff(HANDLE pipe, DWORD deadline_ms, HANDLE cancel) {
    Clock clock(deadline_ms);
    char header[kHandoffHeaderSize] = {};
    if (transfer(pipe, false, header, sizeof header, clock, cancel) != Io::Done) return std::nullopt;
    auto length = decode_handoff_length(std::string_view(header, sizeof header));
    if (!length) return std::nullopt;
    std::string payload(*length, '\0');
    if (*length > 0 && transfer(pipe, false, payload.data(), *length, clock, cancel) != Io::Done) return std::nullopt;
    auto handoff = decode_handoff_payload(payload);
    if (!handoff) return std::nullopt;
    char ack = kHandoffAck;
    // The peer learns that it may end; whether it still listens changes nothing here.
    (void)transfer(pipe, true, &ack, 1, clock, cancel);
    return handoff;
}

void await_peer_close(HANDLE pipe, DWORD deadline_ms, HANDLE cancel) {
    // FlushFileBuffers would wait as long as the peer chooses not to read; a read that ends when
    // the peer closes waits no longer than the deadline. Anything the peer still sends is dropped.
    Clock clock(deadline_ms);
    char spare[64];
    while (transfer(pipe, false, spare, sizeof spare, clock, cancel, true) == Io::Done) {}
}

Result<void> send_handoff(HANDLE pipe, const Handoff& handoff, DWORD ack_wait_ms) {
    auto frame = encode_handoff(handoff);
    if (!frame) return Error{"the command line is too long to hand over"};
    Clock clock(ack_wait_ms);
    switch (transfer(pipe, true, frame->data(), static_cast<DWORD>(frame->size()), clock, nullptr)) {
        case Io::Done:
            break;
        case Io::TimedOut:
            return Error{"the running copy did not take the command line in time"};
        case Io::Failed:
            return Error{"the running copy closed the connection"};
    }
    char ack = 0;
    switch (transfer(pipe, false, &ack, 1, clock, nullptr)) {
        case Io::Done:
            break;
        case Io::TimedOut:
            return Error{"the running copy did not acknowledge in time"};
        case Io::Failed:
            return Error{"the running copy closed the connection"};
    }
    if (ack != kHandoffAck) return Error{"the running copy answered something else"};
    return success();
}

}  // namespace dravlen::fw::win32
