// An application on a COM port, as a serial terminal program would hold it: it opens the port,
// sets its line, writes and reads with bounded waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testbed {

class PtyApp {
public:
    // Opens `path` read-write, non-blocking, not as the controlling terminal.
    explicit PtyApp(const std::string& path);
    ~PtyApp() { close(); }
    PtyApp(const PtyApp&) = delete;
    PtyApp& operator=(const PtyApp&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();

    // Raw 8N1 at `baud` (any rate, 0 = hang-up), with optional two stop bits and RTS/CTS. The
    // other local flags stay as they are, as with cfmakeraw.
    bool set_line(uint32_t baud, bool two_stop = false, bool rts_cts = false);
    // Clears every local flag, as a program does that fills its termios from zero.
    bool clear_local_flags();

    // Writes every byte, waiting (bounded) while the port is full.
    bool write_all(const std::string& bytes, int timeout_ms = 20000);
    // Reads until `count` bytes came or the time is up; what came.
    std::string read_exact(size_t count, int timeout_ms = 20000);

private:
    bool wait(short events, int64_t end_ms);

    int fd_ = -1;
};

} // namespace testbed
