// comtalk: a tiny serial application for trying the virtual COM ports by hand.
//   comtalk <COM path> <baud> <text>
// Opens the port raw at the given speed (8N1), writes the text, and prints what comes back within
// three seconds (a box in echo mode sends the same bytes back). Exit code 0 when the whole text
// came back, 1 otherwise, 2 on a usage or open error.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: comtalk <COM path> <baud> <text>\n");
        return 2;
    }
    int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "comtalk: open %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    termios tio {};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    speed_t speed = speed_t(std::atoi(argv[2]));
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        std::fprintf(stderr, "comtalk: tcsetattr: %s\n", std::strerror(errno));

    std::string text = argv[3];
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        std::fprintf(stderr, "comtalk: write: %s\n", std::strerror(errno));
        return 1;
    }
    std::printf("application wrote %zu bytes to %s: \"%s\"\n", text.size(), argv[1], text.c_str());

    std::string back;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (back.size() < text.size()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll(&p, 1, int(left.count())) <= 0)
            break;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        back.append(buf, size_t(n));
    }
    std::printf("application read back %zu bytes: \"%s\"\n", back.size(), back.c_str());
    ::close(fd);
    return back == text ? 0 : 1;
}
